#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace trelvani::platform {

// Secrets kept for the logged-on user of this computer: what one protects, only the same user (on
// this computer, or wherever the user's profile roams) can turn back into the clear text. The
// Windows backend has it; on Linux the form state store does this with a key of its own.

// The protected form of clear; empty, with ec set, when the system refuses.
std::string ProtectForUser(std::string_view clear, std::error_code& ec);

// The clear text of a protected form; empty, with ec set, when it is no protected form of this
// user's (spoiled, or another user's).
std::string UnprotectForUser(std::string_view protectedData, std::error_code& ec);

} // namespace trelvani::platform
