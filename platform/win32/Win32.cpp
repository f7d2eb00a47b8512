/*
 * Turns paths, text and error numbers into the forms the Windows API and the standard library
 * expect. Text is converted with an explicit length in both directions. A path is widened first,
 * then its slashes are turned, and its shape decides whether it is collapsed and gets the
 * long-path prefix. Error numbers keep their value inside one shared category, which looks up a
 * portable kind when a code is compared and asks the system for a text when one is wanted.
 */
#include "platform/win32/Win32.h"

namespace trelvani::platform::win32 {

std::wstring Wide(std::string_view utf8) {
    // The conversion call treats a length of 0 as an error, so empty text is answered here.
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    // The first call measures and the second fills. The length is passed explicitly, so no
    // terminator is needed or counted: the two bytes of "ä" give n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
    return out;
}

std::string Utf8(std::wstring_view wide) {
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

namespace {

// What the system does to a path without the "\\?\" prefix and no longer does to one with it: "." and ".."
// segments and doubled separators are taken out. The first `fixed` characters (the drive) stay.
std::wstring Collapsed(const std::wstring& path, std::size_t fixed) {
    std::wstring out = path.substr(0, fixed);
    std::size_t at = fixed;
    // "<=" lets a path that ends in a separator, or is just the drive, run one last round with an
    // empty segment, which adds nothing.
    while (at <= path.size()) {
        std::size_t stop = path.find(L'\\', at);
        if (stop == std::wstring::npos)
            stop = path.size();
        const std::wstring_view segment(path.data() + at, stop - at);
        const bool last = stop == path.size();
        if (segment == L"..") {
            // Never above the drive, as the system does it.
            std::size_t cut = out.size() > fixed ? out.size() - 1 : fixed;
            // The cut starts before the trailing separator and runs back to the one before it. For
            // "C:\a\b\..\c", out is "C:\a\b\" at the "..", shrinks to "C:\a\" and ends as
            // "C:\a\c".
            while (cut > fixed && out[cut - 1] != L'\\')
                --cut;
            out.resize(cut);
        } else if (!segment.empty() && segment != L".") {
            out.append(segment);
            // The separator follows its segment, so one at the end of the path survives: "C:\a\"
            // stays as it is.
            if (!last)
                out += L'\\';
        }
        at = stop + 1;
    }
    return out;
}

} // namespace

// Slashes are turned before the shape is tested, so "//server/share" is recognised as a network
// name too.
std::wstring ApiPath(std::string_view path) {
    std::wstring w = Wide(path);
    for (auto& c : w)
        if (c == L'/')
            c = L'\\';
    // Paths already in one of these forms must not get a second prefix. This test has to precede
    // the network one, since they also begin with two backslashes.
    if (w.rfind(L"\\\\?\\", 0) == 0 || w.rfind(L"\\\\.\\", 0) == 0)
        return w;
    // The separator after the colon is required: "C:x" is relative to that drive's current folder
    // and is returned without a prefix.
    const bool drive = w.size() >= 3 && w[1] == L':' && w[2] == L'\\' &&
                       ((w[0] >= L'A' && w[0] <= L'Z') || (w[0] >= L'a' && w[0] <= L'z'));
    if (drive)
        return L"\\\\?\\" + Collapsed(w, 3);
    // The two leading backslashes are replaced by the prefix: "\\server\share\x" becomes
    // "\\?\UNC\server\share\x".
    if (w.size() > 2 && w[0] == L'\\' && w[1] == L'\\')
        return L"\\\\?\\UNC\\" + Collapsed(w.substr(2), 0);
    return w;
}

namespace {

std::errc KindOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return std::errc::no_such_file_or_directory;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
    case ERROR_PRIVILEGE_NOT_HELD:
        return std::errc::permission_denied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return std::errc::no_space_on_device;
    case ERROR_WRITE_PROTECT:
        return std::errc::read_only_file_system;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return std::errc::file_exists;
    case ERROR_DIR_NOT_EMPTY:
        return std::errc::directory_not_empty;
    case ERROR_DIRECTORY:
        return std::errc::not_a_directory;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
        return std::errc::filename_too_long;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return std::errc::illegal_byte_sequence;
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_CANT_ACCESS_FILE:
        return std::errc::too_many_symbolic_link_levels;
    case ERROR_OPERATION_ABORTED:
    case ERROR_CANCELLED:
        return std::errc::operation_canceled;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
        return std::errc::device_or_resource_busy;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
        return std::errc::io_error;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
        return std::errc::no_such_device;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return std::errc::not_supported;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return std::errc::not_enough_memory;
    case ERROR_TOO_MANY_OPEN_FILES:
        return std::errc::too_many_files_open;
    case ERROR_SEM_TIMEOUT:
    case WAIT_TIMEOUT:
        return std::errc::timed_out;
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NO_NETWORK:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_CONNECTION_ABORTED:
        return std::errc::network_down;
    case ERROR_INVALID_PARAMETER:
        return std::errc::invalid_argument;
    // The empty value means that the number has no portable kind; default_error_condition() tests
    // for it.
    default:
        return std::errc{};
    }
}

class Category final : public std::error_category {
public:
    const char* name() const noexcept override { return "win32"; }
    std::string message(int error) const override {
        wchar_t* text = nullptr;
        // With ALLOCATE_BUFFER the system stores a buffer of its own in text, hence the cast of
        // the pointer's address and the LocalFree below. IGNORE_INSERTS leaves placeholders such
        // as %1 alone, as no arguments are passed for them.
        const DWORD n = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::string out;
        if (n != 0 && text) {
            std::wstring_view w(text, n);
            while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' '))
                w.remove_suffix(1);
            out = Utf8(w);
        }
        if (text)
            LocalFree(text);
        // Printed unsigned, so that a number above the int range reads as the system writes it:
        // -2147024891 gives "Fehler 2147942405".
        if (out.empty())
            out = "Fehler " + std::to_string(static_cast<unsigned long>(error));
        return out;
    }
    std::error_condition default_error_condition(int error) const noexcept override {
        const std::errc kind = KindOf(static_cast<DWORD>(error));
        // An unlisted number stays in this category and so equals no std::errc, while
        // ERROR_SHARING_VIOLATION, for instance, equals device_or_resource_busy.
        if (kind == std::errc{})
            return {error, *this};
        return std::make_error_condition(kind);
    }
};

} // namespace

// Categories are compared by address, so all codes must refer to this one object. It is built on
// first use.
const std::error_category& Win32Category() {
    static const Category category;
    return category;
}

std::error_code Win32Error(DWORD error) {
    return {static_cast<int>(error), Win32Category()};
}

// Call this directly after the failed call, because a further API call may overwrite the thread's
// error number.
std::error_code LastError() {
    return Win32Error(GetLastError());
}

} // namespace trelvani::platform::win32
