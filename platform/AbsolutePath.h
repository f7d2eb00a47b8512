#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace trelvani::platform {

// Whether path names its place without the current folder: "/..." on Linux; "X:\..." or a network
// name "\\server\share" on Windows, where "\x" and "X:x" still hang on the current drive or folder.
bool IsAbsolutePath(std::string_view path);

// path taken from the current folder (on Windows also from the current folder of its drive); an
// absolute path comes back as it is. The reason in ec when the current folder cannot be had.
std::string AbsolutePath(const std::string& path, std::error_code& ec);

} // namespace trelvani::platform
