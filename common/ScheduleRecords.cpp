/*
 * Stores, per configuration, its schedule and the end of its last run in a small INI file, and
 * turns such a record into German sentences. The file's name is a hash of the configuration's
 * path; the path is also kept inside, so that readers can check whose record they hold. Writers go
 * through Update, which loads the old file, changes some keys and saves the whole, while both
 * readers fill a ScheduleRecord through RecordOf. With an empty folder nothing is read and writers
 * return false.
 */
#include "common/ScheduleRecords.h"

#include "common/IniFile.h"
#include "platform/DirectorySearch.h"
#include "platform/KnownFolders.h"
#include "platform/Paths.h"

#include <cstdio>

namespace trelvani::common {

namespace {

constexpr const char* ScheduleSection = "Zeitplan";
constexpr const char* RunSection = "Letzter Lauf";

// A file name per configuration that any path maps to and no path can steer: its FNV-1a hash.
std::string RecordFileName(const std::string& configFile) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : configFile) {
        // Through unsigned char, a byte above 0x7F changes just the low eight bits; a signed char
        // would be sign-extended and give another hash for the same path.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    char name[32];
    // Zero-padded to 16 hex digits, with ".ini" 20 characters; ReadScheduleRecords filters by that
    // length, so the two must change together.
    std::snprintf(name, sizeof name, "%016llx.ini", static_cast<unsigned long long>(hash));
    return name;
}

std::string RecordPath(const std::string& folder, const std::string& configFile) {
    return platform::WithTrailingSeparator(folder) + RecordFileName(configFile);
}

std::int64_t ReadCount(const IniFile& ini, const char* key) {
    // Counts are 64-bit and kept as text. stoll throws when the text starts with no number or is
    // out of range, and the count is then 0; "12x" still gives 12.
    try {
        return std::stoll(ini.ReadString(RunSection, key, "0"));
    } catch (const std::exception&) {
        return 0;
    }
}

ScheduleRecord RecordOf(const IniFile& ini, const std::string& configFile) {
    ScheduleRecord record;
    // A file without this key takes the caller's path, so that a blank IniFile yields an empty
    // record of the right configuration.
    record.configFile = ini.ReadString(ScheduleSection, "Konfiguration", configFile);
    record.name = ini.ReadString(ScheduleSection, "Name", "");
    record.words = ini.ReadString(ScheduleSection, "Wann", "");
    // "Ende" alone decides whether there was a run: "Gemeldet" written by MarkRunEndTold to a
    // record without one leaves lastRun empty.
    if (ini.ValueExists(RunSection, "Ende")) {
        RunEnd end;
        end.ended = ini.ReadString(RunSection, "Ende", "");
        end.exitStatus = ini.ReadInteger(RunSection, "Status", 0);
        end.copied = ReadCount(ini, "Kopiert");
        end.failed = ReadCount(ini, "Fehler");
        end.reportFile = ini.ReadString(RunSection, "Bericht", "");
        end.reason = ini.ReadString(RunSection, "Grund", "");
        end.told = ini.ReadBool(RunSection, "Gemeldet", false);
        record.lastRun = end;
    }
    return record;
}

// Loads the configuration's record, lets change alter it and writes it back whole; the folder is the
// user's alone, as the state folder is.
template <class Change> bool Update(const std::string& folder, const std::string& configFile, Change change) {
    if (folder.empty() || !platform::CreatePrivateFolder(folder))
        return false;
    const std::string path = RecordPath(folder, configFile);
    IniFile ini;
    std::error_code ec;
    // An error from outside IniFileCategory ends the update here, before Save could replace a
    // record that was not read.
    if (!ini.Load(path, ec) && ec.category() != IniFileCategory())
        return false;
    if (ec) // no record of ours: started afresh
        ini = IniFile();
    ini.WriteString(ScheduleSection, "Konfiguration", configFile);
    // change sets its own keys on top of what was loaded, which is how a new schedule keeps the
    // last run and a run's end keeps the schedule's name.
    change(ini);
    return ini.Save(path, ec, platform::NewFileAccess::Private);
}

} // namespace

std::string ScheduleRecordFolder(const StateLocations& locations) {
    if (locations.StateFolder.empty())
        return {};
    return locations.StateFolder + "schedules" + platform::PathSeparator;
}

ScheduleRecord ReadScheduleRecord(const std::string& folder, const std::string& configFile) {
    IniFile ini;
    std::error_code ec;
    if (folder.empty() || !ini.Load(RecordPath(folder, configFile), ec))
        ini = IniFile();
    ScheduleRecord record = RecordOf(ini, configFile);
    // Two paths that share a hash never share a record.
    if (record.configFile != configFile) {
        record = ScheduleRecord{};
        record.configFile = configFile;
    }
    return record;
}

std::vector<ScheduleRecord> ReadScheduleRecords(const std::string& folder) {
    std::vector<ScheduleRecord> records;
    if (folder.empty())
        return records;
    platform::DirectorySearch search(folder);
    platform::DirEntry entry;
    while (search.next(entry)) {
        if (entry.kind != platform::EntryKind::File || entry.name.size() != 20 ||
            entry.name.compare(16, 4, ".ini") != 0)
            continue;
        IniFile ini;
        std::error_code ec;
        if (!ini.Load(platform::WithTrailingSeparator(folder) + entry.name, ec))
            continue;
        // The path inside must hash to the file's own name, so a record copied or renamed to
        // another name is left out.
        const std::string configFile = ini.ReadString(ScheduleSection, "Konfiguration", "");
        if (!configFile.empty() && RecordFileName(configFile) == entry.name)
            records.push_back(RecordOf(ini, configFile));
    }
    return records;
}

bool RecordSchedule(const std::string& folder, const std::string& configFile, const std::string& name,
                    const std::string& words) {
    return Update(folder, configFile, [&](IniFile& ini) {
        ini.WriteString(ScheduleSection, "Name", name);
        ini.WriteString(ScheduleSection, "Wann", name.empty() ? std::string() : words);
    });
}

bool RecordRunEnd(const std::string& folder, const std::string& configFile, const RunEnd& end) {
    return Update(folder, configFile, [&](IniFile& ini) {
        ini.WriteString(RunSection, "Ende", end.ended);
        ini.WriteInteger(RunSection, "Status", end.exitStatus);
        ini.WriteString(RunSection, "Kopiert", std::to_string(end.copied));
        ini.WriteString(RunSection, "Fehler", std::to_string(end.failed));
        ini.WriteString(RunSection, "Bericht", end.reportFile);
        ini.WriteString(RunSection, "Grund", end.reason);
        // The default of told is false, so a new end counts as not yet shown unless the caller
        // says otherwise.
        ini.WriteBool(RunSection, "Gemeldet", end.told);
    });
}

bool MarkRunEndTold(const std::string& folder, const std::string& configFile) {
    return Update(folder, configFile, [](IniFile& ini) { ini.WriteBool(RunSection, "Gemeldet", true); });
}

std::string GermanDateTime(const std::string& when) {
    int year, month, day, hour, minute, second;
    char rest;
    // The last %c catches text after the seconds: "2027-01-03 06:30:12" reads 6 values, the same
    // with an "x" behind reads 7 and is returned as it came. Without seconds 5 are read whether or
    // not text follows the minutes, so the length of 16 must rule that out.
    const int read = std::sscanf(when.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour,
                                 &minute, &second, &rest);
    // With seconds (a run's end) or without (the system's next start).
    const bool minutes = read == 5 && when.size() == 16;
    if (read != 6 && !minutes)
        return when;
    char text[80];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d", day, month, year, hour, minute);
    return text;
}

std::string FailedScheduleSentence(const ScheduleRecord& record) {
    const RunEnd end = record.lastRun.value_or(RunEnd{});
    return "Die geplante Sicherung „" + record.name + "“ vom " + GermanDateTime(end.ended) +
           " ist fehlgeschlagen: " + end.reason;
}

std::string LastRunSentence(const ScheduleRecord& record) {
    if (!record.lastRun)
        return "noch nicht gelaufen";
    const RunEnd& end = *record.lastRun;
    const std::string when = GermanDateTime(end.ended) + ": ";
    // The exit status decides, not the count in failed, which the sentence leaves out.
    if (end.failedRun())
        return when + "fehlgeschlagen: " + end.reason;
    return when + std::to_string(end.copied) + (end.copied == 1 ? " Datei" : " Dateien") + " kopiert";
}

} // namespace trelvani::common
