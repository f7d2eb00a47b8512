#pragma once

#include <string>

namespace trelvani::platform {

// Whether the program may keep the user's own file at filePath (the settings beside the program):
// the place is the user's, never the system's. After links are resolved, the folder lies outside
// the trees the system and its installed programs own, and the user may write there:
// - POSIX: outside /usr, /opt, /etc, /boot, /snap, /var/lib, /var/opt, the top-level /bin, /sbin
//   and /lib folders, and / itself; the calling user owns the folder, and the file too when it is there.
// - Windows: outside the Windows folder, both Program Files folders and ProgramData; the user's
//   access rights let them add a file to the folder, and write the file when it is there (and it is
//   not read-only).
// A folder or file that cannot be reached, and a link that leads nowhere, are not the user's.
bool IsUsersOwnPlace(const std::string& filePath);

} // namespace trelvani::platform
