#include "platform/UserLocale.h"

#include <cstdlib>

namespace trelvani::platform {

// The messages category decides the language, in the order the C library looks at it.
std::string UserLanguageSetting() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return {};
}

} // namespace trelvani::platform
