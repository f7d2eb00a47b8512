/*
 * Checks the way from mount texts to the decision whether a destination's drive is there: the
 * kernel's table, fstab and mount units are parsed into mount points, and a list of mounted points
 * is then weighed against a list of configured ones. The parser tests feed literal text, so their
 * results depend on no machine; the unit folder test builds real files in a temporary tree, and
 * one test reads the live system table. The availability test gets both lists from a GivenMounts
 * object. The last test stands apart and derives a medium's time step from a time set and the time
 * read back. The tests share no state and can run in any order.
 */
#include "platform/posix/MountTable.h"
#include "platform/Drives.h"
#include "platform/Medium.h"
#include "platform/posix/MountInfo.h"
#include "tests/support/TempTree.h"

#include "tests/support/GivenMounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

using namespace trelvani;

namespace {

using test::GivenMounts;
using test::TempTree;

} // namespace

TEST(MountInfo, ParsesMountPointAndTypeWithEscapes) {
    // The optional fields before the lone hyphen vary: one, two and none in these three lines. The
    // type therefore has to be found from the hyphen, not by a fixed column. The fourth line has
    // no hyphen and must be dropped without spoiling the others, which leaves three entries.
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

// The kernel escapes only blank, tab, line feed and backslash: a carriage return in a folder's name is
// written as it is and belongs to the name, or a stick "a\rb" would read as mounted at "a".
TEST(MountInfo, CarriageReturnBelongsToTheName) {
    // The first name holds a real carriage return; the second holds the four characters \015,
    // which the parser has to decode. Both must end up as the same single character inside the
    // name.
    const std::string text = "40 22 8:17 / /media/anna/a\rb rw,nosuid shared:5 - vfat /dev/sdb1 rw\n"
                             "41 22 8:18 / /media/anna/c\\015d rw - exfat /dev/sdc1 rw\n";
    const auto entries = platform::ParseMountInfo(text);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mountPoint, "/media/anna/a\rb");
    EXPECT_EQ(entries[0].fileSystemType, "vfat");
    EXPECT_EQ(entries[1].mountPoint, "/media/anna/c\rd");
    EXPECT_EQ(entries[1].fileSystemType, "exfat");
}

TEST(MountTable, SystemTableHasTheRoot) {
    // Only the root is asked for, since the other mounts differ from machine to machine.
    const auto entries = platform::SystemMountTable()->Entries();
    EXPECT_TRUE(
        std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.mountPoint == "/"; }));
}

TEST(ConfiguredMountPoints, FstabNamesMountPointsButNoSwap) {
    // The swap lines show that neither field is enough alone: "none" is no absolute path, while
    // /srv/tausch is one and is dropped for its type. A noauto entry still counts, as does a line
    // with just two fields, but the last line with one field does not. Octal escapes are decoded,
    // so \040 gives a blank and \134 one backslash.
    const std::string text = "# /etc/fstab: static file system information.\n"
                             "UUID=1 /               ext4    errors=remount-ro 0 1\n"
                             "UUID=2  /boot/efi  vfat  umask=0077  0  1\n"
                             "UUID=3 none            swap    sw              0       0\n"
                             "/swapfile swap swap defaults 0 0\n"
                             "/dev/sdc2 /srv/tausch swap defaults 0 0\n"
                             "/dev/sdb1 /srv/backup ext4 noauto,nofail 0 2\n"
                             "LABEL=x\t/srv/mein\\040archiv\tntfs\tdefaults 0 0\n"
                             "   # /srv/kommentar ext4\n"
                             "\n"
                             "server:/x relativ/punkt nfs defaults 0 0\n"
                             "/dev/sdd1 /srv/nur-zwei\n"
                             "/dev/sde1 /srv/a\\134b ext4 defaults 0 0\r\n"
                             "/dev/sdf1";
    // Compared unsorted: the points must come in the order of the file.
    EXPECT_EQ(platform::ParseFstab(text),
              (std::vector<std::string>{"/", "/boot/efi", "/srv/backup", "/srv/mein archiv", "/srv/nur-zwei",
                                        "/srv/a\\b"}));
}

TEST(ConfiguredMountPoints, MountUnitWhere) {
    struct Case {
        const char* unit;
        const char* where;
    };
    // An empty result means that the unit names no mount point. Blanks around the key and the
    // value go, also before a carriage return, but the blank inside "/srv/mit blank" stays. Of
    // several Where lines in [Mount] the last one wins, and the key must match as a whole, so
    // Whereabouts gives nothing.
    const Case cases[] = {
        {"[Unit]\nDescription=Sicherungsplatte\n\n[Mount]\nWhat=/dev/disk/by-uuid/1\nWhere=/srv/backup\n"
         "Type=ext4\n\n[Install]\nWantedBy=multi-user.target\n",
         "/srv/backup"},
        {"[Mount]\n  Where = /srv/mit blank  \r\n", "/srv/mit blank"},
        {"[Mount]\n# Where=/srv/kommentar\n; Where=/srv/auch\nWhere=/srv/erst\nWhere=/srv/zuletzt\n",
         "/srv/zuletzt"},
        {"[Unit]\nWhere=/srv/anderer-abschnitt\n[Mount]\nWhat=/dev/sdb1\n[Install]\nWhere=/srv/dahinter\n",
         ""},
        {"[Mount]\nWhereabouts=/srv/anderer-schluessel\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::ParseMountUnitWhere(c.unit), c.where) << c.unit;
}

// Real files, among them the kinds a setup folder may hold that must add nothing and never block.
TEST(ConfiguredMountPoints, ReadFromFstabAndTheUnitFolder) {
    TempTree tree;
    tree.file("fstab", "UUID=1 / ext4 defaults 0 1\n/dev/sdb1 /srv/backup ext4 noauto 0 2\n");
    tree.file("units/srv-platte.mount", "[Mount]\nWhat=/dev/sdc1\nWhere=/srv/platte\n");
    tree.file("units/relativ.mount", "[Mount]\nWhere=srv/relativ\n");
    tree.file("units/dienst.service", "[Mount]\nWhere=/srv/dienst\n");
    // The mount point stands in the first 25 bytes, yet the file is 65,561 bytes long, just over
    // 64 KiB, and must add nothing: its size rules out the whole file, not only its tail.
    tree.file("units/gross.mount", "[Mount]\nWhere=/srv/gross\n" + std::string(64 << 10, '#'));
    tree.folder("units/ordner.mount");
    tree.folder("units/multi-user.target.wants");
    tree.link("units/maskiert.mount", "/dev/null");
    tree.link("units/verweis.mount", tree.path("units/srv-platte.mount"));
    tree.link("units/weg.mount", tree.path("fehlt"));
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a reader
    // that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(tree.path("units/fifo.mount").c_str(), 0644), 0);

    auto points =
        platform::ReadConfiguredMountPoints(tree.path("fstab").string(), tree.path("units").string());
    // A folder is listed in no fixed order, so the points are sorted before they are compared.
    std::sort(points.begin(), points.end());
    // /srv/platte comes twice, once from the unit and once through the link to it: links to real
    // units are followed and duplicates are kept.
    EXPECT_EQ(points, (std::vector<std::string>{"/", "/srv/backup", "/srv/platte", "/srv/platte"}));
    EXPECT_TRUE(platform::ReadConfiguredMountPoints(tree.path("fehlt").string(), tree.path("fehlt").string())
                    .empty());
}

// A destination at or below a configured mount point is there only while that point is mounted.
TEST(ConfiguredMountPoints, DecideWhetherTheDriveIsThere) {
    TempTree tree;
    tree.folder("share");
    tree.link("Laufwerke/X", tree.path("share"));
    // The trailing slash belongs to the prefix: the cases below append "X/Ordner" straight to it.
    const std::string net = tree.path("Laufwerke").string() + "/";
    // No "/" among the mounted: a configured "/" must not make the root drive depend on it.
    const GivenMounts mounts({{"/srv/backup", "ext4"},
                              {"/daten", "ext4"},
                              {"/extern/innen", "ext4"},
                              {"/mnt/platte", "ext4"},
                              {"/media/anna/STICK", "vfat"}},
                             {"/", "relativ", "/srv/backup", "/srv/leer", "/srv/back", "/srv//doppelt/",
                              "/daten", "/daten/archiv", "/extern/innen", "/extern", "/mnt",
                              "/media/anna/STICK/Sicherung", tree.root().string()});
    struct Case {
        std::string path;
        bool available;
    };
    // The configured point that decides is the longest one that equals the path or ends at a slash
    // within it. For /daten/archiv/Sicherung that is /daten/archiv, which is not mounted, so the
    // mounted /daten does not help; /daten/archivalt falls back to /daten and is there. The tree's
    // own root is configured but not mounted, which makes "Ziel" unavailable, while X below the
    // same root is there because its link is judged first.
    const Case cases[] = {
        {"/srv/backup", true},
        {"/srv/backup/Sicherung/", true},
        {"/srv/leer", false},
        {"/srv/leer/", false},
        {"/srv//leer///Sicherung", false},
        {"/srv/leerer/Sicherung", true}, // a neighbour by name only
        {"/srv/back/Sicherung", false},
        {"/srv/backups/Sicherung", true},
        {"/srv/doppelt/Sicherung", false},
        {"/srv", true},
        {"/daten/Sicherung", true},
        {"/daten/archiv/Sicherung", false}, // the longest configured point decides
        {"/daten/archivalt", true},
        {"/extern/Sicherung", false},
        {"/extern/innen/Sicherung", true},
        {"/home/anna", true},
        {"/", true},
        {"relativ", false},
        {"/mnt/platte/Sicherung", true}, // the drive rules come first
        {"/mnt/leer", false},
        {"/media/anna/STICK/Sicherung/a", true},
        {net + "X/Ordner", true},
        {net + "Y/Ordner", false},
        {tree.path("Ziel").string(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::DriveAvailable(c.path, mounts, net), c.available) << c.path;
}

// What a medium read back for a time set to ...001.123456789 tells its step.
TEST(Medium, TimeStepFromTheTimeReadBack) {
    // The second is odd and each step down to the nanosecond has digits to lose. With an even
    // second, a two-second medium would read back the same as one that keeps whole seconds.
    constexpr std::int64_t set = 1'600'000'001'123'456'789;
    struct Case {
        std::int64_t readBack;
        std::int64_t step;
    };
    // The coarsest step that fits the time read back is taken: ...002 is a whole second too, but
    // counts as two seconds because an odd second did not survive. The last row is also a multiple
    // of two seconds, yet it lies about 100 million seconds away, too far for rounding, and so
    // gives 1.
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
