/*
 * Decodes UTF-8 text, then upper-cases it in place.
 */
#include "platform/CaseMapping.h"
#include "platform/Utf8.h"

namespace trelvani::platform {

std::u32string FoldCase(std::string_view text) {
    std::u32string folded = DecodeUtf8(text);
    // Each character maps to exactly one, so ß cannot become SS.
    for (char32_t& c : folded)
        c = UpperCase(c);
    return folded;
}

} // namespace trelvani::platform
