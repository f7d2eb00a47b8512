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

} // namespace trelvani::platform
