#pragma once

#include <string>

namespace trelvani::platform {

// Whether the program may keep the user's own file at filePath (the settings beside the program):
// the place is the user's, never the system's. On POSIX: after links are resolved, the folder lies
// outside the trees the system's packages own (/usr, /opt, /etc, /boot, /snap, /var/lib, /var/opt,
// the top-level /bin, /sbin and /lib folders, and / itself), the calling user owns the folder, and
// owns the file too when it is there. A folder or file that cannot be reached, and a link that
// leads nowhere, are not the user's.
bool IsUsersOwnPlace(const std::string& filePath);

} // namespace trelvani::platform
