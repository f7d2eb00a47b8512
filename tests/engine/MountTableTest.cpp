#include "platform/MountTable.h"
#include "platform/posix/MountInfo.h"
#include "tests/support/TempTree.h"

#include "tests/support/GivenMounts.h"

#include <gtest/gtest.h>

using namespace trelvani;

namespace {

using test::GivenMounts;

} // namespace

TEST(MountInfo, ParsesMountPointAndTypeWithEscapes) {
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /media/anna/MEIN\\040STICK rw,nosuid shared:5 master:2 - vfat /dev/sdb1 rw\n"
        "41 22 0:50 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
        "broken line\n";
    const auto entries = platform::ParseMountInfo(text);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[0].fileSystemType, "ext4");
    EXPECT_EQ(entries[1].mountPoint, "/media/anna/MEIN STICK");
    EXPECT_EQ(entries[1].fileSystemType, "vfat");
    EXPECT_EQ(entries[2].fileSystemType, "fuse.gvfsd-fuse");
}

TEST(MountTable, SystemTableHasTheRoot) {
    const auto entries = platform::SystemMountTable()->Entries();
    EXPECT_TRUE(
        std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.mountPoint == "/"; }));
}

TEST(MountTable, TypeOfDeepestMountAboveExistingPart) {
    test::TempTree tree;
    tree.folder("stick/Sicherung");
    const std::string stick = tree.path("stick").string();
    const GivenMounts mounts({{"/", "ext4"}, {stick, "vfat"}, {stick + "x", "btrfs"}});
    struct Case {
        std::string path;
        std::string type;
    };
    const Case cases[] = {
        {stick, "vfat"},
        {stick + "/Sicherung/", "vfat"},
        {stick + "/noch/nicht/da/", "vfat"}, // not there yet: its existing part decides
        {stick + "x/y", "ext4"},             // a name that only begins like a mount point
        {tree.path("other").string(), "ext4"},
        {"relative/path", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::FileSystemTypeOf(c.path, mounts), c.type) << c.path;
}

TEST(MountTable, TimeGranularityByType) {
    struct Case {
        const char* type;
        std::int64_t ns;
    };
    const Case cases[] = {
        {"vfat", 2'000'000'000},
        {"msdos", 2'000'000'000},
        {"exfat", 10'000'000},
        {"fuse.gvfsd-fuse", 1'000'000'000},
        {"ext4", 1},
        {"btrfs", 1},
        {"", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::TimeGranularityOf(c.type), c.ns) << c.type;
}
