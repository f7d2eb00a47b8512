// The schedule's unit texts without a manager: instance names as systemd-escape makes them, commands that
// systemd reads back word for word, calendars for each kind, and the drop-ins as systemd-analyze verify
// reads them over the package's template units.
#include "platform/posix/SystemdUnits.h"

#include "tests/support/Files.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace trelvani::platform::posix {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

// Single quotes keep the shell from expanding anything inside. A single quote in the text closes
// the string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The status is the raw wait status from pclose, not an exit code: 0 means the command exited with
// 0, and -1 stays when popen could not start it.
struct Ran {
    int status = -1;
    std::string output;
};

// A shell command's status and what it wrote to both streams.
Ran RunShell(const std::string& command) {
    Ran ran;
    // The redirection is appended as text, so in a compound line it would cover the last command
    // only. Callers pass one simple command each.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return ran;
    char buffer[4096];
    // Reads to the end of the stream before pclose, so the command can write more than one buffer
    // without stalling on a full pipe.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        ran.output.append(buffer, n);
    ran.status = pclose(pipe);
    return ran;
}

// The expected names are written out byte by byte, so the test holds without systemd too. A slash
// turns into a dash, which is why a real dash must become \x2d, and ä gives two escapes because it
// is two bytes in UTF-8. A dot is escaped only at the start of the name.
TEST(SystemdUnits, InstanceNamesAreEscapedAsSystemdEscapeDoes) {
    const struct {
        std::string name, instance;
    } cases[] = {
        {"Täglich", "T\\xc3\\xa4glich"},
        {"Büro Daten", "B\\xc3\\xbcro\\x20Daten"},
        {"Foto-Archiv", "Foto\\x2dArchiv"},
        {".versteckt.ini", "\\x2eversteckt.ini"},
        {"a/b", "a-b"},
        {"x.y:z_1", "x.y:z_1"},
        {"100% $HOME;\"'", "100\\x25\\x20\\x24HOME\\x3b\\x22\\x27"},
    };
    const bool tool = RunShell("command -v systemd-escape >/dev/null").status == 0;
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeUnitName(c.name), c.instance) << c.name;
        if (tool) {
            // The double dash ends the options, so a name starting with a dash would still be
            // taken as a name.
            const Ran escaped = RunShell("systemd-escape -- " + ShellQuoted(c.name));
            EXPECT_EQ(escaped.output, c.instance + "\n") << "systemd-escape disagrees on " << c.name;
        }
    }
    // Both functions take an instance that is already escaped and must not escape it again: the
    // backslash of \x20 stays single.
    EXPECT_EQ(TimerUnit("a\\x20b"), "trelvani-backup@a\\x20b.timer");
    EXPECT_EQ(ServiceUnit("a\\x20b"), "trelvani-backup@a\\x20b.service");
}

// Words that systemd would change if they were written bare: % starts a specifier, $ a variable, a
// lone semicolon separates commands, and spaces split words. The backslash at the end of the
// Windows path would swallow a closing quote if it were not escaped.
const std::vector<std::string> HostileWords = {
    "/home/anna/Eigene Dateien/trelvani-cli",
    "C:\\Pfad\\mit\\Rückstrichen\\",
    "\"zitiert\" und 'einfach'",
    "100% %h %i %%",
    "$HOME ${USER} $$",
    "a;b ; c",
    ";",
    "Ärger/Übermut/straße",
    "",
    " führend und folgend ",
};

// Writes a command and parses it again, first as a bare line and then inside a whole service
// drop-in. Comparing with the original words catches an escape that is missing on one side or
// applied twice.
TEST(SystemdUnits, CommandsComeBackAsTheyWentIn) {
    // systemd takes no quote or backslash in a program's path; everything else goes.
    const std::vector<std::string> programs = {"/usr/bin/trelvani-cli",
                                               "/home/anna/Eigene Dateien/100% $HOME;ä/trelvani-cli",
                                               "/opt/%h %i %%/$$/a;b/trelvani-cli"};
    for (const auto& program : programs) {
        EXPECT_TRUE(ProgramPathTakes(program)) << program;
        const native::ScheduleAction action{program, HostileWords};
        const auto back = ParseExecLine(ExecLine(action));
        // Stops the test here, since the lines below dereference the result.
        ASSERT_TRUE(back) << ExecLine(action);
        EXPECT_EQ(back->program, program);
        EXPECT_EQ(back->arguments, HostileWords);
        // The schedule's name holds a percent sign as well, so the text written around the command
        // must not disturb reading it back.
        const auto fromDropIn = ParseServiceDropIn(ServiceDropIn("Büro 100%", action));
        ASSERT_TRUE(fromDropIn);
        EXPECT_EQ(fromDropIn->program, program);
        EXPECT_EQ(fromDropIn->arguments, HostileWords);
    }
    for (const std::string_view refused :
         {"/opt/\"Neu\"/trelvani-cli", "/opt/it's/trelvani-cli", "/opt/a\\b/cli", "/opt/\t/cli", ""})
        EXPECT_FALSE(ProgramPathTakes(refused)) << refused;

    // What the writer never writes is not read as a command.
    for (const std::string_view foreign :
         {"", "/usr/bin/trelvani-cli copy", "\"/a", "\"/a\"\"b\"", "\"/a\"  \"b\"", "\"/a\" \"\\n\"",
          "\"/a\" \"50%\"", "\"/a\" \"$HOME\"", "\"/a%h\"", "\"/a\" b", "\"/a\" "})
        EXPECT_EQ(ParseExecLine(foreign), std::nullopt) << foreign;
}

// Weekdays count from Monday as 0, so 2 is written as Wed and 6 as Sun. Hours and minutes are
// padded to two digits: 7 and 5 give 07:05:00.
TEST(SystemdUnits, EachKindHasItsCalendarAndIsReadBack) {
    const struct {
        ScheduleTime when;
        std::string line;
    } cases[] = {
        {{ScheduleKind::Daily, 7, 5, 0}, "OnCalendar=*-*-* 07:05:00"},
        {{ScheduleKind::Daily, 0, 0, 0}, "OnCalendar=*-*-* 00:00:00"},
        {{ScheduleKind::Daily, 23, 59, 0}, "OnCalendar=*-*-* 23:59:00"},
        {{ScheduleKind::Weekly, 18, 30, 0}, "OnCalendar=Mon *-*-* 18:30:00"},
        {{ScheduleKind::Weekly, 6, 0, 2}, "OnCalendar=Wed *-*-* 06:00:00"},
        {{ScheduleKind::Weekly, 12, 1, 6}, "OnCalendar=Sun *-*-* 12:01:00"},
        {{ScheduleKind::Logon, 0, 0, 0}, "OnStartupSec=1min"},
    };
    for (const auto& c : cases) {
        const std::string text = TimerDropIn(c.when);
        // The line breaks on both sides make this match a whole line. systemd adds each OnCalendar
        // to those already set, and an empty assignment clears the list, so without it the
        // template's trigger would fire beside the new one.
        EXPECT_NE(text.find("\n" + c.line + "\n"), std::string::npos) << text;
        // The package's daily and its random delay do not stay.
        EXPECT_NE(text.find("\nOnCalendar=\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nRandomizedDelaySec=0\n"), std::string::npos) << text;
        // The reader has to pass over the empty assignment and still find exactly one trigger.
        EXPECT_EQ(ParseTimerDropIn(text), c.when) << text;
    }
    // Refused are a text without a trigger, the daily shorthand, a one-digit hour, hour 24, an
    // unknown day, and two triggers, whether of the same kind or mixed.
    for (const std::string_view foreign :
         {"[Timer]\n", "OnCalendar=daily\n", "OnCalendar=*-*-* 7:05:00\n", "OnCalendar=*-*-* 24:00:00\n",
          "OnCalendar=Xyz *-*-* 07:05:00\n", "OnCalendar=*-*-* 07:05:00\nOnCalendar=*-*-* 08:05:00\n",
          "OnCalendar=*-*-* 07:05:00\nOnStartupSec=1min\n"})
        EXPECT_EQ(ParseTimerDropIn(foreign), std::nullopt) << foreign;
}

// The stream is a temporary, so the file is flushed and closed when the statement ends, before
// systemd-analyze reads it.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// systemd-analyze verify reads an instance's drop-ins from the unit path, of which the user's config folder
// ($XDG_CONFIG_HOME/systemd/user) is part: the drop-ins go where RegisterSchedule puts them, the templates
// beside the units named on the command line.
TEST(SystemdUnits, SystemdVerifiesTheDropInsOverThePackagesTemplates) {
    if (RunShell("command -v systemd-analyze >/dev/null").status != 0)
        GTEST_SKIP() << "systemd-analyze is missing";
    TempTree tree;
    const fs::path units = tree.folder("units"), config = tree.folder("home/.config"),
                   runtime = tree.folder("runtime");
    // The XDG rules want a runtime folder that only its owner can enter.
    fs::permissions(runtime, fs::perms::owner_all);
    // verify also looks up man pages that units name under Documentation=. MANPATH below points to
    // this folder, so the lookup does not depend on an installed package.
    WriteFile(tree.path("man/man1/trelvani-cli.1"), test::ReadFile(TRELVANI_PACKAGING "/trelvani-cli.1"));
    for (const std::string unit : {"trelvani-backup@.service", "trelvani-backup@.timer"}) {
        std::string text = test::ReadFile(TRELVANI_PACKAGING "/systemd/" + unit);
        const std::string from = "ExecStart=/usr/bin/trelvani-cli ";
        // The templates name the installed program, which need not exist on the build machine, so
        // the built one takes its place. A text without that line is written unchanged.
        if (const auto at = text.find(from); at != std::string::npos)
            text.replace(at, from.size(), std::string("ExecStart=") + TRELVANI_CLI + " ");
        WriteFile(units / unit, text);
    }
    // verify checks that the command is there and may be run: the program sits at a hostile path.
    const fs::path program = tree.path("Programme Neu 100% $HOME; Über/trelvani-cli");
    fs::create_directories(program.parent_path());
    fs::copy_file(TRELVANI_CLI, program);
    const native::ScheduleAction action{
        test::Utf8(program),
        {"copy", "--config", test::Utf8(tree.path("Büro \"A\" \\ %i $$.ini")), "--quiet"}};

    // The variables are set through env for this one command, so the test's own environment and
    // the user's real configuration stay out of it.
    const auto verify = [&](const std::vector<fs::path>& named) {
        std::string command = "env HOME=" + ShellQuoted(tree.path("home")) +
                              " XDG_CONFIG_HOME=" + ShellQuoted(config) +
                              " MANPATH=" + ShellQuoted(tree.path("man")) +
                              " XDG_RUNTIME_DIR=" + ShellQuoted(runtime) + " systemd-analyze verify --user";
        for (const auto& unit : named)
            command += " " + ShellQuoted(unit);
        return RunShell(command);
    };

    const std::string name = "Wöchentlich Büro-Daten 100%";
    const std::string instance = EscapeUnitName(name);
    for (const ScheduleTime& when :
         {ScheduleTime{ScheduleKind::Daily, 7, 30, 0}, ScheduleTime{ScheduleKind::Weekly, 18, 5, 4},
          ScheduleTime{ScheduleKind::Logon, 0, 0, 0}}) {
        const fs::path user = config / "systemd/user";
        WriteFile(user / (TimerUnit(instance) + ".d") / std::string(DropInName), TimerDropIn(when));
        WriteFile(user / (ServiceUnit(instance) + ".d") / std::string(DropInName),
                  ServiceDropIn(name, action));
        // No file of the instance's own name is written to this folder. systemd finds the template
        // there and lays the drop-ins from the config folder over it.
        const Ran verified = verify({units / TimerUnit(instance), units / ServiceUnit(instance)});
        EXPECT_EQ(verified.status, 0) << verified.output;
        // A warning counts as a failure too.
        EXPECT_EQ(verified.output, "") << TimerDropIn(when);
    }

    // The check can fail: a command systemd cannot find is reported.
    fs::remove(program);
    // The template's own program still exists, so this report also shows that the drop-in's
    // command has replaced the template's.
    const Ran missing = verify({units / ServiceUnit(instance)});
    EXPECT_NE(missing.output.find("is not executable"), std::string::npos) << missing.output;
}

} // namespace
} // namespace trelvani::platform::posix
