#include "platform/AbsolutePath.h"

#include "platform/win32/Win32.h"

namespace trelvani::platform {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

} // namespace

bool IsAbsolutePath(std::string_view path) {
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
        return true; // a network name, or a "\\?\" path
    const bool letter =
        path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter && path[1] == ':' && IsSeparator(path[2]);
}

std::string AbsolutePath(const std::string& path, std::error_code& ec) {
    ec.clear();
    if (IsAbsolutePath(path))
        return path;
    // A relative path takes no "\\?\": the system resolves it against the current folder itself.
    const std::wstring wide = win32::ApiPath(path);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) {
            ec = win32::LastError();
            return path;
        }
        if (n < full.size()) {
            full.resize(n);
            return win32::Utf8(full);
        }
        full.resize(n); // n counts the terminating zero when the buffer was too small
    }
}

} // namespace trelvani::platform
