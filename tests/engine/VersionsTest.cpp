// The folders of kept versions: their names, their age, what they take; and the removal of a folder
// tree that a medium may hold anything in.
#include "engine/Versions.h"
#include "platform/FileStatus.h"
#include "tests/support/Files.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace trelvani;
using engine::VersionRun;
namespace fs = std::filesystem;

namespace {

// Checks the stamps that name version folders, the listing and expiry of those folders, their byte
// count and the removal of one tree. The tests that need folders build their own temporary tree
// and pass its root along with the path. Local shifts plain calendar values to what std::tm
// counts, years from 1900 and months from 0.
std::tm Local(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

std::vector<std::string> Names(const std::vector<VersionRun>& runs) {
    std::vector<std::string> names;
    for (const VersionRun& run : runs)
        names.push_back(run.name);
    return names;
}

} // namespace

TEST(Versions, AStampNamesItsRunsLocalTimeAndNothingElseIsOne) {
    const std::tm start = Local(2027, 1, 3, 17, 5, 9);
    EXPECT_EQ(engine::VersionStamp(start), "2027-01-03 17.05.09");
    EXPECT_EQ(engine::StampSeconds("2027-01-03 17.05.09"), engine::LocalSeconds(start));
    EXPECT_EQ(*engine::StampSeconds("2027-01-04 00.00.00") - *engine::StampSeconds("2027-01-03 00.00.00"),
              86400);
    // The names fail for different reasons: 2027-02-30 has the right shape but is no date, hour 24
    // is out of range, and one trailing space is enough.
    for (const char* name :
         {"", "2027-01-03", "2027-01-03 17:05:09", "2027-02-30 10.00.00", "2027-13-01 10.00.00",
          "2027-01-03 24.00.00", "2027-01-03 17.05.09 ", "x027-01-03 17.05.09", "2027-01-03T17.05.09"})
        EXPECT_FALSE(engine::StampSeconds(name)) << name;
}

TEST(Versions, RunsComeOldestFirstAndExpireAfterTheirDays) {
    test::TempTree tree;
    // Made out of order, so that the sorted result has to be the work of VersionRuns; "Eigenes" is
    // no stamp and must not appear.
    for (const char* name : {"2027-01-03 10.00.00", "2026-12-01 09.30.00", "2026-12-04 10.00.00", "Eigenes"})
        tree.folder(std::string("v/") + name);
    tree.file("v/2026-11-01 10.00.00", "a file of that name is no run");
    const auto runs = engine::VersionRuns(tree.path("v").string(), tree.rootText());
    EXPECT_EQ(Names(runs), (std::vector<std::string>{"2026-12-01 09.30.00", "2026-12-04 10.00.00",
                                                     "2027-01-03 10.00.00"}));
    // Thirty days before this moment is 2026-12-04 10.00.00: that run is exactly 30 days old and
    // stays, the one from 2026-12-01 goes.
    const std::int64_t now = engine::LocalSeconds(Local(2027, 1, 3, 10, 0, 0));
    EXPECT_EQ(Names(engine::ExpiredRuns(runs, now, 30)), std::vector<std::string>{"2026-12-01 09.30.00"});
    // Even with 0 days, the run that started at this very second is kept.
    EXPECT_EQ(Names(engine::ExpiredRuns(runs, now, 0)),
              (std::vector<std::string>{"2026-12-01 09.30.00", "2026-12-04 10.00.00"}));
    EXPECT_TRUE(engine::VersionRuns(tree.path("missing").string(), tree.rootText()).empty());
}

TEST(Versions, TheBytesOfAllVersionsAndATreeRemovedWhole) {
    test::TempTree tree;
    tree.file("v/2027-01-03 10.00.00/a/x.txt", std::string(1000, 'x'));
    tree.file("v/2027-01-03 10.00.00/a/b/y.txt", std::string(24, 'y'));
    tree.file("v/2027-01-02 10.00.00/z.txt", "zz");
    // 1000 + 24 + 2, across nested folders and both runs.
    EXPECT_EQ(engine::VersionBytes(tree.path("v").string(), tree.rootText()), 1026u);
    EXPECT_EQ(engine::VersionBytes(tree.path("nothing").string(), tree.rootText()), 0u);

    // The result is false when the removal worked; the sibling run must survive it.
    EXPECT_FALSE(platform::RemoveFolderTree(tree.path("v/2027-01-03 10.00.00").string(), tree.rootText()));
    EXPECT_FALSE(fs::exists(tree.path("v/2027-01-03 10.00.00")));
    EXPECT_TRUE(fs::exists(tree.path("v/2027-01-02 10.00.00/z.txt")));
}
