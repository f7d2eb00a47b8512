#pragma once

#include <string>
#include <system_error>

namespace trelvani::platform {

// Copies source over target so that the target is either the complete new copy or left as it was:
// the content goes through the kernel (a shared-extent clone where the file system offers one)
// into a temporary file in the target's folder, which takes over the source's permission bits and
// modification time (as precise as the file system keeps it) and is then renamed over the target.
// The target's folder must exist. On failure the temporary file is gone and the reason is returned.
std::error_code CopyFileReplacing(const std::string& source, const std::string& target);

} // namespace trelvani::platform
