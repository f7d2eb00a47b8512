// The procedure of a schedule, the same on every system; posix/ and win32/ hold the system's side.
#include "platform/Schedules.h"

#include "platform/NativeSchedules.h"
#include "platform/Utf8.h"

#include <algorithm>

namespace trelvani::platform {

namespace {

// Returns an empty string for a usable time. Off and Logon pass whatever their hour, minute and
// weekday hold, since those fields count only for the daily and weekly kinds.
std::string TimeProblem(const ScheduleTime& when) {
    if (when.kind == ScheduleKind::Daily || when.kind == ScheduleKind::Weekly) {
        if (when.hour < 0 || when.hour > 23 || when.minute < 0 || when.minute > 59)
            return "Die Uhrzeit ist ungültig.";
        // A daily schedule with weekday 9 passes; a weekly one is refused.
        if (when.kind == ScheduleKind::Weekly && (when.weekday < 0 || when.weekday > 6))
            return "Der Wochentag ist ungültig.";
    }
    return {};
}

// Always returns false, so a bool caller can store the reason and give up in one statement; a null
// why drops the text.
bool Fail(std::string* why, std::string text) {
    if (why)
        *why = std::move(text);
    return false;
}

} // namespace

bool SetSchedule(const ScheduleRequest& request, std::string* why) {
    if (auto problem = ScheduleNameProblem(request.name); !problem.empty())
        return Fail(why, std::move(problem));
    // Comes before the time and path checks, so a removal needs only a valid name and may leave
    // the program and configuration empty.
    if (request.when.kind == ScheduleKind::Off)
        return native::RemoveSchedule(request.name, why);
    if (auto problem = TimeProblem(request.when); !problem.empty())
        return Fail(why, std::move(problem));
    // Both paths end up in a command that the system parses again: nothing in them may change it.
    if (request.configFile.empty() || request.program.empty())
        return Fail(why, "Ohne Konfigurationsdatei und Programm gibt es keinen Zeitplan.");
    for (const std::string* path : {&request.configFile, &request.program})
        if (!IsValidUtf8(*path) || HasControlCharacter(*path))
            return Fail(
                why, "Der Pfad enthält Steuerzeichen oder ungültige Zeichen und kann nicht geplant werden.");
    return native::RegisterSchedule(request.name, {request.program, ScheduleArguments(request.configFile)},
                                    request.when, why);
}

// An empty result means the name is invalid or the system could not be asked; a schedule that does
// not exist comes back as a value whose kind is Off.
std::optional<RegisteredSchedule> ReadSchedule(const std::string& name, std::string* why) {
    if (auto problem = ScheduleNameProblem(name); !problem.empty()) {
        Fail(why, std::move(problem));
        return std::nullopt;
    }
    const auto registered = native::ReadRegistered(name, why);
    if (!registered)
        return std::nullopt;
    RegisteredSchedule schedule;
    schedule.when = registered->when;
    schedule.nextRun = registered->nextRun;
    // Without an action, program and configFile stay empty while the time is still reported.
    if (registered->action) {
        schedule.program = registered->action->program;
        const auto& arguments = registered->action->arguments;
        // Reads back what ScheduleArguments wrote: in copy, --config, FILE, --quiet the option is
        // found at index 1 and the path taken from index 2. If --config is the last argument,
        // configFile stays empty instead of reading past the end.
        const auto config = std::find(arguments.begin(), arguments.end(), "--config");
        if (config != arguments.end() && config + 1 != arguments.end())
            schedule.configFile = *(config + 1);
    }
    return schedule;
}

} // namespace trelvani::platform
