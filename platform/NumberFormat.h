#pragma once

#include <string>

namespace trelvani::platform {

// The decimal separator of the user's number format (the user's regional format on Windows,
// LC_NUMERIC on POSIX), as UTF-8; "." when none is set.
std::string UserDecimalSeparator();

} // namespace trelvani::platform
