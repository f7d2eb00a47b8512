#pragma once

#include "platform/posix/MountTable.h"

#include <string>
#include <string_view>
#include <vector>

namespace trelvani::platform {

// Parses the text of /proc/self/mountinfo: field 5 is the mount point (octal escapes such as
// "\040" for a blank undone), the field after the " - " separator the file system type.
// Lines that do not have that shape are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The mount points of an fstab text: the second field of every line that is not a comment, octal
// escapes undone, when it is an absolute path and the entry is no swap. Entries that are not
// mounted at boot ("noauto") are mount points all the same.
std::vector<std::string> ParseFstab(std::string_view text);

// The Where= of a systemd mount unit's [Mount] section (the last one given), empty without one.
std::string ParseMountUnitWhere(std::string_view text);

// The mount points named by the fstab file and by the *.mount units directly in unitFolder. A file
// that is missing, not a plain file, too large or unreadable adds nothing.
std::vector<std::string> ReadConfiguredMountPoints(const std::string& fstab, const std::string& unitFolder);

} // namespace trelvani::platform
