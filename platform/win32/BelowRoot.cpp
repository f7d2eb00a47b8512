/*
 * Decides by spelling alone whether a path lies under a root, then asks the file system about the
 * folders in between. The walk depends on that first test: it starts just past the root's length,
 * a position that means something only once the prefix has matched. The root's own attributes are
 * never queried.
 */
#include "platform/win32/BelowRoot.h"

#include "platform/win32/Win32.h"

namespace trelvani::platform::win32 {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The length of root without the separators at its end.
std::size_t RootLength(const std::string& root) {
    std::size_t length = root.size();
    while (length > 0 && IsSeparator(root[length - 1]))
        --length;
    return length;
}

bool SameNames(const std::string& a, const std::string& b) {
    const std::wstring wa = Wide(a);
    const std::wstring wb = Wide(b);
    for (std::size_t i = 0; i < wa.size() && i < wb.size(); ++i)
        if ((wa[i] == L'/' || wa[i] == L'\\') != (wb[i] == L'/' || wb[i] == L'\\'))
            return false;
    return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                                static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

bool IsBelowRoot(const std::string& path, const std::string& root) {
    const std::size_t length = RootLength(root);
    // The size test comes first because it keeps path[length] in range. The separator test stops
    // "C:\out" from claiming "C:\output\x", where index 6 holds 'p'.
    return length > 0 && path.size() > length + 1 && IsSeparator(path[length]) &&
           SameNames(path.substr(0, length), root.substr(0, length));
}

std::error_code CheckRealFolders(const std::string& path, const std::string& root, bool leaf) {
    if (!IsBelowRoot(path, root)) {
        const std::size_t length = RootLength(root);
        std::size_t end = path.size();
        while (end > 0 && IsSeparator(path[end - 1]))
            --end;
        if (length > 0 && end == length && SameNames(path.substr(0, end), root.substr(0, length)))
            return {}; // the root itself, which may be a link
        return std::make_error_code(std::errc::cross_device_link);
    }
    std::size_t end = path.size();
    while (end > 0 && IsSeparator(path[end - 1]))
        --end;
    std::size_t at = RootLength(root) + 1;
    // Goes from the outermost folder inwards: for root "C:\out" and path "C:\out\a\b.txt" it
    // queries "C:\out\a", then the full path only with leaf.
    while (at < end) {
        std::size_t stop = at;
        while (stop < end && !IsSeparator(path[stop]))
            ++stop;
        if (stop == end && !leaf)
            break;
        // Doubled separators give an empty name, which is skipped.
        if (stop > at) {
            const DWORD attributes = GetFileAttributesW(ApiPath(path.substr(0, stop)).c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES)
                return LastError();
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                return std::make_error_code(std::errc::too_many_symbolic_link_levels);
        }
        at = stop + 1;
    }
    return {};
}

} // namespace trelvani::platform::win32
