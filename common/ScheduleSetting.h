#pragma once

#include "platform/Schedules.h"

#include <string>

namespace trelvani::common {

// Registers the request's schedule with the system (kind Off: removes the name's) and keeps the records
// of recordFolder in step with it: the configuration gets the name, and one that held the name before
// loses it. False, with why, when the system refuses; the records are then left as they were.
bool ApplySchedule(const std::string& recordFolder, const platform::ScheduleRequest& request,
                   std::string* why = nullptr);

} // namespace trelvani::common
