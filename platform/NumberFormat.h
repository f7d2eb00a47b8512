#pragma once

#include <string>

namespace trelvani::platform {

// The decimal separator of the user's number format (LC_NUMERIC), as UTF-8; "." when none is set.
std::string UserDecimalSeparator();

} // namespace trelvani::platform
