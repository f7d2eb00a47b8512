#pragma once

#include "platform/CallGate.h"

#include <cstdint>
#include <string>

namespace trelvani::platform {

// What a medium does with names and times, measured on the medium itself: FUSE and network file
// systems do not tell by their type what they keep.
struct MediumTraits {
    bool measured = false;
    // Modification times are kept in steps of this many nanoseconds (1: exactly).
    std::int64_t timeStepNs = 1;
    // Names that differ only in letter case name the same file.
    bool foldsCase = false;
    // The quickest call that reached the medium during the probe: a few microseconds on a local disk,
    // a round trip to a server on a network share or a FUSE server. 0 when unmeasured.
    std::int64_t callNs = 0;
};

// Measures the medium of folder with a probe file that lives for a moment: set to a known time with a
// fraction of a second and read back, looked up under its name in the other letter case, removed,
// and the folder's own times put back; each of these calls is timed. Unmeasured when the folder cannot take
// the probe: exact and case-sensitive, or on Windows what the volume tells of its file system (FAT's two
// seconds, names looked up ignoring case). A closed gate stops it.
MediumTraits ProbeMedium(const std::string& folder, CallGate* gate = nullptr);

// The step of a medium that read back `readBack` for a time set to `set`, both in nanoseconds since
// 1970: the coarsest step of the usual ones (100 ns, 1 µs, 1 ms, 10 ms, 1 s, 2 s) that readBack is a
// multiple of and lies within; 1 when it was kept exactly or fits none.
std::int64_t TimeStepOf(std::int64_t set, std::int64_t readBack);

} // namespace trelvani::platform
