#pragma once

#include <string>

namespace trelvani::platform {

// A notice on the user's desktop for a program that has no window (Linux: org.freedesktop.Notifications
// on the session bus). False, with why, when nothing answers; Windows: always false, the window program
// tells at its next start instead.
bool ShowDesktopNotice(const std::string& summary, const std::string& body, std::string* why = nullptr);

} // namespace trelvani::platform
