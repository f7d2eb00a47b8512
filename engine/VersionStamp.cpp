// The names of the runs' folders of versions: local calendar seconds, written and read, with no call
// of the system (the command line's parser takes them too).
#include "engine/Versions.h"

#include <chrono>
#include <cstdio>

namespace trelvani::engine {

namespace {

// The day count is widened to 64 bits before multiplying, as seconds since 1970 outgrow 32 bits. A
// second of 60 simply carries over: 23.59.60 gives the same value as 00.00.00 of the next day.
std::int64_t CivilSeconds(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    const std::chrono::sys_days days{std::chrono::year{year} / std::chrono::month{month} /
                                     std::chrono::day{day}};
    return std::int64_t(days.time_since_epoch().count()) * 86400 + hour * 3600 + minute * 60 + second;
}

} // namespace

std::string VersionStamp(const std::tm& local) {
    char text[64];
    // Zero padding gives years up to 9999 the fixed width of 19 characters that StampSeconds
    // insists on. tm counts years from 1900 and months from 0, hence the two additions.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string StampAt(std::int64_t localSeconds) {
    // Division in C++ rounds toward zero, so moments before 1970 are shifted first to round down:
    // -1 gives day -1 and, below, second 86399 of it, 1969-12-31 23.59.59.
    const std::int64_t days = localSeconds >= 0 ? localSeconds / 86400 : (localSeconds - 86399) / 86400;
    const std::int64_t inDay = localSeconds - days * 86400;
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    std::tm t{};
    t.tm_year = int(date.year()) - 1900;
    t.tm_mon = int(unsigned(date.month())) - 1;
    t.tm_mday = int(unsigned(date.day()));
    t.tm_hour = int(inDay / 3600);
    t.tm_min = int(inDay / 60 % 60);
    t.tm_sec = int(inDay % 60);
    return VersionStamp(t);
}

// Neither time zone nor daylight saving enters, so a difference across a clock change is off from
// the elapsed time by that change.
std::int64_t LocalSeconds(const std::tm& local) {
    return CivilSeconds(local.tm_year + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday),
                        local.tm_hour, local.tm_min, local.tm_sec);
}

std::optional<std::int64_t> StampSeconds(std::string_view name) {
    // Exactly "YYYY-MM-DD HH.MM.SS".
    static constexpr std::string_view form = "0000-00-00 00.00.00";
    if (name.size() != form.size())
        return std::nullopt;
    // A '0' in the form stands for any digit, every other character must match itself. The size
    // check above keeps name[i] in range, and number below can rely on finding digits only.
    for (std::size_t i = 0; i < form.size(); ++i)
        if ((form[i] == '0') != (name[i] >= '0' && name[i] <= '9') || (form[i] != '0' && name[i] != form[i]))
            return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t digits) {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i)
            value = value * 10 + (name[i] - '0');
        return value;
    };
    const int month = number(5, 2), day = number(8, 2), hour = number(11, 2), minute = number(14, 2),
              second = number(17, 2);
    const std::chrono::year_month_day date{std::chrono::year{number(0, 4)},
                                           std::chrono::month{unsigned(month)},
                                           std::chrono::day{unsigned(day)}};
    // The form alone would let 2027-02-30 through; date.ok() refuses it before CivilSeconds counts
    // with it. Second 60 is accepted because a tm may carry a leap second, which VersionStamp
    // writes as it is.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    return CivilSeconds(number(0, 4), unsigned(month), unsigned(day), hour, minute, second);
}

} // namespace trelvani::engine
