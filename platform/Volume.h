#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trelvani::platform {

// Free bytes available to the calling user on the volume that holds path; nothing when the
// query fails (no such path, no medium).
std::optional<std::uint64_t> FreeBytesAvailable(const std::string& path);

} // namespace trelvani::platform
