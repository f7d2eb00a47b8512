#pragma once

#include "platform/Drives.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trelvani::platform {

struct MountEntry {
    std::string mountPoint; // absolute, without a trailing separator (except the root itself)
    std::string fileSystemType;
};

// The file systems mounted right now, and the folders the system is set up to mount one at. The
// system's tables are read afresh on every call, so a medium plugged in or pulled out, or a disk
// added to the setup, between two runs is seen; tests hand in tables of their own.
class MountTable {
public:
    virtual ~MountTable() = default;
    virtual std::vector<MountEntry> Entries() const = 0;
    // The mount points the system's setup names, mounted or not (on Linux /etc/fstab and the mount
    // units of /etc/systemd/system), as written there with escapes undone; swap is left out.
    virtual std::vector<std::string> ConfiguredMountPoints() const = 0;
};

// The table of the running system.
std::shared_ptr<const MountTable> SystemMountTable();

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

// The drive model of these rules over the given tables (the system's, or a test's own).
std::shared_ptr<const DriveModel> DrivesOf(std::shared_ptr<const MountTable> mounts,
                                           std::string networkDrivesFolder);

} // namespace trelvani::platform
