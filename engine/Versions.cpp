/*
 * Finds the runs' folders of versions, picks out the expired ones and adds up what a folder holds.
 * A folder counts as a run only if StampSeconds can read its name, and its age comes from that
 * name, not from the file system's times. Nothing is removed here: callers get lists and sums to
 * act on.
 */
#include "engine/Versions.h"

#include "platform/DirectorySearch.h"
#include "platform/Paths.h"

#include <algorithm>

namespace trelvani::engine {

namespace {

std::string Below(const std::string& folder, const std::string& name) {
    return platform::EndsWithSeparator(folder) ? folder + name : folder + platform::PathSeparator + name;
}

} // namespace

std::vector<VersionRun> VersionRuns(const std::string& versionsFolder, const std::string& root) {
    std::vector<VersionRun> runs;
    platform::DirectorySearch search(versionsFolder, root);
    platform::DirEntry entry;
    while (search.next(entry))
        if (entry.kind == platform::EntryKind::Folder)
            if (const auto seconds = StampSeconds(entry.name))
                runs.push_back({entry.name, *seconds});
    // Callers take the front as the oldest run, so the order matters.
    std::sort(runs.begin(), runs.end(),
              [](const VersionRun& a, const VersionRun& b) { return a.localSeconds < b.localSeconds; });
    return runs;
}

std::vector<VersionRun> ExpiredRuns(const std::vector<VersionRun>& runs, std::int64_t nowLocalSeconds,
                                    int days) {
    std::vector<VersionRun> expired;
    // Exactly days old still stays: with 30 days, an age of 2592000 seconds is kept and 2592001
    // expires. A run stamped later than now has a negative age and stays.
    for (const VersionRun& run : runs)
        if (nowLocalSeconds - run.localSeconds > std::int64_t(days) * 86400)
            expired.push_back(run);
    return expired;
}

std::uint64_t VersionBytes(const std::string& versionsFolder, const std::string& root) {
    std::uint64_t bytes = 0;
    std::vector<std::string> folders{versionsFolder};
    while (!folders.empty()) {
        // Moved out before pop_back destroys the element.
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        platform::DirectorySearch search(folder, root);
        platform::DirEntry entry;
        while (search.next(entry)) {
            // Following these would walk the same folders without end.
            if (entry.name == "." || entry.name == "..")
                continue;
            if (entry.kind == platform::EntryKind::Folder)
                folders.push_back(Below(folder, entry.name));
            else if (entry.kind == platform::EntryKind::File)
                bytes += std::uint64_t(std::max<std::int64_t>(entry.size, 0));
        }
    }
    return bytes;
}

} // namespace trelvani::engine
