#pragma once

#include "platform/MountTable.h"

#include <cstddef>
#include <string>

namespace trelvani::platform {

// The drives of this system. On Linux a path below /media/USER/NAME/, /run/media/USER/NAME/ or
// /mnt/NAME/ lies on the removable drive NAME; a path below networkDrivesFolder + X/ on the network
// drive X; every other absolute path on the root drive. An empty or relative path, or a network name
// ("//server"), names no drive.

// Whether the drive of path is there: a removable drive while a file system is mounted exactly at its
// folder, a network drive while X leads to a folder, the root drive always, except at or below a
// mount point that the system's setup names (the longest such, "/" aside): there only while a file
// system is mounted exactly at that point. Such a path still lies on the root drive for its name.
bool DriveAvailable(const std::string& path, const MountTable& mounts,
                    const std::string& networkDrivesFolder);

// How many characters at the start of path name its drive, the separator after it included: what a
// destination name leaves out, as a Windows path leaves out "D:\". 0 for a path on no drive.
std::size_t DrivePartLength(const std::string& path, const std::string& networkDrivesFolder);

// The folder that holds the network drive links: ~/Laufwerke/, empty without a home folder.
std::string DefaultNetworkDrivesFolder();

} // namespace trelvani::platform
