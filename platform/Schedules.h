#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvani::platform {

// Backups that the system starts by itself: Linux through the user's systemd manager (the package's
// trelvani-backup@NAME.timer, its time and command in drop-ins), Windows through the Task Scheduler
// (the task NAME in its folder "Trelvani").

enum class ScheduleKind { Off, Daily, Weekly, Logon };

// When a schedule runs.
struct ScheduleTime {
    ScheduleKind kind = ScheduleKind::Off;
    int hour = 0;    // daily and weekly: 0-23
    int minute = 0;  // 0-59
    int weekday = 0; // weekly: 0 Monday … 6 Sunday
    bool operator==(const ScheduleTime&) const = default;
};

// What a schedule starts: trelvani-cli with "copy --config FILE --quiet".
struct ScheduleRequest {
    std::string name;       // a saved configuration's file name without ".ini"
    std::string configFile; // absolute path of that configuration
    std::string program;    // absolute path of the trelvani-cli to start
    ScheduleTime when;
};

// A schedule as the system holds it.
struct RegisteredSchedule {
    ScheduleTime when;      // kind Off: the system holds none under the name
    std::string configFile; // what its runs copy; empty when off
    std::string program;    // the trelvani-cli it starts; empty when off
    // The system's own view, for the user; empty where it has none: the next start as local time
    // "YYYY-MM-DD HH:MM".
    std::string nextRun;
};

// Why the text cannot name a schedule (German, for the user); empty when it can. A name is 1 to 64
// characters of valid UTF-8, without control characters, none of / \ : * ? " < > |, and does not
// begin with a dot or a blank or end with a dot or a blank.
std::string ScheduleNameProblem(std::string_view name);

// Registers the request, replacing what the name held; kind Off removes the name's schedule (and
// succeeds when there was none). False with why (German, for the user) when the system refuses or
// does not answer; a schedule that could not be fully made is removed again.
bool SetSchedule(const ScheduleRequest& request, std::string* why = nullptr);

// What the system holds under the name; nothing, with why, when it cannot be asked.
std::optional<RegisteredSchedule> ReadSchedule(const std::string& name, std::string* why = nullptr);

// The arguments a schedule hands its program for a configuration.
std::vector<std::string> ScheduleArguments(const std::string& configFile);

} // namespace trelvani::platform
