// Schedules on Linux: the package's template trelvani-backup@.timer, one instance per schedule, its time
// and command in two drop-ins below the user's unit folder, enabled and started through the user's systemd
// manager on the session bus. The manager is asked before anything is written, so that a manager that
// does not answer leaves the schedules as they were.
#include "platform/NativeSchedules.h"

#include "platform/Reasons.h"
#include "platform/posix/SdBus.h"
#include "platform/posix/SystemdUnits.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvani::platform::native {

namespace {

using posix::BusFailure;
using posix::BusObject;

// A manager that hangs never holds the window or the command line long.
constexpr std::chrono::seconds CallTimeout{10};

// The name and path serve every call in this file that goes to systemd; open() and the property
// reads replace only the interface.
constexpr BusObject Manager{"org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                            "org.freedesktop.systemd1.Manager"};

// What the caller was about to do. It selects the second half of an error sentence, so a new
// public operation needs a value here and a case in Consequence.
enum class Doing { Register, Remove, Read };

// Starts in lower case because Sentence puts it after a semicolon. The switch has no default, so a
// compiler that checks enumerations can point out a case that was forgotten; the empty string
// after it covers only a value outside the enumeration.
std::string Consequence(Doing doing) {
    switch (doing) {
    case Doing::Register:
        return "der Zeitplan wurde nicht eingerichtet.";
    case Doing::Remove:
        return "der Zeitplan wurde nicht entfernt.";
    case Doing::Read:
        return "der Zeitplan kann nicht gelesen werden.";
    }
    return {};
}

// Keeps two situations apart for the user: nobody answered on the bus, or the manager answered
// with an error. Both carry the bus's own message in brackets and then what it meant for the
// schedule.
std::string Sentence(const BusFailure& failure, Doing doing) {
    if (posix::NobodyAnswered(failure))
        return "Der systemd-Benutzerdienst antwortet nicht (" + failure.message + "); " + Consequence(doing);
    return "Der systemd-Benutzerdienst meldet einen Fehler (" + failure.message + "); " + Consequence(doing);
}

// Returns false so that a bool function can report and leave in one statement. The functions that
// return an optional call it for the text alone and then return nullopt. A null why means the
// caller wants no text.
bool Fail(std::string* why, std::string text) {
    if (why)
        *why = std::move(text);
    return false;
}

// An instance whose template is not there, or a unit that is not loaded.
bool NoSuchUnit(const BusFailure& failure) {
    // The last test goes by the wording of the message and catches replies that carry none of the
    // three names. Callers take a match as "nothing there to stop or disable", or on enabling as a
    // missing template, so a name added here changes what counts as success in RemoveSchedule.
    return failure.name == "org.freedesktop.systemd1.NoSuchUnit" ||
           failure.name == "org.freedesktop.DBus.Error.FileNotFound" ||
           failure.name == "System.Error.ENOENT" ||
           failure.message.find("does not exist") != std::string::npos;
}

// One connection to the user's manager and the few calls the schedules need. open() has to succeed
// before the others are used. Each call reports through its result and leaves the cause in
// failure, which the caller turns into a sentence or ignores.
class UserManager {
public:
    bool open(BusFailure& failure) {
        // The time limit is handed over with the connection, so the calls below name none of their
        // own.
        bus_ = posix::OpenUserBus(CallTimeout, failure);
        if (!bus_)
            return false;
        // Asked first: on a bus without a manager this is where the attempt to start one fails.
        return call({Manager.service, Manager.path, "org.freedesktop.DBus.Peer"}, "Ping", {}, failure)
            .has_value();
    }

    // Makes the manager read its unit files again. Drop-ins that were written or deleted count
    // only after this, so it follows each change to the files.
    bool reload(BusFailure& failure) { return call(Manager, "Reload", {}, failure).has_value(); }

    bool enable(const std::string& unit, BusFailure& failure) {
        // Creates the links that start the timer with the user's manager from the next login on.
        // It does not start the timer now; that is left to job().
        return call(
                   Manager, "EnableUnitFiles",
                   [&](sd_bus_message* m) {
                       // An array of strings is appended as its length and then its elements, here
                       // one. A negative result is handed back at once, so that a half-built
                       // message is not continued.
                       const int r = sd_bus_message_append(m, "as", 1, unit.c_str());
                       return r < 0 ? r : sd_bus_message_append(m, "bb", 0, 1); // not runtime, forced
                   },
                   failure)
            .has_value();
    }

    bool disable(const std::string& unit, BusFailure& failure) {
        // The counterpart of enable(): removes the links but does not stop a timer that is
        // running, which is why the callers send StopUnit first.
        return call(
                   Manager, "DisableUnitFiles",
                   [&](sd_bus_message* m) {
                       const int r = sd_bus_message_append(m, "as", 1, unit.c_str());
                       // The flag is "runtime only"; 0 removes the lasting links, the kind that
                       // enable() makes.
                       return r < 0 ? r : sd_bus_message_append(m, "b", 0);
                   },
                   failure)
            .has_value();
    }

    // RestartUnit, StopUnit: the job is queued, not waited for.
    bool job(const char* method, const std::string& unit, BusFailure& failure) {
        // Both methods take a unit name and a mode, so one function serves them. With "replace" a
        // job already queued for the unit gives way to this one instead of making the call fail.
        return call(
                   Manager, method,
                   [&](sd_bus_message* m) { return sd_bus_message_append(m, "ss", unit.c_str(), "replace"); },
                   failure)
            .has_value();
    }

    std::optional<std::string> unitFileState(const std::string& unit, BusFailure& failure) {
        // The answer is a word such as "enabled" or "disabled"; ReadRegistered compares it with
        // the first. A template that is not installed arrives as a failure that NoSuchUnit
        // recognises.
        return text(call(
                        Manager, "GetUnitFileState",
                        [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", unit.c_str()); },
                        failure),
                    "s", failure);
    }

    // The unit's object, loaded when it was not.
    std::optional<std::string> unitPath(const std::string& unit, BusFailure& failure) {
        // A unit's properties are read from an object of its own, whose path the manager assigns.
        // LoadUnit rather than a mere lookup, because a stopped timer need not be in the manager's
        // memory.
        return text(call(
                        Manager, "LoadUnit",
                        [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", unit.c_str()); },
                        failure),
                    "o", failure);
    }

    // Lent for reading properties; the connection still belongs to this object and ends with it.
    sd_bus* bus() const { return bus_.get(); }

private:
    std::optional<posix::Message> call(const BusObject& object, const char* method,
                                       const std::function<int(sd_bus_message*)>& arguments,
                                       BusFailure& failure) {
        return posix::CallMethod(bus_.get(), object, method, arguments, failure);
    }

    // Takes the single string or object path out of a reply. Without a reply it returns nothing
    // and leaves failure as the call set it.
    static std::optional<std::string> text(const std::optional<posix::Message>& reply, const char* type,
                                           BusFailure& failure) {
        if (!reply)
            return std::nullopt;
        const char* value = nullptr;
        if (const int r = sd_bus_message_read(reply->get(), type, &value); r < 0) {
            // The library returns errors as negative errno values, so -r is the errno. The name
            // stays empty; only the text is known.
            failure = {{}, ReasonText({-r, std::generic_category()})};
            return std::nullopt;
        }
        // The pointer read above points into the reply, so the text is copied before the message
        // is released.
        return std::string(value);
    }

    // Empty until open() has succeeded.
    posix::Bus bus_;
};

// Where the user's manager reads the user's own units: $XDG_CONFIG_HOME/systemd/user, else ~/.config/….
std::string UserUnitFolder() {
    // A relative or empty value is passed over, as the XDG rules ask, and the home folder is used
    // instead.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::string(config) + "/systemd/user";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        // The account database stands in when HOME is unset or relative. The entry lies in storage
        // that a later lookup may overwrite; its path is copied into the result below.
        const passwd* user = getpwuid(geteuid());
        home = user ? user->pw_dir : nullptr;
    }
    // An empty result means the folder is unknown. RegisterSchedule refuses then, while removing
    // and reading treat it as "no such schedule".
    return home && home[0] == '/' ? std::string(home) + "/.config/systemd/user" : std::string();
}

// Reads errno as it stands, so it has to be called before anything else can change it. WriteWhole
// restores errno on its way out for this reason.
std::string ErrnoText() {
    return ReasonText({errno, std::generic_category()});
}

bool MakeFolders(const std::string& path) {
    // Makes each folder from the top down. The search starts at 1 to pass over the root's slash:
    // "/a/b" gives "/a", then finds no further slash and takes the whole path as the last part.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // A part that exists is no error, whatever it is; a plain file in the middle makes the
        // next mkdir fail, and one at the end is caught by the check after the loop.
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    // stat follows links, so a link that leads to a folder is accepted.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file the manager reads whole or not at all: written beside its name (a name systemd does not read,
// it wants ".conf") and renamed over it.
bool WriteWhole(const std::string& folder, const std::string& text) {
    if (!MakeFolders(folder))
        return false;
    // In the same folder as the target, because a rename replaces a file in one step only within
    // one file system.
    std::string temporary = folder + "/." + std::string(posix::DropInName) + ".XXXXXX";
    // Fills in the X's in place, so temporary holds the real name for the rename and the unlink
    // below.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // mkostemp creates the file for its owner alone; this sets the usual mode of a configuration
    // file, whatever the umask.
    bool written = fchmod(fd, 0644) == 0;
    for (std::size_t done = 0; written && done < text.size();) {
        // A write may take only part of the text: if 200 of 300 bytes went through, the next round
        // offers the remaining 100 from offset 200. An interrupted call is repeated; any other
        // failure, or a write of 0 bytes, ends the loop.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    // The content has to be on the disk before the name points to it; otherwise a crash could
    // leave an empty file under the final name.
    written = written && fsync(fd) == 0;
    const int error = errno;
    // close comes first in the expression so that the descriptor is released even when writing has
    // failed.
    written = close(fd) == 0 && written;
    if (written && rename(temporary.c_str(), (folder + "/" + std::string(posix::DropInName)).c_str()) == 0)
        return true;
    // If written is still true, the rename failed and errno is its own; otherwise the value saved
    // before close applies. It is put back after unlink, which may set errno itself, because the
    // caller builds its message from it.
    const int failure = written ? errno : error;
    unlink(temporary.c_str());
    errno = failure;
    return false;
}

// The schedule's two drop-ins.
class DropIns {
public:
    DropIns(const std::string& unitFolder, const std::string& instance)
        : timerFolder_(unitFolder + "/" + posix::TimerUnit(instance) + ".d")
        , serviceFolder_(unitFolder + "/" + posix::ServiceUnit(instance) + ".d") {}

    // Compared character by character with the paths the manager reports, so both have to be
    // spelled from the same unit folder.
    std::string timerFile() const { return timerFolder_ + "/" + std::string(posix::DropInName); }
    std::string serviceFile() const { return serviceFolder_ + "/" + std::string(posix::DropInName); }

    // Stops at the first file that fails and leaves the other as it is; clearing up is the
    // caller's part (undo in RegisterSchedule).
    bool write(const std::string& name, const ScheduleAction& action, const ScheduleTime& when,
               std::string* why) {
        // Both texts are built before the first file is touched.
        for (const auto& [folder, text] : {std::pair{serviceFolder_, posix::ServiceDropIn(name, action)},
                                           std::pair{timerFolder_, posix::TimerDropIn(when)}})
            if (!WriteWhole(folder, text))
                return Fail(why, "Die Datei " + folder + "/" + std::string(posix::DropInName) +
                                     " kann nicht geschrieben werden (" + ErrnoText() +
                                     "); der Zeitplan wurde "
                                     "nicht eingerichtet.");
        return true;
    }

    // Both files and their folders when nothing else is in them; what was not there counts as removed.
    bool remove(std::string* why) const {
        // A failure at one folder does not end the loop, so the second file is still tried. With
        // two failures why keeps the later text.
        bool removed = true;
        for (const auto& folder : {timerFolder_, serviceFolder_}) {
            const std::string file = folder + "/" + std::string(posix::DropInName);
            if (unlink(file.c_str()) != 0 && errno != ENOENT) {
                removed =
                    Fail(why, "Die Datei " + file + " kann nicht entfernt werden (" + ErrnoText() + ").");
                continue;
            }
            rmdir(folder.c_str()); // a folder that holds the user's own drop-ins stays
        }
        return removed;
    }

private:
    std::string timerFolder_;
    std::string serviceFolder_;
};

// The file's content; nothing when it is not there or cannot be read.
std::optional<std::string> ReadText(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a named pipe; the check
    // for a regular file then turns it away.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // ok is tested before each read, so nothing is read after a failed check. 0 is the end of the
    // file; an interrupted read is repeated, any other error gives up.
    for (ssize_t n; ok && (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        // A file that reaches 1 MiB (1048576 bytes) is refused, which bounds the memory used.
        ok = text.size() < (1u << 20);
    }
    close(fd);
    // Text read before an error is dropped, so a caller never parses half a file.
    return ok ? std::optional(text) : std::nullopt;
}

// From microseconds since 1970 to local time, with the seconds cut off: 90000000 is 90 seconds,
// "1970-01-01 00:01" in UTC. Empty when the time cannot be converted.
std::string LocalMinute(std::uint64_t microseconds) {
    const std::time_t seconds = static_cast<std::time_t>(microseconds / 1000000);
    std::tm local{};
    char text[32];
    if (!localtime_r(&seconds, &local) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0)
        return {};
    return text;
}

const std::string TemplatesMissing =
    "Die systemd-Units von Trelvani (trelvani-backup@.timer) sind nicht installiert.";

} // namespace

// Checks everything that needs no manager first, then connects, writes, reloads, enables, verifies
// the paths and starts the timer. From the first file on, each failure leaves through undo.
bool RegisterSchedule(const std::string& name, const ScheduleAction& action, const ScheduleTime& when,
                      std::string* why) {
    // The limit applies to the escaped name, which can be four times as long: "ä" is two bytes in
    // UTF-8 and becomes the eight characters \xc3\xa4.
    const std::string instance = posix::EscapeUnitName(name);
    if (instance.size() > posix::MaxInstanceLength)
        return Fail(why, "Der Name ist zu lang für einen systemd-Zeitplan; ein kürzerer Name geht.");
    if (action.program.empty() || action.program.front() != '/')
        return Fail(why, "Das Programm eines Zeitplans braucht einen absoluten Pfad.");
    // Asked before writing, because such a path could be put into the drop-in but not started from
    // there.
    if (!posix::ProgramPathTakes(action.program))
        return Fail(why,
                    "Der Pfad des Programms enthält Anführungszeichen oder einen Rückstrich; systemd startet "
                    "kein Programm unter einem solchen Pfad.");
    const std::string folder = UserUnitFolder();
    if (folder.empty())
        return Fail(why,
                    "Der Ordner der eigenen systemd-Units ist unbekannt (HOME fehlt); der Zeitplan wurde "
                    "nicht eingerichtet.");
    UserManager manager;
    BusFailure failure;
    if (!manager.open(failure))
        return Fail(why, Sentence(failure, Doing::Register));

    const std::string timer = posix::TimerUnit(instance);
    DropIns dropIns(folder, instance);
    // Whatever went wrong after the first file was written: nothing of the schedule stays.
    const auto undo = [&](std::string text) {
        // Errors while undoing go into a failure of their own and remove gets no why, so the user
        // reads the original cause. The reload comes last, when the files are gone, so that the
        // manager forgets them.
        BusFailure ignored;
        manager.job("StopUnit", timer, ignored);
        manager.disable(timer, ignored);
        dropIns.remove(nullptr);
        manager.reload(ignored);
        return Fail(why, std::move(text));
    };
    // write has already put its text into why; undo takes a copy, since it sets the same string
    // again.
    if (!dropIns.write(name, action, when, why))
        return undo(why ? *why : std::string());
    // Before enabling and before the check of the paths below, both of which need the manager to
    // know the new files.
    if (!manager.reload(failure))
        return undo(Sentence(failure, Doing::Register));
    if (!manager.enable(timer, failure))
        return undo(NoSuchUnit(failure) ? TemplatesMissing : Sentence(failure, Doing::Register));
    // A manager that reads its units from elsewhere (another XDG_CONFIG_HOME) would run the package's
    // command.
    for (const auto& [unit, file] : {std::pair{timer, dropIns.timerFile()},
                                     std::pair{posix::ServiceUnit(instance), dropIns.serviceFile()}}) {
        const auto path = manager.unitPath(unit, failure);
        if (!path)
            return undo(Sentence(failure, Doing::Register));
        // The manager's own list of the drop-ins it applies to this unit; the file just written
        // has to be in it.
        const auto read = posix::ListProperty(
            manager.bus(), {Manager.service, path->c_str(), "org.freedesktop.systemd1.Unit"}, "DropInPaths",
            failure);
        if (!read)
            return undo(Sentence(failure, Doing::Register));
        if (std::find(read->begin(), read->end(), file) == read->end())
            return undo("Der systemd-Benutzerdienst liest die Units nicht aus " + folder +
                        "; der Zeitplan wurde nicht eingerichtet.");
    }
    // A changed time counts from now. A schedule at login is not started now: an OnStartupSec= long passed
    // would fire at once; the manager starts it at the next login.
    if (when.kind == ScheduleKind::Logon) {
        // A schedule that had a clock time before may still have its timer running, which would
        // fire at the old time. A unit that is not loaded has nothing to stop.
        if (!manager.job("StopUnit", timer, failure) && !NoSuchUnit(failure))
            return undo(Sentence(failure, Doing::Register));
    } else if (!manager.job("RestartUnit", timer, failure))
        return undo(Sentence(failure, Doing::Register));
    // The start or stop is only queued, so true means that the manager has accepted the schedule.
    return true;
}

// Stops, disables, deletes, reloads, and ends at the first failure. Steps already done count as
// success (NoSuchUnit, a missing file), so a removal that broke off can simply be repeated.
bool RemoveSchedule(const std::string& name, std::string* why) {
    const std::string instance = posix::EscapeUnitName(name);
    const std::string folder = UserUnitFolder();
    if (instance.size() > posix::MaxInstanceLength || folder.empty())
        return true; // such a schedule was never made
    UserManager manager;
    BusFailure failure;
    // Without a manager nothing is touched: the timer would go on running from what it has loaded.
    if (!manager.open(failure))
        return Fail(why, Sentence(failure, Doing::Remove));
    const std::string timer = posix::TimerUnit(instance);
    if (!manager.job("StopUnit", timer, failure) && !NoSuchUnit(failure))
        return Fail(why, Sentence(failure, Doing::Remove));
    if (!manager.disable(timer, failure) && !NoSuchUnit(failure))
        return Fail(why, Sentence(failure, Doing::Remove));
    // Only after the timer is stopped and disabled: without its drop-in the instance would fall
    // back to the package's own time and command.
    if (!DropIns(folder, instance).remove(why))
        return false;
    if (!manager.reload(failure))
        return Fail(why, Sentence(failure, Doing::Remove));
    return true;
}

// Three outcomes: nullopt with a reason when the state cannot be told, an empty RegisteredAction
// when there is no such schedule, and a filled one otherwise.
std::optional<RegisteredAction> ReadRegistered(const std::string& name, std::string* why) {
    const std::string instance = posix::EscapeUnitName(name);
    const std::string folder = UserUnitFolder();
    if (instance.size() > posix::MaxInstanceLength || folder.empty())
        return RegisteredAction{};
    UserManager manager;
    BusFailure failure;
    if (!manager.open(failure)) {
        Fail(why, Sentence(failure, Doing::Read));
        return std::nullopt;
    }
    const std::string timer = posix::TimerUnit(instance);
    const auto state = manager.unitFileState(timer, failure);
    // NoSuchUnit is an answer, not an error: it falls through to the empty result below.
    if (!state && !NoSuchUnit(failure)) {
        Fail(why, Sentence(failure, Doing::Read));
        return std::nullopt;
    }
    const DropIns dropIns(folder, instance);
    const auto timerText = ReadText(dropIns.timerFile());
    const auto serviceText = ReadText(dropIns.serviceFile());
    // Half a schedule counts as none: a timer that is not enabled, or one with either file missing
    // or unreadable.
    if (!state || *state != "enabled" || !timerText || !serviceText)
        return RegisteredAction{};
    RegisteredAction registered;
    const auto when = posix::ParseTimerDropIn(*timerText);
    registered.action = posix::ParseServiceDropIn(*serviceText);
    if (!when || !registered.action) {
        // Names the file that does not parse; when neither does, the timer's.
        Fail(why, "Der Zeitplan wurde außerhalb von Trelvani geändert (" +
                      (when ? dropIns.serviceFile() : dropIns.timerFile()) +
                      "); Trelvani kann ihn nicht lesen.");
        return std::nullopt;
    }
    registered.when = *when;
    // The next run is an extra: if the manager cannot supply it, nextRun stays unset and the
    // schedule is still returned.
    if (const auto path = manager.unitPath(timer, failure)) {
        const auto next = posix::NumberProperty(
            manager.bus(), {Manager.service, path->c_str(), "org.freedesktop.systemd1.Timer"},
            "NextElapseUSecRealtime", failure);
        // 0 and the largest 64-bit number both mean that no clock time is set, as with a timer
        // that counts from login.
        if (next && *next != 0 && *next != UINT64_MAX)
            registered.nextRun = LocalMinute(*next);
    }
    return registered;
}

} // namespace trelvani::platform::native
