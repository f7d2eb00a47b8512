// The procedure of a schedule, the same on every system; posix/ and win32/ hold the system's side.
#include "platform/Schedules.h"

#include "platform/NativeSchedules.h"
#include "platform/Utf8.h"

#include <algorithm>

namespace trelvani::platform {

namespace {

constexpr std::string_view ForbiddenInName = "/\\:*?\"<>|";
constexpr std::size_t MaxNameCharacters = 64;

// Bytes that are no UTF-8 decode to stand-ins in the surrogate range, which UTF-8 itself cannot hold.
bool IsValidUtf8(std::string_view text) {
    const std::u32string decoded = DecodeUtf8(text);
    return std::none_of(decoded.begin(), decoded.end(),
                        [](char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; });
}

bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string TimeProblem(const ScheduleTime& when) {
    if (when.kind == ScheduleKind::Daily || when.kind == ScheduleKind::Weekly) {
        if (when.hour < 0 || when.hour > 23 || when.minute < 0 || when.minute > 59)
            return "Die Uhrzeit ist ungültig.";
        if (when.kind == ScheduleKind::Weekly && (when.weekday < 0 || when.weekday > 6))
            return "Der Wochentag ist ungültig.";
    }
    return {};
}

bool Fail(std::string* why, std::string text) {
    if (why)
        *why = std::move(text);
    return false;
}

} // namespace

std::string ScheduleNameProblem(std::string_view name) {
    if (name.empty())
        return "Der Zeitplan braucht einen Namen.";
    if (!IsValidUtf8(name) || HasControlCharacter(name))
        return "Der Name enthält Zeichen, die kein Zeitplan tragen kann.";
    if (DecodeUtf8(name).size() > MaxNameCharacters)
        return "Der Name ist zu lang für einen Zeitplan (höchstens 64 Zeichen).";
    if (name.find_first_of(ForbiddenInName) != std::string_view::npos)
        return "Der Name darf keines der Zeichen / \\ : * ? \" < > | enthalten.";
    if (name.front() == '.' || name.front() == ' ' || name.back() == '.' || name.back() == ' ')
        return "Der Name darf nicht mit einem Punkt oder Leerzeichen beginnen oder enden.";
    return {};
}

std::vector<std::string> ScheduleArguments(const std::string& configFile) {
    return {"copy", "--config", configFile, "--quiet"};
}

bool SetSchedule(const ScheduleRequest& request, std::string* why) {
    if (auto problem = ScheduleNameProblem(request.name); !problem.empty())
        return Fail(why, std::move(problem));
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
    if (registered->action) {
        schedule.program = registered->action->program;
        const auto& arguments = registered->action->arguments;
        const auto config = std::find(arguments.begin(), arguments.end(), "--config");
        if (config != arguments.end() && config + 1 != arguments.end())
            schedule.configFile = *(config + 1);
    }
    return schedule;
}

} // namespace trelvani::platform
