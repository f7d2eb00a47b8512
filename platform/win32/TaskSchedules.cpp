// Placeholder until the system's side is written.
#include "platform/NativeSchedules.h"

namespace trelvani::platform::native {

bool RegisterSchedule(const std::string&, const ScheduleAction&, const ScheduleTime&, std::string* why) {
    if (why)
        *why = "Zeitpläne sind hier noch nicht eingerichtet.";
    return false;
}

bool RemoveSchedule(const std::string&, std::string*) {
    return true;
}

std::optional<RegisteredAction> ReadRegistered(const std::string&, std::string*) {
    return RegisteredAction{};
}

} // namespace trelvani::platform::native
