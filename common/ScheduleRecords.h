#pragma once

#include "common/StateFolder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trelvani::common {

// What this user's schedules leave in the state folder, one small file per configuration: the schedule's
// name while it has one, and the end of the last run that trelvani-cli made for the configuration. The
// window reads it to tell of a failed scheduled run once, the schedule dialog to say how the last ended.

// "schedules" in the state folder; empty without a state folder.
std::string ScheduleRecordFolder(const StateLocations& locations);

struct RunEnd {
    std::string ended; // local time "YYYY-MM-DD HH:MM:SS"
    int exitStatus = 0;
    std::int64_t copied = 0;
    std::int64_t failed = 0;
    std::string reportFile; // where the report went; empty when none was written
    std::string reason;     // why the run failed, as the user reads it; empty when it did not
    bool told = false;      // the window has shown it

    bool failedRun() const { return exitStatus != 0; }
};

struct ScheduleRecord {
    std::string configFile;
    std::string name;  // the schedule's name; empty: the configuration has none now
    std::string words; // when it runs, as ParseScheduleWords reads it
    std::optional<RunEnd> lastRun;
};

// The record of one configuration (by its absolute path); an empty record when there is none.
ScheduleRecord ReadScheduleRecord(const std::string& folder, const std::string& configFile);
// Every record in the folder, in no particular order.
std::vector<ScheduleRecord> ReadScheduleRecords(const std::string& folder);

// The configuration got a schedule under name, or (empty name) lost it; the last run stays.
bool RecordSchedule(const std::string& folder, const std::string& configFile, const std::string& name,
                    const std::string& words);
// A run for the configuration ended; replaces the last one.
bool RecordRunEnd(const std::string& folder, const std::string& configFile, const RunEnd& end);
// The window has shown the configuration's last run.
bool MarkRunEndTold(const std::string& folder, const std::string& configFile);

// "2027-01-03 06:30:12" or "2027-01-03 06:30" as the window shows it: "03.01.2027 06:30"; other text
// unchanged.
std::string GermanDateTime(const std::string& when);

// "Die geplante Sicherung „NAME“ vom DATE ist fehlgeschlagen: REASON"
std::string FailedScheduleSentence(const ScheduleRecord& record);

// How the last run ended, for the schedule dialog: "03.01.2027 06:30: 12 Dateien kopiert" or
// "03.01.2027 06:30: fehlgeschlagen: REASON"; "noch nicht gelaufen" without one.
std::string LastRunSentence(const ScheduleRecord& record);

} // namespace trelvani::common
