/*
 * Turns instants into the machine's local time: as a day count, as calendar fields, and as text in
 * a given locale's short date and long time.
 */
#include "platform/LocalTime.h"

#include "platform/DayCount.h"

#include <ctime>
#include <iomanip>
#include <sstream>

namespace trelvani::platform {

double LocalDayCount(const FileTime& time) {
    // The offset in force now is applied whatever the time given, so a summer time counted in
    // winter gets winter's offset.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local))
        return 0;
    return DayCountAtOffset(time, local.tm_gmtoff);
}

std::optional<std::tm> LocalCalendar(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return std::nullopt;
    return local;
}

std::string ShortDateLongTime(const std::tm& local, const std::locale& locale) {
    std::ostringstream out;
    out.imbue(locale);
    out << std::put_time(&local, "%x %X");
    return out.str();
}

} // namespace trelvani::platform
