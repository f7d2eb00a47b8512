/*
 * Reads the user's decimal separator from Windows, or gives a point.
 */
#include "platform/NumberFormat.h"

#include "platform/win32/Win32.h"

namespace trelvani::platform {

std::string UserDecimalSeparator() {
    wchar_t separator[8] = {};
    // The count includes the terminating null, so 1 means an empty separator.
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) > 1)
        return win32::Utf8(separator);
    return ".";
}

} // namespace trelvani::platform
