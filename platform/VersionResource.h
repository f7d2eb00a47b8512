#pragma once

#include <cstdint>
#include <optional>

namespace trelvani::platform {

// The fixed file-information block of a version record: the major number in the high and the minor
// number in the low 16 bits of the most significant word; release and build likewise in the least
// significant word.
struct FixedFileVersion {
    std::uint32_t fileVersionMS = 0;
    std::uint32_t fileVersionLS = 0;
};

// A version record of the program file; it can lack the fixed block.
struct VersionRecord {
    std::optional<FixedFileVersion> fixed;
};

// The running program's version record; nothing when the program file has none that can be read.
std::optional<VersionRecord> ProgramVersionRecord();

} // namespace trelvani::platform
