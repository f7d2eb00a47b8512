#include "platform/FileText.h"

#include "platform/win32/Win32.h"

#include <algorithm>

namespace trelvani::platform {

namespace {

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The code page's bytes of wide, or nothing when a character has no form of its own there. No best
// fit: "ł" must not quietly become "l", nor "Ω" an "O".
std::optional<std::string> ToCodePage(std::wstring_view wide) {
    if (wide.empty())
        return std::string();
    const UINT codePage = GetACP();
    const int size = static_cast<int>(wide.size());
    if (codePage == CP_UTF8) // the system's "UTF-8 for every program" setting: everything fits
        return win32::Utf8(wide);
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, nullptr,
                                      &usedDefault);
    if (n <= 0 || usedDefault)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, out.data(), n, nullptr,
                        &usedDefault);
    if (usedDefault)
        return std::nullopt;
    // Without best fit a character can still come back as another one (code pages with several
    // forms of a character); only a round trip proves the name stays what it is.
    const int back = MultiByteToWideChar(CP_ACP, 0, out.data(), n, nullptr, 0);
    std::wstring again(static_cast<std::size_t>(back), L'\0');
    MultiByteToWideChar(CP_ACP, 0, out.data(), n, again.data(), back);
    if (again != wide)
        return std::nullopt;
    return out;
}

} // namespace

bool FitsPlainText(std::string_view utf8) {
    return IsAscii(utf8) || ToCodePage(win32::Wide(utf8)).has_value();
}

std::optional<std::string> ToPlainText(std::string_view utf8) {
    if (IsAscii(utf8))
        return std::string(utf8);
    // A byte that is no UTF-8 would widen to U+FFFD, which no ANSI code page holds.
    return ToCodePage(win32::Wide(utf8));
}

std::string FromPlainText(std::string_view bytes) {
    if (bytes.empty() || IsAscii(bytes))
        return std::string(bytes);
    const int size = static_cast<int>(bytes.size());
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), n);
    return win32::Utf8(wide);
}

} // namespace trelvani::platform
