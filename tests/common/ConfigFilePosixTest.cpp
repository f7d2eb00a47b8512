// The start's choice between the file beside the program and the state file, made as an ordinary
// user with read-only files and folders of another user: POSIX only.
#include "common/ConfigFile.h"
#include "tests/support/TempTree.h"
#include "tests/support/Unprivileged.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

using trelvani::common::ReadStartConfig;
namespace fs = std::filesystem;

namespace {

constexpr uid_t Unprivileged = 65534; // the user RunUnprivileged becomes

const std::string NoIniText("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);

// The window and trelvani-cli both start from this choice. Read-only files bind no root: the choice
// is made as an ordinary user, who owns everything but the folders of Foreign. A file beside the
// program that may not be written is read only while the state file holds nothing ("beside/read").
TEST(ConfigFileTest, TheStartTakesTheFileBesideTheProgramElseTheStateFile) {
    enum Kind { Missing, Writable, ReadOnly, NotIni, Folder, Foreign };
    struct Case {
        Kind beside, state;
        const char* chosen;
    };
    std::vector<Case> cases = {
        {Writable, Writable, "beside"},
        {Writable, NotIni, "beside"},
        {Missing, Writable, "state"},
        {ReadOnly, Writable, "state"},
        {ReadOnly, Missing, "beside/read"},
        {ReadOnly, NotIni, "beside/read"},
        {NotIni, Writable, "state"},
        {NotIni, Missing, "-"},
        {Folder, ReadOnly, "state"},
        {Folder, Missing, "-"},
        {Missing, Missing, "-"},
    };
    // Someone else's folder needs root to make: a writable file in it is passed over like a read-only one.
    if (geteuid() == 0)
        cases.insert(cases.end(), {{Foreign, Writable, "state"}, {Foreign, Missing, "beside/read"}});
    trelvani::test::TempTree tree;
    fs::permissions(tree.root(), fs::perms(0777));
    const auto make = [&](const std::string& file, Kind kind, const char* name) {
        switch (kind) {
        case Missing:
            return;
        case Folder:
            tree.folder(file);
            return;
        case NotIni:
            tree.file(file, NoIniText);
            break;
        case Writable:
        case ReadOnly:
        case Foreign:
            tree.file(file, std::string("[Konfiguration]\nZiel=") + name + "\n");
            break;
        }
        fs::permissions(tree.path(file), fs::perms(kind == ReadOnly ? 0444 : 0666));
    };
    std::string expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string folder = "fall" + std::to_string(i) + "/";
        make(folder + "prog/trelvani.ini", cases[i].beside, "beside");
        make(folder + "state/trelvani.ini", cases[i].state, "state");
        expected += std::string(cases[i].chosen) + " ";
        if (geteuid() != 0)
            continue;
        // The reader's own files, as on a stick the user has mounted; Foreign's folder and file stay root's.
        const fs::path prog = tree.folder(folder + "prog");
        for (const auto& e : fs::recursive_directory_iterator(tree.path(folder)))
            if (cases[i].beside != Foreign || !e.path().string().starts_with(prog.string())) {
                ASSERT_EQ(lchown(e.path().c_str(), Unprivileged, Unprivileged), 0);
            }
        fs::permissions(prog, fs::perms(0777));
    }
    const std::string chosen = trelvani::test::RunUnprivileged([&] {
        std::string out;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const std::string folder = "fall" + std::to_string(i) + "/";
            const auto start = ReadStartConfig(tree.path(folder + "prog/trelvani.ini").string(),
                                               tree.path(folder + "state/trelvani.ini").string());
            if (!start) {
                out += "- ";
                continue;
            }
            // The name and the values must come from the same file.
            const std::string from = start->fileName.find("/prog/") != std::string::npos ? "beside" : "state";
            const std::string values = start->ini.ReadString("Konfiguration", "Ziel", "?");
            out += (values == from ? from : from + "/" + values) + (start->writeBack ? "" : "/read") + " ";
        }
        return out;
    });
    EXPECT_EQ(chosen, expected);
}

} // namespace
