#include "platform/MountTable.h"
#include "platform/Medium.h"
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

// What a medium read back for a time set to ...001.123456789 tells its step.
TEST(Medium, TimeStepFromTheTimeReadBack) {
    constexpr std::int64_t set = 1'600'000'001'123'456'789;
    struct Case {
        std::int64_t readBack;
        std::int64_t step;
    };
    const Case cases[] = {
        {set, 1},                                   // kept exactly
        {1'600'000'001'123'456'700, 100},           // NTFS
        {1'600'000'001'123'456'000, 1'000},         // microseconds
        {1'600'000'001'123'000'000, 1'000'000},     // milliseconds
        {1'600'000'001'120'000'000, 10'000'000},    // exFAT's ten milliseconds
        {1'600'000'001'000'000'000, 1'000'000'000}, // whole seconds (GVfs, exfat-fuse)
        {1'600'000'000'000'000'000, 2'000'000'000}, // FAT, rounded down
        {1'600'000'002'000'000'000, 2'000'000'000}, // FAT, rounded up
        {1'700'000'000'000'000'000, 1},             // a time that was not kept at all
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::TimeStepOf(set, c.readBack), c.step) << c.readBack;
}
