// The window program tells of a failed scheduled run at its next start; nothing is shown before.
#include "platform/DesktopNotice.h"

namespace trelvani::platform {

bool ShowDesktopNotice(const std::string&, const std::string&, std::string* why) {
    if (why)
        *why = "Windows zeigt die Meldung beim nächsten Start des Fensters";
    return false;
}

} // namespace trelvani::platform
