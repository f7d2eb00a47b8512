#include "platform/VersionResource.h"

// ELF files carry no version resource: the numbers of the build's project version are compiled in
// (platform/CMakeLists.txt passes them).
#ifndef TRELVANI_VERSION_MAJOR
#error "TRELVANI_VERSION_MAJOR, _MINOR, _RELEASE and _BUILD must be defined by the build"
#endif

namespace trelvani::platform {

namespace {

constexpr std::uint32_t Word(unsigned high, unsigned low) {
    return (static_cast<std::uint32_t>(high & 0xFFFFu) << 16) | (low & 0xFFFFu);
}

} // namespace

std::optional<VersionRecord> ProgramVersionRecord() {
    return VersionRecord{FixedFileVersion{Word(TRELVANI_VERSION_MAJOR, TRELVANI_VERSION_MINOR),
                                          Word(TRELVANI_VERSION_RELEASE, TRELVANI_VERSION_BUILD)}};
}

} // namespace trelvani::platform
