#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace trelvani::platform {

// Free bytes available to the calling user on the volume that holds path; nothing when the
// query fails (no such path, no medium), and then why says why.
std::optional<std::uint64_t> FreeBytesAvailable(const std::string& path, std::error_code* why = nullptr);

} // namespace trelvani::platform
