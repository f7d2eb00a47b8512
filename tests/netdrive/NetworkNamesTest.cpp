// Remote names, drive texts and the drive letter folder: everything of the network drives that works
// without a server.
#include "platform/NetworkDrive.h"
#include "platform/posix/MountRecord.h"
#include "tests/support/TempTree.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>

using namespace trelvani::platform;
namespace fs = std::filesystem;
using Mounts = trelvani::platform::posix::MountRecord::Mounts;

namespace {

struct AddressCase {
    const char* remoteName;
    std::optional<std::string> address;
};

class SmbAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(SmbAddressTest, FormsTheAddress) {
    const auto& c = GetParam();
    EXPECT_EQ(SmbAddress(c.remoteName), c.address) << c.remoteName;
}

INSTANTIATE_TEST_SUITE_P(
    RemoteNames, SmbAddressTest,
    ::testing::Values(
        // The three forms.
        AddressCase{R"(\\server\share)", "smb://server/share"},
        AddressCase{"//server/share", "smb://server/share"},
        AddressCase{"smb://server/share", "smb://server/share"},
        AddressCase{"SMB://127.0.0.1:4450/share", "smb://127.0.0.1:4450/share"},
        AddressCase{R"(\\127.0.0.1:4450\share)", "smb://127.0.0.1:4450/share"},
        AddressCase{"smb://[::1]:4450/share", "smb://[::1]:4450/share"},
        // Folders below the share; one trailing separator names the same folder.
        AddressCase{R"(\\nas\daten\fotos\2024)", "smb://nas/daten/fotos/2024"},
        AddressCase{R"(\\nas\daten\)", "smb://nas/daten"},
        AddressCase{R"(\\nas/daten\sub)", "smb://nas/daten/sub"},
        // Names are escaped, umlauts as UTF-8; an address keeps its escapes.
        AddressCase{R"(\\nas\Meine Bücher)", "smb://nas/Meine%20B%C3%BCcher"},
        AddressCase{"smb://nas/Meine%20Daten", "smb://nas/Meine%20Daten"},
        AddressCase{R"(\\nas\50%)", "smb://nas/50%25"}, AddressCase{R"(\\nas\a#b?c)", "smb://nas/a%23b%3Fc"},
        // Not a share.
        AddressCase{"", std::nullopt}, AddressCase{"server", std::nullopt},
        AddressCase{R"(C:\daten)", std::nullopt}, AddressCase{R"(\server\share)", std::nullopt},
        AddressCase{R"(\\server)", std::nullopt}, AddressCase{R"(\\server\)", std::nullopt},
        AddressCase{R"(\\\share)", std::nullopt}, AddressCase{"smb://server", std::nullopt},
        AddressCase{"smb://server/", std::nullopt}, AddressCase{"smb:///share", std::nullopt},
        AddressCase{R"(\\nas\a\\b)", std::nullopt}, AddressCase{R"(\\nas\..\etc)", std::nullopt},
        AddressCase{R"(\\nas\daten\.)", std::nullopt}, AddressCase{"http://server/share", std::nullopt},
        // Nothing that could change where the address leads, and no credentials in it.
        AddressCase{"smb://user:geheim@server/share", std::nullopt},
        AddressCase{R"(\\user@server\share)", std::nullopt}, AddressCase{R"(\\ser ver\share)", std::nullopt},
        AddressCase{R"(\\server:\share)", std::nullopt}, AddressCase{R"(\\server:0\share)", std::nullopt},
        AddressCase{R"(\\server:65536\share)", std::nullopt},
        AddressCase{R"(\\server:44x\share)", std::nullopt}, AddressCase{"smb://[::1/share", std::nullopt},
        AddressCase{"smb://[zz]/share", std::nullopt}));

struct LetterCase {
    const char* text;
    std::optional<char> letter;
};

TEST(DriveLetterOfTest, OneLetterAndAColon) {
    const LetterCase cases[] = {
        {"Z:", 'Z'},
        {"a:", 'A'},
        {"M:", 'M'},
        {"Z", std::nullopt},
        {":", std::nullopt},
        {"", std::nullopt},
        {"Z:\\", std::nullopt},
        {"ZZ:", std::nullopt},
        {"1:", std::nullopt},
        {"Ä:", std::nullopt},
        {" Z:", std::nullopt},
        {"Z: ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DriveLetterOf(c.text), c.letter) << '"' << c.text << '"';
}

class DriveFolderTest : public ::testing::Test {
protected:
    trelvani::test::TempTree tree;
    std::string drives = (tree.root() / "Laufwerke").string() + "/";
    NetworkDriveSetup setup{drives, std::chrono::milliseconds(30000), {}};
};

TEST_F(DriveFolderTest, ALetterIsFreeWhileItsEntryLeadsToNoFolder) {
    tree.folder("share");
    tree.file("datei.txt", "x");
    tree.link("Laufwerke/A", tree.path("share"));     // connected
    tree.link("Laufwerke/B", tree.path("fort"));      // the share went away
    tree.link("Laufwerke/C", tree.path("datei.txt")); // leads to a file, not a folder
    tree.folder("Laufwerke/D");                       // a folder of its own
    EXPECT_FALSE(DriveLetterFree('A', drives));
    EXPECT_TRUE(DriveLetterFree('B', drives));
    EXPECT_TRUE(DriveLetterFree('C', drives));
    EXPECT_FALSE(DriveLetterFree('D', drives));
    EXPECT_TRUE(DriveLetterFree('E', drives));
    // Without the folder every letter is free.
    EXPECT_TRUE(DriveLetterFree('A', (tree.root() / "nirgends").string()));
}

TEST_F(DriveFolderTest, ConnectRefusesWhatNamesNoDriveOrNoShare) {
    const struct {
        const char* drive;
        const char* remote;
    } cases[] = {{"Z", R"(\\127.0.0.1\share)"},
                 {"", R"(\\127.0.0.1\share)"},
                 {"Z:", "127.0.0.1/share"},
                 {"Z:", ""},
                 {"Z:", "smb://u:pw@127.0.0.1/share"}};
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(ConnectDrive(c.drive, c.remote, "benutzer", "geheim-42", setup, &why))
            << c.drive << c.remote;
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(why.find("geheim-42"), std::string::npos) << why;
    }
    EXPECT_FALSE(fs::exists(tree.path("Laufwerke")));
}

TEST_F(DriveFolderTest, ConnectLeavesAnEntryAloneThatIsNoLink) {
    tree.file("Laufwerke/Z/eigene.txt", "bleibt");
    std::string why;
    EXPECT_FALSE(ConnectDrive("Z:", R"(\\127.0.0.1\share)", "", "", setup, &why));
    EXPECT_NE(why.find("kein Laufwerksverweis"), std::string::npos) << why;
    EXPECT_TRUE(fs::exists(tree.path("Laufwerke/Z/eigene.txt")));
}

TEST_F(DriveFolderTest, DisconnectOfALetterThatIsNotConnected) {
    tree.folder("Laufwerke/D");
    tree.folder("lokal");
    tree.link("Laufwerke/B", tree.path("fort"));
    tree.link("Laufwerke/L", tree.path("lokal"));
    EXPECT_FALSE(DisconnectDrive("E:", setup)); // nothing there
    EXPECT_FALSE(DisconnectDrive("D:", setup)); // not ours
    EXPECT_TRUE(fs::is_directory(tree.path("Laufwerke/D")));
    EXPECT_FALSE(DisconnectDrive("B", setup)); // no colon
    EXPECT_TRUE(fs::is_symlink(tree.path("Laufwerke/B")));
    // A link whose share is gone is cleared away, but nothing was connected.
    EXPECT_FALSE(DisconnectDrive("B:", setup));
    EXPECT_FALSE(fs::is_symlink(tree.path("Laufwerke/B")));
    // A link to a local folder is no network drive: the folder and the link stay.
    std::string why;
    EXPECT_FALSE(DisconnectDrive("L:", setup, &why));
    EXPECT_TRUE(fs::is_symlink(tree.path("Laufwerke/L")));
    EXPECT_TRUE(fs::is_directory(tree.path("lokal")));
}

// The record of our own mounts, with something else planted under its name: nothing hangs, nothing
// is written through a link, and what the record says stays right.
TEST_F(DriveFolderTest, TheRecordOfOurMountsIsNeverWrittenThroughWhatIsPlantedInItsPlace) {
    const std::string root = tree.folder("gvfs/share").string();
    const fs::path record = tree.path("Laufwerke/.own-mounts");
    const fs::path elsewhere = tree.file("fremd.txt", "nicht anfassen");
    const auto text = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    tree.folder("Laufwerke");
    for (const char* planted : {"link", "fifo"}) {
        SCOPED_TRACE(planted);
        fs::remove(record);
        if (std::string(planted) == "link")
            fs::create_symlink(elsewhere, record);
        else
            ASSERT_EQ(mkfifo(record.c_str(), 0600), 0);
        const std::string identity = "bus :1.9 /org/gtk/vfs/mount/1";
        trelvani::platform::posix::MountRecord mounts(drives, Mounts{{{root, identity}}});
        EXPECT_FALSE(mounts.Ours(root));
        std::string why;
        ASSERT_TRUE(mounts.Add(root, identity, &why)) << why;
        EXPECT_TRUE(mounts.Ours(root));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(record)));
        EXPECT_EQ(text(elsewhere), "nicht anfassen");
        ASSERT_TRUE(mounts.Remove(root, &why)) << why;
        EXPECT_FALSE(mounts.Ours(root));
    }
}

// A recorded mount counts as ours only while the mount at its folder is the very one recorded; an
// entry that is not is dropped from the file as soon as it is read.
TEST_F(DriveFolderTest, ARecordedMountIsOursOnlyWhileItIsTheSameMount) {
    const std::string root = tree.folder("gvfs/share").string();
    const std::string ours = "bus :1.9 /org/gtk/vfs/mount/1";
    const fs::path record = tree.path("Laufwerke/.own-mounts");
    tree.folder("Laufwerke");
    const struct {
        const char* name;
        std::string line;
        Mounts now;
        bool stillOurs;
        bool lineKept;
    } cases[] = {
        {"the same mount", ours + "\t" + root, Mounts{{{root, ours}}}, true, true},
        {"mounted again by another program", ours + "\t" + root,
         Mounts{{{root, "bus :1.16 /org/gtk/vfs/mount/1"}}}, false, false},
        {"the same names on a new session's bus", ours + "\t" + root,
         Mounts{{{root, "other-bus :1.9 /org/gtk/vfs/mount/1"}}}, false, false},
        {"gone", ours + "\t" + root, Mounts{std::map<std::string, std::string>{}}, false, false},
        {"an entry of the older form, folder only", root, Mounts{{{root, ours}}}, false, false},
        // Nothing proves it either way: not ours, and not forgotten.
        {"the mounts cannot be learnt", ours + "\t" + root, std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(record, std::ios::binary | std::ios::trunc);
            out << c.line << "\n";
        }
        trelvani::platform::posix::MountRecord mounts(drives, c.now);
        EXPECT_EQ(mounts.Ours(root), c.stillOurs);
        std::ifstream in(record, std::ios::binary);
        std::ostringstream now;
        now << in.rdbuf();
        EXPECT_EQ(now.str(), c.lineKept ? c.line + "\n" : std::string());
    }
    // Only the mount that is there can be recorded.
    trelvani::platform::posix::MountRecord mounts(drives, Mounts{{{root, "bus :1.16 /org/gtk/vfs/mount/1"}}});
    std::string why;
    EXPECT_FALSE(mounts.Add(root, ours, &why));
    EXPECT_FALSE(mounts.Ours(root));
}

} // namespace
