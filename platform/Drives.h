#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace trelvani::platform {

// The drives of this system, as a run asks about them: whether the drive of a path is there, and
// which part of a path names the drive. On Windows the drive letters (GetDriveTypeW); on Linux the
// removable media and network drive folders described in posix/MountTable.h.
class DriveModel {
public:
    virtual ~DriveModel() = default;
    // Whether the drive of path is there now (a medium in the drive, a share connected).
    virtual bool DriveAvailable(const std::string& path) const = 0;
    // How many characters at the start of path name its drive, the separator after it included: what a
    // destination name leaves out ("D:\" on Windows). 0 for a path on no drive.
    virtual std::size_t DrivePartLength(const std::string& path) const = 0;
};

// The drives of the running system, asked afresh on every call, so a medium plugged in or pulled
// out between two runs is seen. networkDrivesFolder holds the program's network drive letters where
// the system has no letters of its own (POSIX); Windows has real letters and ignores it.
std::shared_ptr<const DriveModel> SystemDrives(const std::string& networkDrivesFolder);

// The folder that holds the network drive links where the system has no drive letters of its own
// (~/Laufwerke/ on Linux); empty on Windows and without a home folder.
std::string DefaultNetworkDrivesFolder();

} // namespace trelvani::platform
