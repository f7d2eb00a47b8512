/*
 * Yields ToPlainText's form when there is one, else the UTF-8 unchanged after Utf8Mark.
 */
#include "platform/FileText.h"

namespace trelvani::platform {

std::string TextFileBytes(std::string_view utf8) {
    if (auto plain = ToPlainText(utf8))
        return std::move(*plain);
    std::string out(Utf8Mark);
    out += utf8;
    return out;
}

} // namespace trelvani::platform
