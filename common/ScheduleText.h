#pragma once

#include "platform/Schedules.h"

#include <optional>
#include <string>
#include <vector>

namespace trelvani::common {

// A schedule in words, for scripts: "daily HH:MM", "weekly DAY HH:MM", "logon" or "off". DAY is mon …
// sun or Mo … So, also written out (Monday, Montag), in any case. Nothing, with why, for anything else.
std::optional<platform::ScheduleTime> ParseScheduleWords(const std::vector<std::string>& words,
                                                         std::string* why = nullptr);

// The words of a schedule as ParseScheduleWords reads them ("weekly mon 06:30").
std::string ScheduleWords(const platform::ScheduleTime& when);

// The schedule as the window says it: "täglich um 06:30", "jeden Montag um 06:30", "bei jeder
// Anmeldung", "aus".
std::string ScheduleSentence(const platform::ScheduleTime& when);

// The German name of weekday 0 (Monday) … 6 (Sunday).
std::string WeekdayName(int weekday);

} // namespace trelvani::common
