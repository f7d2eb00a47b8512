#include "platform/NumberFormat.h"

#include <langinfo.h>
#include <locale.h>

namespace trelvani::platform {

std::string UserDecimalSeparator() {
    // Ask the environment's locale directly; the program's own C locale stays untouched.
    locale_t user = newlocale(LC_NUMERIC_MASK, "", locale_t(0));
    if (!user)
        return ".";
    const char* radix = nl_langinfo_l(RADIXCHAR, user);
    std::string separator = radix && *radix ? radix : ".";
    freelocale(user);
    return separator;
}

} // namespace trelvani::platform
