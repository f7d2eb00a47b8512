// What a schedule may be called and what it hands its program: no system call in it, so the command
// line's parser can take it alone.
#include "platform/Schedules.h"

#include "platform/Utf8.h"

#include <algorithm>

namespace trelvani::platform {

namespace {

constexpr std::string_view ForbiddenInName = "/\\:*?\"<>|";
constexpr std::size_t MaxNameCharacters = 64;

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

} // namespace trelvani::platform
