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

// The file systems mounted right now. The system's table is read afresh on every call, so a medium
// plugged in or pulled out between two runs is seen; tests hand in a table of their own.
class MountTable {
public:
    virtual ~MountTable() = default;
    virtual std::vector<MountEntry> Entries() const = 0;
};

// The table of the running system.
std::shared_ptr<const MountTable> SystemMountTable();

} // namespace trelvani::platform
