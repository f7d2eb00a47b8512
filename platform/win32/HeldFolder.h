#pragma once

#include "platform/win32/Win32.h"

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace trelvani::platform::win32 {

// A folder made ready for calls on the names in it. Below a root, every folder from the root down to
// this one is opened and held: none may be a reparse point (a link or a junction:
// std::errc::too_many_symbolic_link_levels), and while they are held no one can rename, remove or swap
// them, so a name in the folder leads where it was checked to lead. The root itself may be a link the
// user chose. A folder not below the root is taken as it is.
class HeldFolder {
public:
    HeldFolder(std::string_view folder, std::string_view root);

    std::error_code error() const { return error_; }
    // The path of a name in the folder as the wide API takes it.
    std::wstring child(std::wstring_view name) const { return path_ + std::wstring(name); }
    // The folder itself, ending with "\".
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
    std::vector<Handle> held_;
    std::error_code error_;
};

// The folder part and the last name of a file's path ("\" or "/" as separators).
struct SplitPath {
    explicit SplitPath(std::string_view path);
    std::string folder; // with its trailing separator; empty for a bare name
    std::string leaf;
};

// Whether the opened file or folder is a reparse point. Wine opens the link's target even when asked
// for the link itself, so the name is looked at too: a folder link shows there.
bool IsReparsePoint(HANDLE h, const std::wstring& apiPath);

} // namespace trelvani::platform::win32
