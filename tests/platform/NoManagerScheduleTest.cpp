// Schedules where no user manager answers: a session bus without one (run inside dbus-run-session, whose
// bus can only try to start systemd1, which fails) and no bus at all. Nothing is written, nothing removed.
#include "platform/Schedules.h"
#include "platform/posix/SystemdUnits.h"

#include "tests/support/Files.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>

namespace trelvani::platform {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

// Sets the variable for the scope; nothing: unset.
class Variable {
public:
    // The old value is copied into a string before the variable changes, because setenv and
    // unsetenv may invalidate the pointer that getenv returned.
    Variable(const char* name, std::optional<std::string> value)
        : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    // A variable that was unset before is unset again, not left as an empty string.
    ~Variable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
    // A copy would put the old value back a second time, possibly over a newer one.
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

// The consequence goes into the pattern unescaped, so it must hold no regex metacharacters. The
// brackets need at least one character: a sentence without a cause does not match.
std::regex Unanswered(const std::string& consequence) {
    return std::regex("^Der systemd-Benutzerdienst antwortet nicht \\(.+\\); der Zeitplan " + consequence +
                      "\\.$");
}

TEST(NoManagerSchedule, NothingIsWrittenOrRemovedWhenNoManagerAnswers) {
    const char* sessionBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!sessionBus)
        GTEST_SKIP() << "runs inside dbus-run-session";
    TempTree tree;
    const fs::path emptyRuntime = tree.folder("runtime");
    // The table copies the session bus address into a string here, before the loop changes the
    // variable that sessionBus points into.
    const struct {
        std::string what;
        std::optional<std::string> address;
        std::string reason; // part of what the sentence's brackets hold
    } cases[] = {
        {"a session bus without a manager", sessionBus, "org.freedesktop.systemd1"},
        {"an address where no bus is", "unix:path=" + test::Utf8(emptyRuntime / "bus"),
         "kein Sitzungsbus: Datei oder Ordner nicht gefunden"},
        {"no address and no bus in XDG_RUNTIME_DIR", std::nullopt,
         "kein Sitzungsbus: Datei oder Ordner nicht gefunden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own home, since the drop-in written further down would otherwise fail
        // the next case's check that no .config exists.
        const fs::path home = tree.folder(c.what);
        // These last for one round of the loop, so the next case starts from the original
        // environment. XDG_CONFIG_HOME is unset so that the configuration folder is .config below
        // the case's HOME, where the checks look.
        Variable address("DBUS_SESSION_BUS_ADDRESS", c.address),
            runtime("XDG_RUNTIME_DIR", test::Utf8(emptyRuntime)), homeVariable("HOME", test::Utf8(home)),
            config("XDG_CONFIG_HOME", std::nullopt);
        const ScheduleRequest request{
            "Büro Daten", test::Utf8(home / "Büro Daten.ini"), TRELVANI_CLI, {ScheduleKind::Daily, 7, 30, 0}};

        std::string why;
        EXPECT_FALSE(SetSchedule(request, &why));
        EXPECT_TRUE(std::regex_match(why, Unanswered("wurde nicht eingerichtet"))) << why;
        // The pattern accepts any text in the brackets; this ties the sentence to the cause of
        // this case.
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_FALSE(fs::exists(home / ".config")) << "no drop-in, no folder made";

        why.clear();
        EXPECT_FALSE(ReadSchedule(request.name, &why));
        EXPECT_TRUE(std::regex_match(why, Unanswered("kann nicht gelesen werden"))) << why;

        // A schedule made while a manager answered stays as it is: the manager still runs it.
        const fs::path dropIn = home / ".config/systemd/user" /
                                (posix::TimerUnit(posix::EscapeUnitName(request.name)) + ".d") /
                                std::string(posix::DropInName);
        // This must come after the check that no .config exists. The stream below makes no folders
        // itself.
        fs::create_directories(dropIn.parent_path());
        const std::string text = posix::TimerDropIn(request.when);
        // The temporary stream is closed at the end of the statement, so the whole text is in the
        // file before SetSchedule runs.
        std::ofstream(dropIn) << text;
        why.clear();
        // A request with nothing but a name asks for removal, hence the other consequence in the
        // sentence.
        EXPECT_FALSE(SetSchedule({request.name, {}, {}, {}}, &why));
        EXPECT_TRUE(std::regex_match(why, Unanswered("wurde nicht entfernt"))) << why;
        EXPECT_EQ(test::ReadFile(dropIn), text);
    }
}

// What systemd would refuse is refused before the manager is asked or a file is written.
TEST(NoManagerSchedule, WhatSystemdWouldRefuseIsRefusedFirst) {
    TempTree tree;
    Variable home("HOME", test::Utf8(tree.root())), config("XDG_CONFIG_HOME", std::nullopt);
    const std::string quotes =
        "Der Pfad des Programms enthält Anführungszeichen oder einen Rückstrich; systemd "
        "startet kein Programm unter einem solchen Pfad.";
    std::string umlauts;
    // Each ü is two bytes in UTF-8 and each byte is escaped as four characters, such as \xc3: 64 *
    // 2 * 4 = 512, beyond the 255 that systemd allows for a unit name.
    for (int i = 0; i < 64; ++i)
        umlauts += "ü"; // 64 characters, 512 once escaped
    // Each case breaks one rule and keeps the others, so its sentence can only come from that
    // rule.
    const struct {
        std::string name, program, why;
    } cases[] = {
        {"Büro", "/opt/\"Neu\"/trelvani-cli", quotes},
        {"Büro", "/opt/a\\b/trelvani-cli", quotes},
        {"Büro", "/opt/it's/trelvani-cli", quotes},
        {"Büro", "trelvani-cli", "Das Programm eines Zeitplans braucht einen absoluten Pfad."},
        {umlauts, "/usr/bin/trelvani-cli",
         "Der Name ist zu lang für einen systemd-Zeitplan; ein kürzerer Name geht."},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(SetSchedule({c.name, "/tmp/Büro.ini", c.program, {ScheduleKind::Daily, 7, 0, 0}}, &why));
        // Compared whole: a sentence about a manager that does not answer would show that the
        // manager was asked first.
        EXPECT_EQ(why, c.why) << c.program;
    }
    // All cases share this home, so one look after the loop covers them all.
    EXPECT_FALSE(fs::exists(tree.path(".config")));
}

} // namespace
} // namespace trelvani::platform
