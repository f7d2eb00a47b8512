#include "platform/ProgramFile.h"

#include "platform/win32/Win32.h"

namespace trelvani::platform {

std::string ProgramFilePath() {
    // The name is cut short without notice when the buffer is too small: grow it until it fits,
    // up to the longest path the system has.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    // A program started through a long-path name gets that form back; the program's paths are plain.
    std::wstring_view path = buffer;
    if (path.starts_with(L"\\\\?\\UNC\\"))
        return "\\\\" + win32::Utf8(path.substr(8));
    if (path.starts_with(L"\\\\?\\"))
        return win32::Utf8(path.substr(4));
    return win32::Utf8(path);
}

} // namespace trelvani::platform
