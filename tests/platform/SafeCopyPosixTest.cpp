// The safe copy on Linux media that make files without a name (ext4, tmpfs, btrfs, xfs): a copy is
// named only when it is whole.
#include "platform/FileCopy.h"
#include "tests/support/Files.h"
#include "tests/support/FuseMounts.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace trelvani;
using platform::CopyControl;
using platform::CopyMemo;
using platform::SafeCopy;
using test::ReadFile;
using test::TempTree;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Whole and read back, the copy still has no name beside its target; a new name, a taken one and a
// replaced one then each get exactly their file.
TEST(SafeCopyPosix, ACopyHasNoNameUntilItsCommit) {
    TempTree tree;
    const fs::path source = tree.file("a/source.txt", "new");
    tree.folder("b");
    tree.file("b/taken.txt", "came meanwhile");
    tree.file("b/old.txt", "old");
    CopyMemo memo;
    const struct {
        const char* target;
        bool lookedAt;
        bool replaces;
    } cases[] = {{"fresh.txt", false, false}, {"taken.txt", false, false}, {"old.txt", true, true}};
    for (const auto& c : cases) {
        const std::vector<std::string> before = Names(tree.path("b"));
        CopyControl control;
        control.root = tree.rootText();
        control.memo = &memo;
        control.lookedAt = c.lookedAt;
        control.replaces = c.replaces;
        SafeCopy copy(source.string(), tree.path("b").string() + "/" + c.target, control);
        ASSERT_FALSE(copy.error()) << c.target;
        bool changed = true;
        ASSERT_FALSE(copy.fill(changed));
        ASSERT_FALSE(copy.startReadBack());
        std::vector<char> buffer(16);
        EXPECT_EQ(copy.read(buffer.data(), buffer.size()), 3);
        EXPECT_EQ(Names(tree.path("b")), before) << c.target;
        if (std::string(c.target) == "taken.txt") {
            EXPECT_EQ(copy.commit(), std::errc::file_exists);
            EXPECT_EQ(ReadFile(tree.path("b/taken.txt")), "came meanwhile");
            copy.replaceExisting();
        }
        ASSERT_FALSE(copy.commit()) << c.target;
        EXPECT_EQ(ReadFile(tree.path("b") / c.target), "new");
    }
    EXPECT_EQ(Names(tree.path("b")), (std::vector<std::string>{"fresh.txt", "old.txt", "taken.txt"}));
}

// A copy whose process is killed before its commit leaves nothing on the medium for a later run to
// clear away.
TEST(SafeCopyPosix, AKilledCopyLeavesNothing) {
    TempTree tree;
    const fs::path source = tree.file("source.bin", std::string(1 << 20, 'x'));
    tree.folder("dest");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CopyControl control;
        control.root = tree.rootText();
        control.tag = "KILLED";
        SafeCopy copy(source.string(), tree.path("dest/target.bin").string(), control);
        bool changed = true;
        const bool filled = !copy.error() && !copy.fill(changed);
        const char answer = filled ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    EXPECT_EQ(answer, 'y');
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(Names(tree.path("dest")).empty());
}

// On a FAT stick, which has no hard links, the replaced target is moved to its kept place just before
// the new copy takes its name.
TEST(SafeCopyPosix, OnAMediumWithoutLinksTheReplacedTargetIsMovedToItsKeptPlace) {
    TempTree tree;
    test::FatMount fat(tree.path("stick"));
    if (!fat.ok())
        GTEST_SKIP() << fat.why();
    const fs::path source = tree.file("new.txt", "new");
    fs::create_directories(fat.path() / "b");
    std::ofstream(fat.path() / "b/x.txt") << "old";
    CopyMemo memo;
    CopyControl control;
    control.root = fat.path().string();
    control.memo = &memo;
    control.replaces = true;
    control.keepReplacedAt = (fat.path() / "versions/run/b/x.txt").string();
    SafeCopy copy(source.string(), (fat.path() / "b/x.txt").string(), control);
    bool changed = true;
    ASSERT_FALSE(copy.fill(changed));
    ASSERT_FALSE(copy.commit());
    EXPECT_EQ(ReadFile(fat.path() / "b/x.txt"), "new");
    EXPECT_EQ(ReadFile(fat.path() / "versions/run/b/x.txt"), "old");
    EXPECT_EQ(Names(fat.path() / "b"), std::vector<std::string>{"x.txt"});
}
