/*
 * Checks CreateKeyFile and ReadKeyFile against real files in a temporary tree made anew for each
 * test. A key must come back byte for byte from a file that is 0600, creation must fail where a
 * name is already taken, and reading must refuse a file that is too open, not a plain file or
 * owned by someone else. The tests set modes with chmod themselves, because the mode decides
 * whether a read gets through.
 */
#include "platform/SecretKeyFile.h"
#include "tests/support/TempTree.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvani::test {
namespace {

namespace fs = std::filesystem;
using platform::CreateKeyFile;
using platform::KeyFileStatus;
using platform::ReadKeyFile;

// Uses lstat, so a link reports its own mode and not its target's. The mask keeps the setuid,
// setgid and sticky bits too, and a failed lstat gives 0, which can't pass for 0600.
mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(KeyFile, IsCreatedForTheOwnerAloneWhateverTheUmaskAndReadBack) {
    TempTree tree;
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        const fs::path path = tree.path("schlüssel-" + std::to_string(mask));
        // The umask belongs to the whole process, so it is put back before the ASSERT, which may
        // leave the test early.
        const mode_t old = umask(mask);
        std::error_code ec;
        // The explicit length 4 carries the NUL inside the key; without it the string would end
        // after "k".
        const bool created = CreateKeyFile(path, std::string("k\0ey", 4), ec);
        umask(old);
        ASSERT_TRUE(created) << ec.message();
        EXPECT_EQ(ModeOf(path), 0600u);
        std::string key;
        EXPECT_EQ(ReadKeyFile(path, key, ec), KeyFileStatus::Read);
        EXPECT_EQ(key, std::string("k\0ey", 4));
    }
}

TEST(KeyFile, AnExistingFileOrLinkIsNeverReplaced) {
    TempTree tree;
    const fs::path existing = tree.file("schlüssel", "alt");
    fs::create_symlink(tree.path("wohin"), tree.path("link")); // dangling: O_CREAT would follow it
    for (const fs::path& path : {existing, tree.path("link")}) {
        SCOPED_TRACE(path);
        std::error_code ec;
        EXPECT_FALSE(CreateKeyFile(path, "neu", ec));
        EXPECT_EQ(ec, std::errc::file_exists);
    }
    std::string key;
    std::error_code ec;
    // ReadKeyFile refuses modes wider than 0600, so the mode is set before the content is checked.
    chmod(existing.c_str(), 0600);
    ASSERT_EQ(ReadKeyFile(existing, key, ec), KeyFileStatus::Read);
    EXPECT_EQ(key, "alt");
    EXPECT_FALSE(fs::exists(tree.path("wohin")));
}

TEST(KeyFile, IsRefusedWhenItsModeIsWiderThan0600) {
    TempTree tree;
    // Each mode has a bit outside 0600: group or other access, the owner's execute bit in 0700,
    // setuid in 04600, sticky in 01600.
    for (const mode_t mode : {0644, 0640, 0604, 0620, 0602, 0610, 0601, 0666, 0700, 04600, 01600}) {
        SCOPED_TRACE(mode);
        const fs::path path = tree.file("offen", "0123456789abcdef0123456789abcdef");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        // Filled beforehand, so the empty check proves that a refused read clears the caller's
        // string.
        std::string key = "vorher";
        std::error_code ec;
        EXPECT_EQ(ReadKeyFile(path, key, ec), KeyFileStatus::TooOpen);
        EXPECT_TRUE(key.empty());
    }
}

TEST(KeyFile, OnlyAPlainFileOfTheUsersOwnIsRead) {
    TempTree tree;
    const fs::path target = tree.file("echt", "0123456789abcdef0123456789abcdef");
    chmod(target.c_str(), 0600);
    tree.link("link", target);
    tree.folder("ordner");
    chmod(tree.path("ordner").c_str(), 0700);
    // Its mode is acceptable, so only its type can get it refused. A plain blocking open for
    // reading would hang here, as the FIFO has no writer.
    ASSERT_EQ(mkfifo(tree.path("fifo").c_str(), 0600), 0);
    for (const char* name : {"link", "ordner", "fifo"}) {
        SCOPED_TRACE(name);
        std::string key;
        std::error_code ec;
        EXPECT_EQ(ReadKeyFile(tree.path(name), key, ec), KeyFileStatus::TooOpen);
    }
    std::string key;
    std::error_code ec;
    EXPECT_EQ(ReadKeyFile(tree.path("fehlt"), key, ec), KeyFileStatus::Missing);
    EXPECT_EQ(ReadKeyFile(target, key, ec), KeyFileStatus::Read);
    chmod(target.c_str(), 0400); // narrower is fine
    EXPECT_EQ(ReadKeyFile(target, key, ec), KeyFileStatus::Read);
    EXPECT_EQ(key, "0123456789abcdef0123456789abcdef");

    if (geteuid() == 0) { // only root can give a file away
        // The mode stays 0400, so the refusal that follows can come only from the changed owner.
        ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
        EXPECT_EQ(ReadKeyFile(target, key, ec), KeyFileStatus::TooOpen);
    }
}

} // namespace
} // namespace trelvani::test
