#include "platform/CaseMapping.h"

#include <cwctype>
#include <locale.h>

namespace trelvani::platform {

namespace {

// The C.UTF-8 locale carries the full Unicode case tables, whatever the user's own locale is.
locale_t UnicodeLocale() {
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
    }();
    return loc;
}

} // namespace

char32_t UpperCase(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), UnicodeLocale()));
}

} // namespace trelvani::platform
