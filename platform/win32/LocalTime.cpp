#include "platform/LocalTime.h"

#include "platform/DayCount.h"
#include "platform/win32/Win32.h"

#include <ctime>

namespace trelvani::platform {

double LocalDayCount(const FileTime& time) {
    // The offset of now: the system's clock in UTC and in local time, side by side.
    FILETIME utc{};
    FILETIME local{};
    GetSystemTimeAsFileTime(&utc);
    if (!FileTimeToLocalFileTime(&utc, &local))
        return 0;
    const auto ticks = [](const FILETIME& t) {
        return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                      t.dwLowDateTime);
    };
    // Offsets are whole minutes; rounding keeps a tick between the two readings out.
    const long long offsetTicks = ticks(local) - ticks(utc);
    const long long offsetMinutes =
        (offsetTicks + (offsetTicks >= 0 ? 300'000'000 : -300'000'000)) / 600'000'000;
    return DayCountAtOffset(time, offsetMinutes * 60);
}

std::optional<std::tm> LocalCalendar(std::chrono::system_clock::time_point when) {
    const __time64_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    if (_localtime64_s(&local, &t) != 0)
        return std::nullopt;
    return local;
}

namespace {

// The user's short date and long time of a moment; empty where the system has none.
std::wstring UserDate(const SYSTEMTIME& moment) {
    wchar_t text[128] = {};
    if (GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &moment, nullptr, text, 128, nullptr) <= 0)
        return {};
    return text;
}

std::wstring UserTime(const SYSTEMTIME& moment) {
    wchar_t text[128] = {};
    if (GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &moment, nullptr, text, 128) <= 0)
        return {};
    return text;
}

} // namespace

std::string ShortDateLongTime(const std::tm& local, const std::locale&) {
    SYSTEMTIME moment{};
    moment.wYear = static_cast<WORD>(local.tm_year + 1900);
    moment.wMonth = static_cast<WORD>(local.tm_mon + 1);
    moment.wDayOfWeek = static_cast<WORD>(local.tm_wday);
    moment.wDay = static_cast<WORD>(local.tm_mday);
    moment.wHour = static_cast<WORD>(local.tm_hour);
    moment.wMinute = static_cast<WORD>(local.tm_min);
    // A leap second (60) is no time Windows formats.
    moment.wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    return win32::Utf8(UserDate(moment)) + " " + win32::Utf8(UserTime(moment));
}

} // namespace trelvani::platform
