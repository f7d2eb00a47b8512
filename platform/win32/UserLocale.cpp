#include "platform/UserLocale.h"

#include "platform/win32/Win32.h"

namespace trelvani::platform {

// The language of the user's interface (not the formats), as a locale name such as "de-DE".
std::string UserLanguageSetting() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const LCID lcid = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (LCIDToLocaleName(lcid, name, LOCALE_NAME_MAX_LENGTH, 0) > 1)
        return win32::Utf8(name);
    return {};
}

} // namespace trelvani::platform
