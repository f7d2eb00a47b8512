#pragma once

#include "platform/MountTable.h"

#include <string>

namespace trelvani::engine {

// Whether the drive that path lies on is there. A path below /media/USER/NAME/, /run/media/USER/NAME/
// or /mnt/NAME/ lies on the removable drive NAME, there only while a file system is mounted exactly
// at that folder; a path below networkDrivesFolder + X/ lies on the network drive X, there while X
// leads to a folder; every other absolute path lies on the root drive, always there. An empty or
// relative path, or a network name ("//server"), names no drive.
bool DriveAvailable(const std::string& path, const platform::MountTable& mounts,
                    const std::string& networkDrivesFolder);

// The folder that holds the network drive links: ~/Laufwerke/, empty without a home folder.
std::string DefaultNetworkDrivesFolder();

} // namespace trelvani::engine
