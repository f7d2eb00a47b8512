// The run's names in Windows paths.
#include "engine/BackupRoutinen.h"
#include "engine/Run.h"
#include "platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

TEST(RunWin32, ReportFileNameIsInTheDestinationFolder) {
    struct Case {
        std::string destination, report;
    };
    const Case cases[] = {
        {"E:\\Sicherung", "E:\\Sicherung\\Tolvrin.txt"},
        {"E:\\Sicherung\\", "E:\\Sicherung\\Tolvrin.txt"},
        {"E:\\", "E:\\Tolvrin.txt"},
        {"\\\\server\\freigabe\\Bücher", "\\\\server\\freigabe\\Bücher\\Tolvrin.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trelvani::engine::ReportFileName(c.destination), c.report) << c.destination;
}

// The report's stamp in the user's own formats, not the C library's "12/18/26 08:10:53". CTest runs
// this under a German and an English user (LANG for Wine) and names the language it expects.
TEST(ReportStamp, IsTheUsersShortDateAndLongTime) {
    const char* language = std::getenv("TRELVANI_TEST_LANGUAGE");
    if (!language)
        GTEST_SKIP() << "no expected language given";
    const std::string expected = std::string(language) == "de-DE"   ? "18.12.2026 08:10:53"
                                 : std::string(language) == "en-US" ? "12/18/2026 8:10:53 AM"
                                                                    : "";
    ASSERT_FALSE(expected.empty()) << language;
    // The moment that reads 2026-12-18 08:10:53 on this system's clock, whatever its zone.
    SYSTEMTIME local{2026, 12, 5, 18, 8, 10, 53, 0};
    SYSTEMTIME utc{};
    FILETIME file{};
    ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &file));
    const long long ticks = static_cast<long long>(
        (static_cast<unsigned long long>(file.dwHighDateTime) << 32) | file.dwLowDateTime);
    const auto when =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds((ticks - trelvani::platform::win32::FileTimeEpochOffset) * 100)));
    const auto run = std::make_shared<trelvani::engine::BackupRoutinen>();
    run->Clock = [when] { return when; };
    EXPECT_EQ(run->Now(), expected);
}

} // namespace
