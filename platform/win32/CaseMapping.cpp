#include "platform/CaseMapping.h"

#include "platform/win32/Win32.h"

namespace trelvani::platform {

char32_t UpperCase(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
    // The file systems map single UTF-16 units only: characters beyond them and lone surrogate halves
    // keep their case.
    if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF))
        return c;
    const auto unit = static_cast<wchar_t>(c);
    wchar_t upper = unit;
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &unit, 1, &upper, 1, nullptr, nullptr, 0) != 1)
        return c;
    return static_cast<char32_t>(upper);
}

} // namespace trelvani::platform
