#pragma once

#include "engine/BackupPlace.h"
#include "engine/Versions.h"
#include "platform/DirectorySearch.h"
#include "platform/FileStatus.h"

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace trelvani::engine {

// A kept version to take back: a file or folder as the window or the command line names it (in the
// backup, in the versions of that run, or at the original place), from the versions of the copy whose
// run folder in the versions folder is stamp.
struct VersionPick {
    std::string stamp;
    std::string path;
};

// Where the versions of the run stamp lie, as a backup of their own: the same destination and source
// folders, the backup's root in the run's folder of the versions folder.
BackupPlace VersionPlaceOf(const BackupPlace& place, const std::string& stamp);
// The path of pick below that backup (as BackupPlace::RelativeOf), whichever spelling it is given in.
std::optional<std::string> VersionRelativeOf(const BackupPlace& place, const std::string& stamp,
                                             const std::string& path);

// One entry of a backup folder as a restore offers it.
struct BackupEntry {
    std::string name;
    bool folder = false;
    std::int64_t size = 0;
    platform::FileTime lastWrite;
    // An entry whose status could not be read (a link on the medium is not followed): offered to no
    // one, shown with its reason.
    std::error_code error;
};

struct BackupFolder {
    // Folders first, then files, each by name with letter case ignored.
    std::vector<BackupEntry> entries;
    // Why the folder could not be listed, or not whole.
    std::error_code error;
};

// Lists the folder at relative (empty, or ending with the separator) below the backup, reached only
// through real folders below the destination. Left out is what no copy put there as a file of the
// source: the report and the versions folder in the destination folder itself, our temporary files
// anywhere (a medium travels between machines, so its names are ours by their form, not by the
// marks this machine keeps), the destination's own copy where it lay inside the source, links that
// lead nowhere, pipes, sockets and devices.
BackupFolder ListBackupFolder(const BackupPlace& place, const std::string& relative);

// Whether an entry named name in the folder at relative below the backup is part of the backup (see
// ListBackupFolder).
bool IsPartOfBackup(const BackupPlace& place, const std::string& relative, const std::string& name,
                    bool folder);

// Whether name, met in the destination folder itself, is one of the report's names.
bool IsReportName(const std::string& name);

// How the file at the original place stands against its backup.
enum class LocalState : std::uint8_t {
    Missing, // no file there (nothing, or a folder of that name)
    Older,
    Same,
    Newer,
};
inline constexpr int LocalStates = 4;

// The copy's rule read backwards, on day counts (platform::LocalDayCount): the local file is newer when
// a copy would write it over its backup (its time rounded down to the medium's step is later than the
// backup's), the same while the backup lies within one step of it (the medium may have rounded either
// way), older beyond that.
LocalState CompareWithBackup(double local, double backup, std::int64_t stepNs);
LocalState LocalStateOf(const std::optional<platform::FileStatus>& local, double backup, std::int64_t stepNs);

} // namespace trelvani::engine
