#include "platform/AbsolutePath.h"

#include <filesystem>

namespace trelvani::platform {

bool IsAbsolutePath(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

std::string AbsolutePath(const std::string& path, std::error_code& ec) {
    ec.clear();
    if (IsAbsolutePath(path))
        return path;
    // Paths are bytes here: std::filesystem keeps them as they are.
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.string();
}

} // namespace trelvani::platform
