/*
 * Lists what a copy put into a backup folder and tells how a local file's time stands against its
 * backup. ListBackupFolder reads one folder level, drops through IsPartOfBackup what is no copy of
 * the user's files, and sorts the rest. VersionPlaceOf maps a backup onto the tree of replaced
 * files under a stamp, so that one relative path serves both. LocalStateOf sorts out missing files
 * and folders before CompareWithBackup looks at the times.
 */
#include "engine/BackupListing.h"

#include "engine/CopyPass.h"
#include "platform/CaseMapping.h"
#include "platform/FileCopy.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"

#include <algorithm>
#include <string_view>

namespace trelvani::engine {

bool IsReportName(const std::string& name) {
    // The names BackupRoutinen::ReportFileFor gives: "Tolvrin.txt", "Tolvrin (Bericht).txt",
    // "Tolvrin (Bericht 2).txt", ...
    if (name == "Tolvrin.txt" || name == "Tolvrin (Bericht).txt")
        return true;
    constexpr std::string_view head = "Tolvrin (Bericht ";
    constexpr std::string_view tail = ").txt";
    const std::string_view n(name);
    // At least one character must stand between head and tail, since all_of is true for an empty
    // range: "Tolvrin (Bericht ).txt" has 22 characters and is refused here, "Tolvrin (Bericht
    // 2).txt" has 23 and leaves "2".
    if (n.size() <= head.size() + tail.size() || !n.starts_with(head) || !n.ends_with(tail))
        return false;
    const std::string_view number = n.substr(head.size(), n.size() - head.size() - tail.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

BackupPlace VersionPlaceOf(const BackupPlace& place, const std::string& stamp) {
    BackupPlace versions = place;
    if (!place.valid() || place.backupRoot.compare(0, place.ziel.size(), place.ziel) != 0)
        return versions;
    // The versions folder and the stamp go in right behind the destination: with ziel "/b/", the
    // root "/b/home/" keeps its "home/" after them.
    versions.backupRoot = place.ziel + VersionsFolderName + platform::PathSeparator + stamp +
                          platform::PathSeparator + place.backupRoot.substr(place.ziel.size());
    return versions;
}

std::optional<std::string> VersionRelativeOf(const BackupPlace& place, const std::string& stamp,
                                             const std::string& path) {
    if (auto relative = place.RelativeOf(path))
        return relative;
    return VersionPlaceOf(place, stamp).RelativeOf(path);
}

bool IsPartOfBackup(const BackupPlace& place, const std::string& relative, const std::string& name,
                    bool folder) {
    if (platform::CopyTempTag(name))
        return false;
    // These names are reserved at the top of the destination alone; deeper down a file called
    // "Tolvrin.txt" is the user's and is listed.
    if (place.backupRoot + relative == place.ziel && (name == VersionsFolderName || IsReportName(name)))
        return false;
    // Where the destination lay inside the source, the copy never walked it: a folder in the backup
    // that maps back onto the destination is no copy of anything.
    return !folder || place.originalRoot + relative + name + platform::PathSeparator != place.ziel;
}

BackupFolder ListBackupFolder(const BackupPlace& place, const std::string& relative) {
    BackupFolder out;
    const std::string folder = place.backupRoot + relative;
    platform::DirectorySearch search(folder, place.ziel);
    platform::DirEntry entry;
    struct Keyed {
        std::u32string key;
        BackupEntry entry;
    };
    std::vector<Keyed> found;
    while (search.next(entry)) {
        if (entry.name == "." || entry.name == "..")
            continue;
        if (!IsPartOfBackup(place, relative, entry.name, entry.kind == platform::EntryKind::Folder))
            continue;
        BackupEntry e;
        e.name = entry.name;
        switch (entry.kind) {
        case platform::EntryKind::File:
            e.size = entry.size;
            e.lastWrite = entry.lastWrite;
            break;
        case platform::EntryKind::Folder:
            e.folder = true;
            e.lastWrite = entry.lastWrite;
            break;
        case platform::EntryKind::Unreachable:
            e.error = entry.error;
            break;
        default:
            continue; // no copy makes these
        }
        // Braces evaluate from left to right, so the key is made before the move takes the name
        // out of e.
        found.push_back({platform::FoldCase(e.name), std::move(e)});
    }
    out.error = search.error();
    std::sort(found.begin(), found.end(), [](const Keyed& a, const Keyed& b) {
        if (a.entry.folder != b.entry.folder)
            return a.entry.folder;
        if (a.key != b.key)
            return a.key < b.key;
        // Names with equal keys, such as two differing in case alone, get a fixed order from the
        // raw text.
        return a.entry.name < b.entry.name;
    });
    out.entries.reserve(found.size());
    for (Keyed& k : found)
        out.entries.push_back(std::move(k.entry));
    return out;
}

LocalState CompareWithBackup(double local, double backup, std::int64_t stepNs) {
    // The medium's time step must not look like a change. With a step of 2 s and a local time of
    // 10:00:03, rounded down to 10:00:02, a backup of 10:00:02 or 10:00:04 is Same, 10:00:00 makes
    // the local file Newer and 10:00:05, a full step later, makes it Older.
    if (backup < RoundDownDayCount(local, stepNs))
        return LocalState::Newer;
    // At least 1 ms: a step of 100 ns would become 0, and equal times would then count as Older.
    const std::int64_t stepMs = std::max<std::int64_t>(stepNs / 1'000'000, 1);
    if (platform::LocalMsFromDayCount(backup) - platform::LocalMsFromDayCount(local) >= stepMs)
        return LocalState::Older;
    return LocalState::Same;
}

LocalState LocalStateOf(const std::optional<platform::FileStatus>& local, double backup,
                        std::int64_t stepNs) {
    if (!local || local->isDirectory)
        return LocalState::Missing;
    return CompareWithBackup(platform::LocalDayCount(local->lastWrite), backup, stepNs);
}

} // namespace trelvani::engine
