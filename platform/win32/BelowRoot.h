#pragma once

#include <string>
#include <system_error>

namespace trelvani::platform::win32 {

// Whether path lies below root, compared as the file system compares names (letter case ignored,
// "/" and "\" alike).
bool IsBelowRoot(const std::string& path, const std::string& root);

// Whether the folders between root and path are real folders: std::errc::too_many_symbolic_link_levels
// at the first reparse point (a link, a junction), the system's error when one cannot be reached,
// std::errc::cross_device_link when path is neither root nor below it. With leaf, path itself is checked too.
// Windows has no calls relative to an open folder for the plain file API, so this is a look along the
// way just before the call.
std::error_code CheckRealFolders(const std::string& path, const std::string& root, bool leaf);

} // namespace trelvani::platform::win32
