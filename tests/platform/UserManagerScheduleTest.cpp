// Schedules against a real systemd user manager (run by user-manager.sh, with the package's template
// units installed in its home): what SetSchedule makes is what the manager runs and what ReadSchedule reads.
#include "platform/Schedules.h"
#include "platform/posix/SdBus.h"
#include "platform/posix/SystemdUnits.h"

#include "tests/support/Files.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>

namespace trelvani::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using posix::BusFailure;
using posix::BusObject;
using test::TempTree;

// The manager's main object on the bus. Unit calls its methods here and reuses the service name
// for the objects of single units.
constexpr BusObject Manager{"org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                            "org.freedesktop.systemd1.Manager"};

// The manager's view of one unit, asked afresh each time.
class Unit {
public:
    // Opens a connection of its own, so the answers come from the manager and not through the
    // schedule code under test. The unit need not exist yet, since only its name is kept.
    explicit Unit(std::string name)
        : name_(std::move(name)) {
        BusFailure failure;
        bus_ = posix::OpenUserBus(10s, failure);
        EXPECT_TRUE(bus_) << failure.message;
    }

    // A failure comes back as a message in parentheses. It cannot equal a state such as "enabled",
    // so the caller's comparison fails and shows the reason.
    std::string fileState() {
        BusFailure failure;
        const auto reply = posix::CallMethod(
            bus_.get(), Manager, "GetUnitFileState",
            [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", name_.c_str()); }, failure);
        // The string read belongs to the reply, which lives until the return value has been copied
        // from it.
        const char* state = nullptr;
        if (!reply || sd_bus_message_read(reply->get(), "s", &state) < 0)
            return "(" + failure.message + ")";
        return state;
    }

    std::string text(const char* interface, const char* property) {
        BusFailure failure;
        return posix::StringProperty(bus_.get(), object(interface), property, failure)
            .value_or("(" + failure.message + ")");
    }

    // A failed read is reported as a test failure and returns 0, which a caller waiting for a
    // nonzero value takes as not there yet.
    std::uint64_t number(const char* interface, const char* property) {
        BusFailure failure;
        const auto value = posix::NumberProperty(bus_.get(), object(interface), property, failure);
        EXPECT_TRUE(value) << property << ": " << failure.message;
        return value.value_or(0);
    }

    // The timer's triggers as the manager parsed them: "BASE RULE" of TimersCalendar (a(sst)), "BASE
    // MICROSECONDS" of TimersMonotonic (a(stt)).
    std::vector<std::string> triggers() {
        std::vector<std::string> found;
        const std::string path = this->path();
        for (const char* property : {"TimersCalendar", "TimersMonotonic"}) {
            sd_bus_error error = SD_BUS_ERROR_NULL;
            sd_bus_message* reply = nullptr;
            // The seventh letter tells the two properties apart, C in TimersCalendar and M in
            // TimersMonotonic. It selects the type string, which must match the property's
            // signature or the call fails.
            const bool calendar = property[6] == 'C';
            if (sd_bus_get_property(bus_.get(), Manager.service, path.c_str(),
                                    "org.freedesktop.systemd1.Timer", property, &error, &reply,
                                    calendar ? "a(sst)" : "a(stt)") >= 0 &&
                sd_bus_message_enter_container(reply, 'a', calendar ? "(sst)" : "(stt)") >= 0) {
                const char *base = nullptr, *rule = nullptr;
                std::uint64_t value = 0, next = 0;
                // The read gives a positive number for each entry, 0 at the end of the array and a
                // negative number on an error, so the loop ends on both. The next elapse must be
                // read to complete the entry but is not used. A login timer's entry becomes
                // "OnStartupUSec 60000000".
                while (calendar ? sd_bus_message_read(reply, "(sst)", &base, &rule, &next) > 0
                                : sd_bus_message_read(reply, "(stt)", &base, &value, &next) > 0)
                    found.push_back(std::string(base) + " " +
                                    (calendar ? std::string(rule) : std::to_string(value)));
            } else
                ADD_FAILURE() << property << ": " << (error.message ? error.message : "");
            // Released by hand on both branches, after the strings were copied: base and rule
            // point into the reply. Both calls accept a reply or an error that was never filled.
            sd_bus_message_unref(reply);
            sd_bus_error_free(&error);
        }
        return found;
    }

    // The manager answers once the start job is queued, not when the program has finished, so
    // callers must wait for the result themselves. The mode "replace" lets the job displace a
    // conflicting one in the queue.
    bool start() {
        BusFailure failure;
        const bool started =
            posix::CallMethod(
                bus_.get(), Manager, "StartUnit",
                [&](sd_bus_message* m) { return sd_bus_message_append(m, "ss", name_.c_str(), "replace"); },
                failure)
                .has_value();
        EXPECT_TRUE(started) << failure.message;
        return started;
    }

private:
    // LoadUnit, unlike GetUnit, also loads a unit the manager does not hold in memory, so an
    // inactive timer can be asked as well. On failure the root path stands in, which keeps the
    // later calls well formed.
    std::string path() {
        BusFailure failure;
        const auto reply = posix::CallMethod(
            bus_.get(), Manager, "LoadUnit",
            [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", name_.c_str()); }, failure);
        const char* path = nullptr;
        EXPECT_TRUE(reply && sd_bus_message_read(reply->get(), "o", &path) >= 0) << failure.message;
        return path ? path : "/";
    }
    BusObject object(const char* interface) {
        // Kept in a member because the returned object only points to the text. The next call
        // replaces it, so an object must be used before another one is made.
        path_ = path();
        return {Manager.service, path_.c_str(), interface};
    }

    std::string name_;
    std::string path_;
    posix::Bus bus_;
};

constexpr const char* UnitInterface = "org.freedesktop.systemd1.Unit";
constexpr const char* TimerInterface = "org.freedesktop.systemd1.Timer";

// The config folder the manager reads by default. It is built from HOME and not from
// XDG_CONFIG_HOME, so it stays the same while a test changes that variable.
fs::path UnitFolder() {
    return fs::path(std::getenv("HOME")) / ".config/systemd/user";
}

// The local time of a realtime stamp in microseconds.
std::tm Local(std::uint64_t microseconds) {
    // The division drops the fraction of a second, so 90500000 gives 90.
    const std::time_t seconds = static_cast<std::time_t>(microseconds / 1000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

class UserManagerSchedule : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so without a session bus no schedule is
    // touched.
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "runs inside user-manager.sh";
    }
    // The configuration's path follows from the name, so the same request can be built again later
    // for comparison. The file itself is not created here. A default time asks for the schedule to
    // be removed.
    ScheduleRequest request(const std::string& name, ScheduleTime when) const {
        return {name, test::Utf8(tree.path("Konfigurationen/" + name + ".ini")), TRELVANI_CLI, when};
    }
    TempTree tree;
};

// Each step replaces the one before without switching the schedule off in between, so what a step
// fails to clear shows up in the next.
TEST_F(UserManagerSchedule, EachKindIsHeldByTheManagerReadBackAndReplacedUntilOff) {
    const std::string name = "Büro Daten-Sicherung";
    const std::string instance = posix::EscapeUnitName(name);
    Unit timer(posix::TimerUnit(instance));
    // A schedule of another name beside it is never touched.
    ASSERT_TRUE(SetSchedule(request("Zweiter", {ScheduleKind::Daily, 3, 0, 0})));

    const struct {
        ScheduleTime when;
        std::string trigger; // as the manager parsed it
    } steps[] = {
        {{ScheduleKind::Daily, 7, 30, 0}, "OnCalendar *-*-* 07:30:00"},
        {{ScheduleKind::Daily, 21, 5, 0}, "OnCalendar *-*-* 21:05:00"},
        {{ScheduleKind::Weekly, 18, 45, 2}, "OnCalendar Wed *-*-* 18:45:00"},
        {{ScheduleKind::Logon, 0, 0, 0}, "OnStartupUSec 60000000"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.trigger);
        std::string why;
        ASSERT_TRUE(SetSchedule(request(name, step.when), &why)) << why;
        EXPECT_EQ(timer.fileState(), "enabled");
        EXPECT_EQ(timer.text(UnitInterface, "LoadState"), "loaded");
        // Compares the whole list: a trigger left from the step before or from the package's
        // template would appear as a second entry.
        EXPECT_EQ(timer.triggers(), std::vector<std::string>{step.trigger});
        const bool calendar = step.when.kind != ScheduleKind::Logon;
        // At login the manager starts it; it does not run now.
        EXPECT_TRUE(test::WaitUntil(
            [&] { return timer.text(UnitInterface, "ActiveState") == (calendar ? "active" : "inactive"); },
            5s))
            << timer.text(UnitInterface, "ActiveState");

        const auto read = ReadSchedule(name, &why);
        ASSERT_TRUE(read) << why;
        EXPECT_EQ(read->when, step.when);
        EXPECT_EQ(read->configFile, request(name, step.when).configFile);
        EXPECT_EQ(read->program, TRELVANI_CLI);
        if (calendar) {
            // The manager gives microseconds since 1970, while the schedule is in local time. Hour
            // and minute are compared as one number, so 07:30 is 450 on both sides.
            const std::uint64_t next = timer.number(TimerInterface, "NextElapseUSecRealtime");
            const std::tm local = Local(next);
            EXPECT_EQ(local.tm_hour * 60 + local.tm_min, step.when.hour * 60 + step.when.minute);
            if (step.when.kind == ScheduleKind::Weekly) {
                // tm_wday counts from Sunday as 0, the schedule from Monday. Wednesday is 3, and
                // (3 + 6) % 7 gives 2; Sunday is 0 and gives 6.
                EXPECT_EQ((local.tm_wday + 6) % 7, step.when.weekday);
            }
            char text[32];
            // ReadSchedule gives the next run in local time down to the minute, so the same stamp
            // is formatted that way here.
            std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
            EXPECT_EQ(read->nextRun, text);
        } else {
            EXPECT_EQ(read->nextRun, "");
        }
    }

    std::string why;
    // A default time is the Off kind: the timer is disabled and stopped, and the drop-in folders
    // go with their files.
    ASSERT_TRUE(SetSchedule(request(name, {}), &why)) << why;
    EXPECT_EQ(timer.fileState(), "disabled");
    EXPECT_TRUE(test::WaitUntil([&] { return timer.text(UnitInterface, "ActiveState") == "inactive"; }, 5s));
    for (const auto& unit : {posix::TimerUnit(instance), posix::ServiceUnit(instance)})
        EXPECT_FALSE(fs::exists(UnitFolder() / (unit + ".d"))) << unit;
    // Reading a schedule that is off succeeds and yields default values, so an empty result here
    // would mean a real failure.
    const auto off = ReadSchedule(name, &why);
    ASSERT_TRUE(off) << why;
    EXPECT_EQ(off->when, ScheduleTime{});
    EXPECT_EQ(off->program, "");
    ASSERT_TRUE(SetSchedule(request(name, {}), &why)) << "nothing to remove is no failure: " << why;

    EXPECT_EQ(ReadSchedule("Zweiter")->when, (ScheduleTime{ScheduleKind::Daily, 3, 0, 0}));
    // Unlike the temporary tree, the manager's units outlast the test, so the second schedule is
    // removed by hand.
    EXPECT_TRUE(SetSchedule(request("Zweiter", {})));
}

TEST_F(UserManagerSchedule, TheManagerRunsTheBuiltProgramOnTheConfiguration) {
    // Two files, one of them in a folder with an umlaut, show later that the program really copied
    // and did not merely exit without an error.
    tree.file("Quelle/brief.txt", "Hallo");
    tree.file("Quelle/Ärger/b.doc", "Bericht");
    tree.folder("Ziel");
    // Both paths of the command hold what systemd would otherwise expand, split or unquote.
    const fs::path program = tree.path("Programme 100% $HOME; Über/trelvani-cli");
    fs::create_directories(program.parent_path());
    fs::copy_file(TRELVANI_CLI, program);
    const fs::path config = tree.file("Konfigurationen %i $$ \\ \"A\"/Büro \'B\'.ini",
                                      "[Konfiguration]\nQuelle=" + test::Utf8(tree.path("Quelle")) +
                                          "\nZiel=" + test::Utf8(tree.path("Ziel")) + "\n");
    const std::string name = "Büro 100%";
    std::string why;
    ASSERT_TRUE(
        SetSchedule({name, test::Utf8(config), test::Utf8(program), {ScheduleKind::Daily, 4, 0, 0}}, &why))
        << why;
    // Checks the reading side on the hostile path before the manager runs anything, so a fault in
    // quoting shows here first.
    EXPECT_EQ(ReadSchedule(name)->configFile, test::Utf8(config));

    // As the timer would.
    Unit service(posix::ServiceUnit(posix::EscapeUnitName(name)));
    ASSERT_TRUE(service.start());
    // Starting only queues the job. The exit stamp is 0 until the main process has ended, so a
    // nonzero value means the result can be read.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            return service.number("org.freedesktop.systemd1.Service", "ExecMainExitTimestampMonotonic") != 0;
        },
        60s));
    // "success" only for exit status 0 (the report held no error line).
    EXPECT_EQ(service.text("org.freedesktop.systemd1.Service", "Result"), "success");
    // The copy keeps the source's full path below the target. Dropping the leading slash allows
    // the two to be joined: /tmp/x/Quelle/brief.txt ends up at Ziel/tmp/x/Quelle/brief.txt.
    const auto mirrored = [&](const std::string& relative) {
        return tree.path("Ziel/" + test::Utf8(tree.path(relative)).substr(1));
    };
    EXPECT_EQ(test::ReadFile(mirrored("Quelle/brief.txt")), "Hallo");
    EXPECT_EQ(test::ReadFile(mirrored("Quelle/Ärger/b.doc")), "Bericht");
    // The name alone is enough to remove a schedule; program and configuration may be empty.
    EXPECT_TRUE(SetSchedule({name, {}, {}, {}}));
}

// The templates missing, and a manager that reads its units elsewhere than this process writes them (another
// XDG_CONFIG_HOME): the schedule is refused and nothing of it stays.
TEST_F(UserManagerSchedule, WhatTheManagerCannotRunLeavesNothing) {
    const fs::path home = std::getenv("HOME");
    // Both folders lie in the same home, so moving the templates away and back is a plain rename.
    const fs::path templates = home / ".local/share/systemd/user", aside = home / "aside";
    const fs::path elsewhere = tree.folder("anderswo");
    // Each case breaks the setup in before and restores it in after. The unit folder is the one
    // SetSchedule would write to in that case, so leftovers are looked for in the right place.
    const struct {
        std::string what;
        std::function<void()> before, after;
        fs::path unitFolder;
        std::string why;
    } cases[] = {
        {"no templates", [&] { fs::rename(templates, aside); }, [&] { fs::rename(aside, templates); },
         UnitFolder(), "Die systemd-Units von Trelvani (trelvani-backup@.timer) sind nicht installiert."},
        {"another config folder", [&] { setenv("XDG_CONFIG_HOME", elsewhere.c_str(), 1); },
         [] { unsetenv("XDG_CONFIG_HOME"); }, elsewhere / "systemd/user",
         "Der systemd-Benutzerdienst liest die Units nicht aus " + test::Utf8(elsewhere) +
             "/systemd/user; der Zeitplan wurde nicht eingerichtet."},
    };
    const std::string name = "Ohne Vorlage";
    const std::string instance = posix::EscapeUnitName(name);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        c.before();
        const bool set = SetSchedule(request(name, {ScheduleKind::Daily, 9, 0, 0}), &why);
        // Runs ahead of the checks, so a failing one cannot leave the templates moved or the
        // variable set for later cases. The checks below then ask the manager under normal
        // conditions.
        c.after();
        EXPECT_FALSE(set);
        EXPECT_EQ(why, c.why);
        for (const auto& unit : {posix::TimerUnit(instance), posix::ServiceUnit(instance)})
            EXPECT_FALSE(fs::exists(c.unitFolder / (unit + ".d"))) << unit;
        // Enabling a timer puts a link into this folder, and a refused schedule must not leave one
        // behind.
        EXPECT_FALSE(fs::exists(UnitFolder() / "timers.target.wants" / posix::TimerUnit(instance)));
        // With the templates back in place the manager knows the instance again and reports it as
        // disabled, not as missing.
        EXPECT_EQ(Unit(posix::TimerUnit(instance)).fileState(), "disabled");
        EXPECT_EQ(ReadSchedule(name)->when.kind, ScheduleKind::Off);
    }
}

} // namespace
} // namespace trelvani::platform
