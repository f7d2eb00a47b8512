#include "platform/LocalTime.h"

#include "platform/DayCount.h"

#include <cmath>

namespace trelvani::platform {

namespace {

constexpr std::int64_t MsPerDay = 86'400'000;
constexpr std::int64_t UnixEpochDay = 25569; // 1970-01-01 counted from 1899-12-30
constexpr std::int64_t FirstDay = -693593;   // 0001-01-01
constexpr std::int64_t LastDay = 2958465;    // 9999-12-31

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

double DayCountFromLocalMs(std::int64_t ms) {
    const std::int64_t day = FloorDiv(ms, MsPerDay) + UnixEpochDay;
    if (day < FirstDay || day > LastDay)
        return 0;
    const double fraction = static_cast<double>(ms - (day - UnixEpochDay) * MsPerDay) / MsPerDay;
    // Before 1899-12-30 the day counts down while the time of day still counts up.
    return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

std::int64_t LocalMsFromDayCount(double dayCount) {
    const double whole = std::trunc(dayCount);
    const auto day = static_cast<std::int64_t>(whole);
    const auto msOfDay = static_cast<std::int64_t>(std::llround(std::fabs(dayCount - whole) * MsPerDay));
    return (day - UnixEpochDay) * MsPerDay + msOfDay;
}

double DayCountAtOffset(const FileTime& time, std::int64_t offsetSeconds) {
    // Far outside the years 1 to 9999; kept out so the sums below cannot overflow.
    if (time.seconds > 4 * LastDay * 86400 || time.seconds < 4 * FirstDay * 86400)
        return 0;
    return DayCountFromLocalMs((time.seconds + offsetSeconds) * 1000 + FloorDiv(time.nanoseconds, 1'000'000));
}

} // namespace trelvani::platform
