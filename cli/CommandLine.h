#pragma once

#include "platform/Schedules.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace trelvani::cli {

enum class Command { Test, Copy, Restore, Recover, Checksum, Schedule, Help };

// What the command line asks for. Settings that are not given stay empty and come from the
// configuration file.
struct Invocation {
    Command command = Command::Help;
    std::optional<std::string> configFile;
    std::optional<std::string> source;
    std::optional<std::string> dest;
    std::optional<std::string> filter;
    std::optional<int> mode;
    std::optional<bool> verify;
    std::optional<bool> exclude;
    bool quiet = false;
    // The share that holds the destination, spoken to by the program itself; its user's password
    // comes on the first line of standard input.
    std::optional<std::string> share;
    std::optional<std::string> shareUser;
    std::vector<std::string> files; // checksum
    // recover: what to take back (none: all), whereto (none: the original place), only a test.
    std::vector<std::string> only;
    std::optional<std::string> to;
    bool test = false;
    // Whether a copy keeps the files it replaces as versions, and for how many days (--versions
    // TAGE, --no-versions); not for recover.
    std::optional<bool> keepVersions;
    std::optional<int> versionDays;
    // recover: from the versions that the copy of this start kept (its run folder's name).
    std::optional<std::string> version;
    // schedule: the schedule's name and when it runs (none: say what it is now).
    std::string scheduleName;
    std::optional<platform::ScheduleTime> scheduleTime;
};

// Bad usage; what() is the line for standard error.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws UsageError.
Invocation ParseCommandLine(const std::vector<std::string>& arguments);

extern const char* const UsageText;

} // namespace trelvani::cli
