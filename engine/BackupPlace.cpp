/*
 * Maps paths between a source folder and its backup, purely on the text of the paths without
 * looking at the disk. BackupPlaceOf builds the roots, each ending with the separator; RelativeOf
 * strips one of them from a path and cleans the rest. The prefix test relies on that ending
 * separator, so "/a/bc" is not taken to lie below "/a/b/".
 */
#include "engine/BackupPlace.h"

#include "platform/Paths.h"

#include <string_view>

namespace trelvani::engine {

namespace {

// The part of path below root, both as the caller wrote them; nothing when path is not below it.
std::optional<std::string> Below(const std::string& path, const std::string& root) {
    if (root.empty())
        return std::nullopt;
    if (path + platform::PathSeparator == root)
        return std::string();
    if (path.compare(0, root.size(), root) != 0)
        return std::nullopt;
    return path.substr(root.size());
}

// The relative path without empty and "." steps; nothing when a step climbs up.
std::optional<std::string> Tidied(const std::string& relative) {
    std::string out;
    std::size_t start = 0;
    // One round may start right at the end: it finds an empty step and adds nothing. "a//./b/"
    // becomes "a/b/", its last separator still marking a folder.
    while (start <= relative.size()) {
        std::size_t end = relative.find(platform::PathSeparator, start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string_view step = std::string_view(relative).substr(start, end - start);
        if (step == "..")
            return std::nullopt;
        if (!step.empty() && step != ".") {
            out.append(step);
            if (end < relative.size())
                out += platform::PathSeparator;
        }
        start = end + 1;
    }
    return out;
}

} // namespace

std::size_t DrivePartOf(const platform::DriveModel& drives, const std::string& path) {
    std::size_t drive = drives.DrivePartLength(path);
    if (drive == 0) {
        const std::size_t p = path.find(platform::PathSeparator);
        // The separator counts as part of the drive: 1 for "/home", 0 for a name without any.
        drive = p == std::string::npos ? 0 : p + 1;
    }
    return drive;
}

BackupPlace BackupPlaceOf(const platform::DriveModel& drives, const std::string& quelle,
                          const std::string& ziel) {
    BackupPlace place;
    if (quelle.empty() || ziel.empty())
        return place;
    place.ziel = platform::WithTrailingSeparator(ziel);
    place.originalRoot = platform::WithTrailingSeparator(quelle);
    // substr throws for a start beyond the end, hence the min.
    place.backupRoot = place.ziel + place.originalRoot.substr(std::min(
                                        DrivePartOf(drives, place.originalRoot), place.originalRoot.size()));
    return place;
}

std::optional<std::string> BackupPlace::RelativeOf(const std::string& path) const {
    // The backup goes first because it may lie inside the source: with source "/" and destination
    // "/mnt/", "/mnt/etc/x" gives "etc/x", not "mnt/etc/x".
    auto relative = Below(path, backupRoot);
    if (!relative)
        relative = Below(path, originalRoot);
    if (!relative)
        return std::nullopt;
    return Tidied(*relative);
}

bool IsAtOrBelow(const std::string& path, const std::string& folder) {
    return Below(platform::WithTrailingSeparator(path), platform::WithTrailingSeparator(folder)).has_value();
}

} // namespace trelvani::engine
