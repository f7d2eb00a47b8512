#pragma once

#include "platform/Drives.h"

#include <cstddef>
#include <optional>
#include <string>

namespace trelvani::engine {

// How much of path names its drive, the part a destination name leaves out: the drive model's, or on
// no drive what comes before the first separator.
std::size_t DrivePartOf(const platform::DriveModel& drives, const std::string& path);

// Where a copy put the backup of a source folder, and where its files came from: the copy maps a
// file below the source folder to the destination folder + its path without the drive part, so the
// backup of the folder lies at the destination + the folder's path without its drive, and a file below
// it goes back to the source folder + the same relative path.
struct BackupPlace {
    std::string ziel;         // the destination folder the copy went to
    std::string backupRoot;   // the source folder's copy in it
    std::string originalRoot; // the source folder
    // All three end with the separator; empty when the source or the destination was not given.

    bool valid() const { return !ziel.empty() && !originalRoot.empty(); }
    // The path below the backup or, failing that, below the source folder ("" for the folder itself,
    // a folder's ending with the separator as path's does); nothing for a path in neither, or one
    // that climbs out with "..".
    std::optional<std::string> RelativeOf(const std::string& path) const;
};

BackupPlace BackupPlaceOf(const platform::DriveModel& drives, const std::string& quelle,
                          const std::string& ziel);

// Whether path (a folder, with or without the separator) is folder or lies below it, by the text.
bool IsAtOrBelow(const std::string& path, const std::string& folder);

} // namespace trelvani::engine
