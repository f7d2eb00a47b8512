/*
 * Decodes strictly: the lead byte sets the length and the smallest code point allowed, and a
 * sequence that fails a check gives up only its first byte, with decoding resumed at the next.
 */
#include "engine/Utf8.h"

namespace trelvani::engine {

std::u32string DecodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = byte(i);
        int extra = 0;
        char32_t cp = 0;
        // Smallest value that needs this length; it rejects overlong forms: C0 80 would give 0,
        // below 0x80, and becomes 0xDCC0, 0xDC80.
        char32_t min = 0;
        if (b < 0x80) {
            out += b;
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, cp = b & 0x07, min = 0x10000;
        } else {
            out += 0xDC00 + b;
            ++i;
            continue;
        }
        bool valid = i + static_cast<std::size_t>(extra) < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (byte(i + k) & 0x3F);
        }
        // Surrogates are refused because ED B2 80 would otherwise decode to 0xDC80, the value that
        // stands for a stray byte 80.
        if (!valid || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += 0xDC00 + b;
            ++i;
            continue;
        }
        out += cp;
        i += extra + 1;
    }
    return out;
}

} // namespace trelvani::engine
