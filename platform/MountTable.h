#pragma once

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

} // namespace trelvani::platform
