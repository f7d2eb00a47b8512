#pragma once

#include <string>

namespace trelvani::platform {

// The name of the user's language setting, e.g. "de_CH.UTF-8" (POSIX) or "en-GB" (the language of
// Windows' user interface); empty when none is set.
std::string UserLanguageSetting();

} // namespace trelvani::platform
