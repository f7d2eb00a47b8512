#pragma once
// A schedule as the Task Scheduler's task XML (its schema of 2004/02), written and read here: the one
// form that both the system and Wine take through ITaskFolder::RegisterTask.

#include "platform/NativeSchedules.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvani::platform::win32 {

// The arguments as one text that CommandLineToArgvW splits back into them.
std::wstring ArgumentsText(const std::vector<std::string>& arguments);
// The arguments of such a text (no program name before them).
std::vector<std::string> SplitArguments(std::wstring_view text);

// The folder of a program's path, as its working folder ("C:\" for a program at the drive's root).
std::string ProgramFolder(const std::string& program);

struct TaskContent {
    ScheduleTime when;
    native::ScheduleAction action;
};

// The task that runs the action at the time for the user (as "DOMAIN\name"); daily and weekly
// triggers begin on the day given as "YYYY-MM-DD".
std::wstring TaskXml(const std::string& name, const native::ScheduleAction& action, const ScheduleTime& when,
                     const std::string& userId, const std::string& firstDay);

// The day ("YYYY-MM-DD") of a daily or weekly schedule's first start after now (local time): today while
// its time is still ahead, else the next day that fits.
std::string FirstDay(const ScheduleTime& when, const SYSTEMTIME& now);

// The first trigger and the first command of a task's XML; nothing when the trigger is of another form
// than those written above or the task has no command.
std::optional<TaskContent> ReadTaskXml(std::wstring_view xml);

} // namespace trelvani::platform::win32
