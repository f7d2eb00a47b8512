#pragma once

#include <string>
#include <system_error>

namespace trelvani::platform {

// Why a system call failed, as the user reads it: in German for the errors a user meets (a full or
// write-protected medium, no access, a name the medium refuses, a medium that stops answering, …),
// the system's own text for the rest. One table for the report, the messages and trelvani-cli.
std::string ReasonText(std::error_code error);

// The backend's German text for an error of its own that has no portable kind (a quota, a stale
// network file); nullptr for the rest.
const char* NativeGermanReason(const std::error_code& error);

} // namespace trelvani::platform
