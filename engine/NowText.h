#pragma once

#include <chrono>
#include <locale>
#include <string>

namespace trelvani::engine {

// A moment as the report stamps it: the user's short date, a blank, the long time (POSIX: those of the
// locale; Windows: the user's own formats).
std::string NowText(std::chrono::system_clock::time_point when, const std::locale& locale);

// The locale of the environment (LC_ALL, LC_TIME, LANG); the classic one when that cannot be had.
std::locale UserLocale();

} // namespace trelvani::engine
