#pragma once

#include "platform/MountTable.h"

#include <string_view>
#include <vector>

namespace trelvani::platform {

// Parses the text of /proc/self/mountinfo: field 5 is the mount point (octal escapes such as
// "\040" for a blank undone), the field after the " - " separator the file system type.
// Lines that do not have that shape are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

} // namespace trelvani::platform
