// libFuzzer target: the report's escaping of names. Whatever a name holds, its line is valid UTF-8 without
// a control character or a line break; text that is that already stays as it is, so escaping twice changes
// nothing; and the report holds exactly one line per added line.
#include "engine/ReportStore.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using trelvani::engine::EscapeReportText;
using trelvani::engine::ReportStore;

namespace {

// Decodes strict UTF-8 (no overlong forms, surrogates or values beyond Unicode); false for anything else
// and for control characters (C0, DEL, C1) and the Unicode line and paragraph separators.
bool CleanUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        const unsigned char lead = b(0);
        std::size_t n = 1;
        char32_t code = lead;
        if (lead >= 0xC2 && lead <= 0xDF)
            n = 2, code = lead & 0x1F;
        else if (lead >= 0xE0 && lead <= 0xEF)
            n = 3, code = lead & 0x0F;
        else if (lead >= 0xF0 && lead <= 0xF4)
            n = 4, code = lead & 0x07;
        else if (lead >= 0x80)
            return false;
        if (i + n > text.size())
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((b(k) & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (b(k) & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029)
            return false;
        i += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string escaped = EscapeReportText(text);
    if (!CleanUtf8(escaped))
        std::abort();
    if (CleanUtf8(text) != (escaped == text))
        std::abort();
    if (EscapeReportText(escaped) != escaped)
        std::abort();
    // Nothing is dropped: every byte is either kept or written as at least as many visible ones.
    if (escaped.size() < text.size())
        std::abort();

    // The input as several names, split at its zero bytes: each is one line of the report, ending in CR LF.
    ReportStore store;
    std::size_t added = 0;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\0', start);
        store.add(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        ++added;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    std::string report;
    if (!store.forEachPiece([&](std::string_view piece) {
            report += piece;
            return true;
        }))
        std::abort();
    std::size_t lineEnds = 0, breaks = 0;
    for (std::size_t i = 0; i < report.size(); ++i) {
        if (report[i] == '\r' || report[i] == '\n')
            ++breaks;
        if (report.compare(i, 2, "\r\n") == 0)
            ++lineEnds;
    }
    if (store.size() != added || lineEnds != added || breaks != 2 * added)
        std::abort();
    if (store.lines().size() != added || store.back() != EscapeReportText(text.substr(text.rfind('\0') + 1)))
        std::abort();
    return 0;
}
