// trelvani-cli schedule, and what every copy for a configuration leaves for its schedule.
#include "cli/CliParts.h"
#include "cli/CliRun.h"
#include "common/ConfigFile.h"
#include "common/ScheduleRecords.h"
#include "common/ScheduleSetting.h"
#include "common/ScheduleText.h"
#include "engine/RunOutcome.h"
#include "platform/DesktopNotice.h"
#include "platform/LocalTime.h"
#include "platform/ProgramFile.h"
#include "platform/Reasons.h"

#include <chrono>
#include <cstdio>
#include <ostream>

namespace trelvani::cli {

namespace {

// Local wall-clock time as text, which RecordCopyEnd sets as a run's end. Empty when no calendar
// time can be had, so a record may lack it.
std::string LocalNow() {
    const auto now = platform::LocalCalendar(std::chrono::system_clock::now());
    if (!now)
        return {};
    char text[80];
    // tm_year counts from 1900 and tm_mon from 0: 127 and 0 come out as 2027-01.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", now->tm_year + 1900, now->tm_mon + 1,
                  now->tm_mday, now->tm_hour, now->tm_min, now->tm_sec);
    return text;
}

std::string RecordFolder() {
    return common::ScheduleRecordFolder(WindowLocations());
}

// Asks the system's scheduler what is registered; our own records add just the last run. No answer
// is status 6, while a schedule that is off is a valid answer with status 0.
int ShowSchedule(const std::string& name, std::ostream& out, std::ostream& err) {
    std::string why;
    const auto registered = platform::ReadSchedule(name, &why);
    if (!registered) {
        err << "trelvani-cli: " << why << '\n';
        return ExitScheduleRefused;
    }
    out << "Zeitplan „" << name << "“: " << common::ScheduleSentence(registered->when) << '\n';
    if (registered->when.kind == platform::ScheduleKind::Off)
        return ExitDone;
    out << "Konfiguration: " << registered->configFile << '\n';
    if (!registered->nextRun.empty())
        out << "Nächster Lauf: " << common::GermanDateTime(registered->nextRun) << '\n';
    // Looked up by the configuration path the scheduler holds, not by the schedule's name, so it
    // has to match the path RecordCopyEnd files the run under.
    out << "Letzter Lauf: "
        << common::LastRunSentence(common::ReadScheduleRecord(RecordFolder(), registered->configFile))
        << '\n';
    return ExitDone;
}

} // namespace

// A null outcome stands for a run that never started. A record that cannot be written gives a line
// on err and leaves the run's own status as it was.
void RecordCopyEnd(const Invocation& inv, int status, const std::string& reason,
                   const engine::RunOutcome* outcome, std::ostream& err) {
    if (inv.command != Command::Copy || !inv.configFile)
        return;
    common::RunEnd end;
    end.ended = LocalNow();
    end.exitStatus = status;
    end.reason = status == ExitDone ? std::string() : reason;
    if (outcome && outcome->started()) {
        end.copied = outcome->result.copied;
        end.failed = outcome->result.failed;
        if (outcome->reportWritten())
            end.reportFile = outcome->reportFile;
    }
    const std::string folder = RecordFolder();
    const std::string configFile = Absolute(*inv.configFile);
    // Read before the new end is written: the old record tells whether this configuration is known
    // and whether a schedule's name belongs to it.
    common::ScheduleRecord record = common::ReadScheduleRecord(folder, configFile);
    // A run that never started counts for a configuration known here (a schedule's, one run before):
    // any other path typed wrong leaves nothing behind.
    if (!outcome && record.name.empty() && !record.lastRun)
        return;
    if (!common::RecordRunEnd(folder, configFile, end))
        err << "trelvani-cli: das Ende des Laufs ist nicht vermerkt: " << folder << '\n';
    // The copy in memory still holds the run before; without this the notice below would be worded
    // from that one.
    record.lastRun = end;
    // Nobody watches a scheduled run: the desktop tells of its failure (where it has a way to).
    if (end.failedRun() && !record.name.empty())
        platform::ShowDesktopNotice("Trelvani: Sicherung fehlgeschlagen",
                                    common::FailedScheduleSentence(record));
}

// Without a time this just shows the schedule; with one it applies the change and then shows what
// the scheduler holds afterwards, so that last query can still end in status 6.
int ScheduleCommand(const Invocation& inv, std::ostream& out, std::ostream& err) {
    if (!inv.scheduleTime)
        return ShowSchedule(inv.scheduleName, out, err);
    platform::ScheduleRequest request;
    request.name = inv.scheduleName;
    request.when = *inv.scheduleTime;
    if (request.when.kind != platform::ScheduleKind::Off) {
        // Without --config the name picks the file: "Abend" gives Abend.ini in the state folder.
        // Nothing is put between folder and name, so StateFolder has to end in its separator.
        request.configFile = inv.configFile ? Absolute(*inv.configFile)
                                            : WindowLocations().StateFolder + inv.scheduleName + ".ini";
        std::error_code ec;
        // The loaded content is dropped; this is a check that the file can be read, made before
        // anything is registered.
        if (!common::LoadConfigFile(request.configFile, ec)) {
            err << "trelvani-cli: Konfigurationsdatei nicht lesbar: " << request.configFile << ": "
                << platform::ReasonText(ec) << '\n';
            return ExitUsage;
        }
        request.program = platform::ProgramFilePath();
    } else if (inv.configFile) {
        // The file is not loaded here, so a schedule can be switched off after its configuration
        // is gone.
        request.configFile = Absolute(*inv.configFile);
    }
    std::string why;
    if (!common::ApplySchedule(RecordFolder(), request, &why)) {
        err << "trelvani-cli: " << why << '\n';
        return ExitScheduleRefused;
    }
    return ShowSchedule(inv.scheduleName, out, err);
}

} // namespace trelvani::cli
