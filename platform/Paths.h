#pragma once

#include <string>
#include <string_view>

namespace trelvani::platform {

// The native folder separator; every rule about a leading or trailing separator uses it.
#ifdef _WIN32
inline constexpr char PathSeparator = '\\';
#else
inline constexpr char PathSeparator = '/';
#endif

inline bool EndsWithSeparator(std::string_view path) {
    return !path.empty() && path.back() == PathSeparator;
}

inline std::string WithTrailingSeparator(std::string path) {
    if (!EndsWithSeparator(path))
        path += PathSeparator;
    return path;
}

// A path that begins with two separators is a network name, which names no drive.
inline bool IsNetworkName(std::string_view path) {
    return path.size() >= 2 && path[0] == PathSeparator && path[1] == PathSeparator;
}

} // namespace trelvani::platform
