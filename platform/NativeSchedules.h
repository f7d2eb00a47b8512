#pragma once
// Private to platform/: the system's side of the schedules that Schedules.cpp is written over.
// posix/SystemdSchedules.cpp talks to the user's systemd manager over D-Bus, win32/TaskSchedules.cpp to
// the Task Scheduler's COM interface.

#include "platform/Schedules.h"

#include <optional>
#include <string>
#include <vector>

namespace trelvani::platform::native {

// The command a schedule starts.
struct ScheduleAction {
    std::string program;
    std::vector<std::string> arguments;
};

// Registers the name's schedule, replacing what it held; why in German on failure, and then nothing of
// it stays registered.
bool RegisterSchedule(const std::string& name, const ScheduleAction& action, const ScheduleTime& when,
                      std::string* why);
// Removes it; true also when there was none.
bool RemoveSchedule(const std::string& name, std::string* why);

// What the system holds under the name. when.kind Off and no action when it holds none.
struct RegisteredAction {
    ScheduleTime when;
    std::optional<ScheduleAction> action;
    std::string nextRun;
};
std::optional<RegisteredAction> ReadRegistered(const std::string& name, std::string* why);

} // namespace trelvani::platform::native
