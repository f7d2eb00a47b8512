// Copy cases that need POSIX: mode bits, nanosecond times set with utimensat, another user, and local
// times in a zone set through TZ.
#include "platform/FileCopy.h"
#include "platform/FileStatus.h"
#include "platform/LocalTime.h"
#include "tests/support/TempTree.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace trelvani;
using trelvani::test::TempTree;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void SetTime(const fs::path& p, std::int64_t seconds, long nanoseconds) {
    // The first entry is the access time, which UTIME_OMIT leaves as it is; the second is the
    // modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// The word struct is needed because the function stat hides the type of the same name. The result
// starts zero-filled and the return value of stat is not looked at, so a missing file tends to
// show up as mode 0.
struct stat StatOf(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st;
}

// Names in the folder, so a leftover temporary file shows.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // directory_iterator gives entries in no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

// Sets TZ for the whole process and puts the former value back at the end of the scope. No other
// thread may read or change the environment meanwhile.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        // An empty optional means TZ was not set at all, which differs from set but empty, so it
        // is removed again.
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        // localtime_r need not look at TZ by itself; tzset makes the restored zone take effect.
        tzset();
    }

private:
    std::optional<std::string> old_;
};

} // namespace

TEST(CopyFileReplacing, NewFileTakesContentTimeAndPermissions) {
    TempTree tree;
    // The different ending after 200000 equal bytes shows a copy that stops early.
    const std::string content(200000, 'x');
    const auto source = tree.file("a/Grüße.txt", content + "ende");
    chmod(source.c_str(), 0640);
    SetTime(source, 1'600'000'000, 123'456'789);
    tree.folder("b");
    const auto target = tree.path("b/Grüße.txt");

    // The result converts to true on failure, so false means copied.
    ASSERT_FALSE(platform::CopyFileReplacing(source.string(), target.string()));
    EXPECT_EQ(ReadAll(target), content + "ende");
    const auto st = StatOf(target);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'789);
    EXPECT_EQ(Names(tree.path("b")), std::vector<std::string>{"Grüße.txt"});
}

TEST(CopyFileReplacing, UnwritableTargetFolderKeepsOldTarget) {
    TempTree tree;
    fs::permissions(tree.root(), fs::perms::all);
    const auto source = tree.file("a/x", "new");
    const auto target = tree.file("b/x", "old");
    chmod(source.c_str(), 0644);
    chmod(target.c_str(), 0666); // the file itself may be written: only the folder is closed
    chmod(tree.path("a").c_str(), 0755);
    // Without write permission on the folder no entry can be created or replaced in it. The copy
    // must then fail and not fall back to writing into the old target, which its mode 0666 would
    // allow.
    chmod(tree.path("b").c_str(), 0555);
    const std::string result = test::RunUnprivileged([&] {
        return platform::CopyFileReplacing(source.string(), target.string()) ? std::string("failed")
                                                                             : std::string("copied");
    });
    EXPECT_EQ(result, "failed");
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(Names(tree.path("b")), std::vector<std::string>{"x"});
}

// 0444 becomes 0644: bit 0200 is added, while group and others stay without write permission.
TEST(ClearReadOnly, AddsOwnerWriteBitOnly) {
    TempTree tree;
    const auto file = tree.file("x", "1");
    chmod(file.c_str(), 0444);
    EXPECT_TRUE(platform::ClearReadOnly(file.string()));
    EXPECT_EQ(StatOf(file).st_mode & 07777, 0644u);
    EXPECT_FALSE(platform::ClearReadOnly(tree.path("missing").string()));
}

TEST(LocalDayCount, DaysSince18991230InLocalTimeToTheMillisecond) {
    // A fixed offset of +05:00, so "now" and the file's date have the same offset.
    ScopedTimeZone tz("<+05>-5");
    struct Case {
        platform::FileTime time;
        double expected;
    };
    constexpr double ms = 1.0 / 86'400'000;
    // 25569 is the number of days from 1899-12-30 to 1970-01-01. Before day 0 the whole part
    // counts down while the time of day is still added to the magnitude: 06:00 on the day before
    // is -1.25, not -0.75. Dates past the year 9999 give 0.0, the same value as the start day.
    const Case cases[] = {
        {{0, 0}, 25569.0 + 5.0 / 24},
        {{-5 * 3600, 0}, 25569.0},
        {{-5 * 3600, 1'999'999}, 25569.0 + 1 * ms},           // below a millisecond is cut off
        {{-5 * 3600 - 25569LL * 86400, 0}, 0.0},              // 1899-12-30 00:00 itself
        {{-5 * 3600 - 25570LL * 86400 + 6 * 3600, 0}, -1.25}, // 1899-12-29 06:00: day down, time up
        {{1'000'000'000'000'000LL, 0}, 0.0},                  // beyond the year 9999
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(platform::LocalDayCount(c.time), c.expected) << c.time.seconds;
    }
}

TEST(LocalDayCount, UsesTheCurrentOffsetNotTheOneOfTheFilesDate) {
    // In a zone with summer time, a summer date converts with today's offset, whatever it is.
    ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::int64_t summer = 1'593'561'600; // 2020-07-01 00:00 UTC
    // In winter the offset is 3600, so the July moment counts as 01:00, although clocks showed
    // 02:00 then.
    const double expected = 25569.0 + static_cast<double>(summer + local.tm_gmtoff) / 86400;
    EXPECT_NEAR(platform::LocalDayCount({summer, 0}), expected, 1e-9);
}

// Unlike LocalDayCount, the offset here belongs to the converted moment. In July 00:00 UTC plus
// 7200 seconds is 02:00; in November 23:59:59 UTC plus 3600 is 00:59:59 on 1 December. tm_year
// counts from 1900 and tm_mon from 0, hence 120, 6 and 11.
TEST(LocalCalendar, EachMomentWithTheOffsetThatAppliedThen) {
    ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
    using std::chrono::system_clock;
    const auto summer =
        platform::LocalCalendar(system_clock::from_time_t(1'593'561'600)); // 2020-07-01 00:00 UTC
    ASSERT_TRUE(summer);
    EXPECT_EQ(summer->tm_year, 120);
    EXPECT_EQ(summer->tm_mon, 6);
    EXPECT_EQ(summer->tm_mday, 1);
    EXPECT_EQ(summer->tm_hour, 2);
    EXPECT_EQ(summer->tm_min, 0);
    EXPECT_EQ(summer->tm_gmtoff, 7200);
    EXPECT_GT(summer->tm_isdst, 0);
    const auto winter =
        platform::LocalCalendar(system_clock::from_time_t(1'606'780'799)); // 2020-11-30 23:59:59 UTC
    ASSERT_TRUE(winter);
    EXPECT_EQ(winter->tm_mon, 11);
    EXPECT_EQ(winter->tm_mday, 1);
    EXPECT_EQ(winter->tm_hour, 0);
    EXPECT_EQ(winter->tm_min, 59);
    EXPECT_EQ(winter->tm_sec, 59);
    EXPECT_EQ(winter->tm_gmtoff, 3600);
    EXPECT_EQ(winter->tm_isdst, 0);
}
