/*
 * Loads one good and three unusable paths from a temporary folder through LoadConfigFile and
 * checks both the optional result and the error code.
 */
#include "common/ConfigFile.h"
#include "tests/support/Files.h"
#include "tests/support/TempTree.h"

#include <filesystem>
#include <gtest/gtest.h>

using trelvani::common::IniFileError;
using trelvani::common::LoadConfigFile;

namespace {

// The explicit length keeps the zero bytes: without it the string would end after 8 of its 16
// bytes.
const std::string NoIniText("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);

TEST(ConfigFileTest, AConfigurationToReadMustBeThereAndBeAnIniFile) {
    trelvani::test::TempTree tree;
    tree.file("gut.ini", "[Konfiguration]\nZiel=/z\n");
    tree.file("bild.ini", NoIniText);
    tree.folder("ordner.ini");
    struct Case {
        const char* file;
        std::error_code error;
    };
    const Case cases[] = {
        {"gut.ini", {}},
        {"fehlt.ini", std::make_error_code(std::errc::no_such_file_or_directory)},
        {"bild.ini", IniFileError::NotIniText},
        {"ordner.ini", IniFileError::NotAFile},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        const auto ini = LoadConfigFile(trelvani::test::Utf8(tree.path(c.file)), ec);
        // An empty error code converts to false, so only gut.ini must yield a value.
        EXPECT_EQ(ini.has_value(), !c.error) << c.file;
        // By kind: the system's own errors come in its own category.
        EXPECT_TRUE(ec == c.error.default_error_condition()) << c.file << ": " << ec.message();
    }
}

} // namespace
