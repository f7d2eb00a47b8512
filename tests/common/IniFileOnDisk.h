#pragma once

// A temporary folder for INI files on disk, and what is in it.

#include "common/IniFile.h"

#include "tests/support/Files.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace trelvani::test {

class IniFileOnDisk : public ::testing::Test {
protected:
    TempTree tree;
    std::string path(const std::string& name) const { return Utf8(tree.path(name)); }
    // Every entry with its kind and content.
    std::string Listing() const {
        std::vector<std::string> lines;
        for (const auto& e : std::filesystem::directory_iterator(tree.root())) {
            std::string line = Utf8(e.path().filename());
            line += e.is_fifo() ? " pipe" : e.is_directory() ? " folder" : " ";
            if (e.is_regular_file())
                line += ReadFile(e.path());
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const auto& l : lines)
            out += l + "\n";
        return out;
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(tree.root()))
            if (Utf8(e.path().filename()).rfind(".trelvani-", 0) == 0)
                names.push_back(Utf8(e.path().filename()));
        return names;
    }
    // A file that Load refuses with error is neither read nor replaced, also not by a copy either way.
    void expectRefused(const std::string& file, common::IniFileError error) const {
        SCOPED_TRACE(file);
        common::IniFile ini = common::IniFile::FromBytes("[a]\nk=2\n");
        std::error_code ec;
        EXPECT_FALSE(ini.Load(path(file), ec));
        EXPECT_EQ(ec, error);
        ec.clear();
        EXPECT_FALSE(ini.Save(path(file), ec));
        EXPECT_EQ(ec, error);
        ec.clear();
        EXPECT_FALSE(common::IniFile::CopyBytes(path("gut.ini"), path(file), ec));
        EXPECT_EQ(ec, error);
        ec.clear();
        EXPECT_FALSE(common::IniFile::CopyBytes(path(file), path("kopie.ini"), ec));
        EXPECT_EQ(ec, error);
    }
};

} // namespace trelvani::test
