// libFuzzer target: the command line of trelvani-cli. The bytes are the arguments, split at zero bytes
// (an argument cannot hold one). Any arguments give an invocation or a usage error, nothing else; what
// the invocation holds is what the arguments said, and written out again it reads back the same.
#include "cli/CommandLine.h"
#include "common/RunSettings.h"
#include "common/ScheduleText.h"
#include "engine/Versions.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace trelvani::cli;

namespace {

// Turns fuzz bytes into arguments, parses them and aborts when the resulting invocation breaks a
// rule. A usage error with a text ends the input quietly. An accepted invocation is checked field
// by field against the arguments, then Written spells it out in two ways and Same compares each
// second parse with the first. A new field of Invocation therefore has to be added to both Same
// and Written, or its loss goes unnoticed or a correct parse aborts.
bool Same(const Invocation& a, const Invocation& b) {
    return a.command == b.command && a.configFile == b.configFile && a.source == b.source &&
           a.dest == b.dest && a.filter == b.filter && a.mode == b.mode && a.verify == b.verify &&
           a.exclude == b.exclude && a.quiet == b.quiet && a.share == b.share && a.shareUser == b.shareUser &&
           a.files == b.files && a.only == b.only && a.to == b.to && a.test == b.test &&
           a.keepVersions == b.keepVersions && a.versionDays == b.versionDays && a.version == b.version &&
           a.scheduleName == b.scheduleName && a.scheduleTime == b.scheduleTime;
}

// The switch has no default, so a value outside the listed commands falls through to the abort.
const char* Name(Command command) {
    switch (command) {
    case Command::Test:
        return "test";
    case Command::Copy:
        return "copy";
    case Command::Restore:
        return "restore";
    case Command::Recover:
        return "recover";
    case Command::Checksum:
        return "checksum";
    case Command::Schedule:
        return "schedule";
    case Command::Help:
        return "--help";
    }
    std::abort();
}

// The invocation as arguments; inlined puts values behind "=", else in the next argument.
std::vector<std::string> Written(const Invocation& inv, bool inlined) {
    std::vector<std::string> out{Name(inv.command)};
    // Files are written bare and alone, since for this command everything after the first argument
    // is a file.
    if (inv.command == Command::Checksum) {
        out.insert(out.end(), inv.files.begin(), inv.files.end());
        return out;
    }
    if (inv.command == Command::Schedule) {
        out.push_back(inv.scheduleName);
        if (inv.scheduleTime) {
            const std::string words = trelvani::common::ScheduleWords(*inv.scheduleTime);
            // Each word of the time becomes an argument of its own. A search that finds no space
            // is clamped to the length, so "a b" gives 0 to 1, then 2 to 3, and start 4 ends the
            // loop.
            for (std::size_t start = 0; start <= words.size();) {
                const std::size_t end = std::min(words.find(' ', start), words.size());
                out.push_back(words.substr(start, end - start));
                start = end + 1;
            }
        }
        // Two steps for one option: the name, or name and value joined, goes first, and the
        // separate value follows only when not inlined.
        if (inv.configFile)
            out.push_back(inlined ? "--config=" + *inv.configFile : "--config");
        if (inv.configFile && !inlined)
            out.push_back(*inv.configFile);
        return out;
    }
    // An unset option writes nothing, so it stays distinct from one set to an empty text, which is
    // written as "--to=" or as an empty argument.
    const auto value = [&](const char* option, const std::optional<std::string>& v) {
        if (!v)
            return;
        if (inlined) {
            out.push_back(std::string(option) + "=" + *v);
        } else {
            out.push_back(option);
            out.push_back(*v);
        }
    };
    value("--config", inv.configFile);
    value("--source", inv.source);
    value("--dest", inv.dest);
    value("--filter", inv.filter);
    value("--share", inv.share);
    value("--share-user", inv.shareUser);
    if (inv.mode)
        value("--mode", std::to_string(*inv.mode));
    // Three states: unset writes neither flag, so an explicit "--no-verify" is not confused with
    // silence.
    if (inv.verify)
        out.push_back(*inv.verify ? "--verify" : "--no-verify");
    if (inv.exclude)
        out.push_back(*inv.exclude ? "--exclude" : "--no-exclude");
    if (inv.quiet)
        out.push_back("--quiet");
    // The option is repeated for each path, in order, because Same compares the whole list.
    for (const std::string& path : inv.only)
        value("--only", path);
    value("--to", inv.to);
    if (inv.test)
        out.push_back("--test");
    if (inv.keepVersions) {
        // Reading versionDays relies on the check in the fuzz target, made before Written is
        // called, that days are present exactly when versions are kept.
        if (*inv.keepVersions)
            value("--versions", std::to_string(*inv.versionDays));
        else
            out.push_back("--no-versions");
    }
    value("--version", inv.version);
    return out;
}

// Tells whether a value was really given: as a whole argument, or behind the first "=" of one that
// starts with "--". For "--to=a=b" that is "a=b".
bool Among(const std::vector<std::string>& arguments, std::string_view value) {
    for (const auto& a : arguments)
        if (a == value || (a.starts_with("--") && a.find('=') != std::string::npos &&
                           std::string_view(a).substr(a.find('=') + 1) == value))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments;
    // The bound is inclusive, so a zero byte at the end yields a last, empty argument; "copy", a
    // zero byte and "--test" give two.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        arguments.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    // The loop makes one empty argument even from no bytes; clearing it lets the parser also see
    // an empty list.
    if (size == 0)
        arguments.clear();

    Invocation inv;
    try {
        inv = ParseCommandLine(arguments);
    } catch (const UsageError& e) {
        if (std::string_view(e.what()).empty())
            std::abort();
        return 0;
    }
    // Anything else thrown is a fault: libFuzzer reports it.

    if (arguments.empty())
        std::abort();
    // Help ends here, before the round trip; only the first argument decides it.
    if (inv.command == Command::Help) {
        if (arguments[0] != "--help" && arguments[0] != "-h" && arguments[0] != "help")
            std::abort();
        return 0;
    }
    if (inv.command == Command::Checksum) {
        // At least one file, and exactly the arguments after the command, in the same order.
        if (inv.files.empty() ||
            inv.files != std::vector<std::string>(arguments.begin() + 1, arguments.end()))
            std::abort();
    } else if (!inv.files.empty()) {
        std::abort();
    }
    if (inv.mode && (*inv.mode < 0 || *inv.mode > 2))
        std::abort();
    // A schedule's name is one it can carry, its time one the scheduler can keep; nothing else is taken.
    if (inv.command == Command::Schedule) {
        // ScheduleNameProblem returns an empty text when the name is fine.
        if (!trelvani::platform::ScheduleNameProblem(inv.scheduleName).empty() ||
            !Among(arguments, inv.scheduleName))
            std::abort();
        if (inv.scheduleTime &&
            (inv.scheduleTime->hour < 0 || inv.scheduleTime->hour > 23 || inv.scheduleTime->minute < 0 ||
             inv.scheduleTime->minute > 59 || inv.scheduleTime->weekday < 0 || inv.scheduleTime->weekday > 6))
            std::abort();
        // configFile is left out of this list because a schedule may carry one.
        if (inv.source || inv.dest || inv.filter || inv.mode || inv.quiet || inv.share || inv.keepVersions)
            std::abort();
    } else if (!inv.scheduleName.empty() || inv.scheduleTime) {
        std::abort();
    }
    // The list holds pointers to the optionals, so *v asks whether a value is set and **v is the
    // text, which must come from the arguments unchanged.
    for (const auto* v :
         {&inv.configFile, &inv.source, &inv.dest, &inv.filter, &inv.to, &inv.share, &inv.shareUser})
        if (*v && !Among(arguments, **v))
            std::abort();
    for (const std::string& path : inv.only)
        if (!Among(arguments, path))
            std::abort();
    // Versions kept for days in range, or none at all; a version named as a run's start.
    if (inv.keepVersions.has_value() && *inv.keepVersions != inv.versionDays.has_value())
        std::abort();
    // Both ends are allowed: 1 and MaxVersionDays themselves pass.
    if (inv.versionDays && (*inv.versionDays < 1 || *inv.versionDays > trelvani::common::MaxVersionDays))
        std::abort();
    if (inv.version && (!Among(arguments, *inv.version) || !trelvani::engine::StampSeconds(*inv.version)))
        std::abort();
    // Each kind of run takes only its own options.
    const bool recover = inv.command == Command::Recover;
    // Source, dest, mode and the config file are in neither list, as this check leaves them open
    // to both kinds.
    if (recover ? (inv.filter || inv.exclude || inv.share || inv.shareUser || inv.keepVersions)
                : (!inv.only.empty() || inv.to || inv.test || inv.version))
        std::abort();

    // Both spellings must read back alike: mode 1 goes out as "--mode" and "1" first, then as
    // "--mode=1".
    for (const bool inlined : {false, true}) {
        Invocation again;
        try {
            again = ParseCommandLine(Written(inv, inlined));
        } catch (const UsageError&) {
            // A usage error was fine for the raw input, but not for arguments written from an
            // accepted invocation.
            std::abort();
        }
        // This also catches a field that Written skips for a command, such as verify on a
        // schedule, if the first parse set it.
        if (!Same(again, inv))
            std::abort();
    }
    return 0;
}
