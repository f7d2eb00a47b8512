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

// The type of the file system that holds path (or would hold it, for a path that does not exist yet):
// the deepest mount point above the path's existing part, links resolved. Empty when none is found.
std::string FileSystemTypeOf(const std::string& path, const MountTable& table);

// The step in which a file system of that type keeps modification times, in nanoseconds:
// 1 for the exact ones, 2 s for FAT, whole seconds where the type is known to keep no fraction.
std::int64_t TimeGranularityOf(const std::string& fileSystemType);

} // namespace trelvani::platform
