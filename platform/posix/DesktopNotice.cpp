// Placeholder until the session bus is spoken to.
#include "platform/DesktopNotice.h"

namespace trelvani::platform {

bool ShowDesktopNotice(const std::string&, const std::string&, std::string* why) {
    if (why)
        *why = "keine Benachrichtigungen";
    return false;
}

} // namespace trelvani::platform
