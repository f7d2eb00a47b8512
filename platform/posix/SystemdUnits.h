#pragma once
// The texts of a schedule's systemd units, without a manager: the instance name of the package's template
// trelvani-backup@.timer, the two drop-ins that give the instance its time and its command, and those
// drop-ins read back.

#include "platform/NativeSchedules.h"

#include <optional>
#include <string>
#include <string_view>

namespace trelvani::platform::posix {

// The name as systemd-escape writes it for an instance: [A-Za-z0-9:_.] stay (but a leading '.'), '/'
// becomes '-', every other byte \xNN.
std::string EscapeUnitName(std::string_view name);

// The longest instance name whose units and drop-in folders systemd still takes (a unit name has at most
// 255 bytes, and "….service.d" is a file name too).
constexpr std::size_t MaxInstanceLength = 255 - std::string_view("trelvani-backup@.service.d").size();

std::string TimerUnit(const std::string& instance);
std::string ServiceUnit(const std::string& instance);

// The drop-ins' file name, the same below the timer's and the service's ".d" folder.
constexpr std::string_view DropInName = "trelvani-schedule.conf";

// The timer's drop-in: the calendar (or the start of the user's manager) instead of the package's daily.
std::string TimerDropIn(const ScheduleTime& when);
// The service's drop-in: the command instead of the package's, and the schedule's name as its description.
std::string ServiceDropIn(const std::string& name, const native::ScheduleAction& action);

// The command as the value of ExecStart=, which systemd runs word for word: each word in double quotes
// with backslash and quote escaped, '%' doubled (specifiers, over the whole line), '$' doubled in the
// arguments (variables; the program's path is not expanded).
std::string ExecLine(const native::ScheduleAction& action);
// The command of a line that ExecLine makes; nothing for any other line.
std::optional<native::ScheduleAction> ParseExecLine(std::string_view line);
// Whether systemd takes the path as a command's program: it refuses quotes, backslashes and control
// characters there.
bool ProgramPathTakes(std::string_view program);

// The drop-ins read back; nothing when the text is not one that TimerDropIn or ServiceDropIn writes.
std::optional<ScheduleTime> ParseTimerDropIn(std::string_view text);
std::optional<native::ScheduleAction> ParseServiceDropIn(std::string_view text);

} // namespace trelvani::platform::posix
