#pragma once

#include "platform/DirectorySearch.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <locale>
#include <optional>
#include <string>

namespace trelvani::platform {

// A file time as the program keeps it: local time with the system's current offset from UTC (the
// offset of now, not of the file's date), in days since 1899-12-30 with the time of day as the
// fraction, to the millisecond. 0 when the time cannot be converted. Every caller uses this one
// function, so two times of the same file always compare equal.
double LocalDayCount(const FileTime& time);

} // namespace trelvani::platform

namespace trelvani::platform {

// The two halves of LocalDayCount, for callers that work on whole local milliseconds (rounding a
// time to a file system's step): the day count of a local time in milliseconds since 1970-01-01,
// 0 outside the years 1 to 9999, and back.
double DayCountFromLocalMs(std::int64_t localMs);
std::int64_t LocalMsFromDayCount(double dayCount);

// The local calendar fields of a moment, with the offset that applied at that moment; nothing when
// it cannot be converted. Unlike std::localtime it shares no result buffer, so a run's thread and a
// given-up run's thread may both call it. The zone is read at the first conversion and again only
// by tzset; the program never changes it while it runs.
std::optional<std::tm> LocalCalendar(std::chrono::system_clock::time_point when);

// Local calendar fields as the report stamps them: the user's short date, a blank, the user's long
// time. POSIX: the locale's "%x %X". Windows: the user's own formats (GetDateFormatEx,
// GetTimeFormatEx); the locale is not consulted there, since mingw-w64's C++ library knows only "C".
std::string ShortDateLongTime(const std::tm& local, const std::locale& locale);

} // namespace trelvani::platform
