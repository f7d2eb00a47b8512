/*
 * Tells how many bytes an unprivileged user can still fill on the file system holding a path.
 */
#include "platform/Volume.h"

#include <cerrno>

#include <sys/statvfs.h>

namespace trelvani::platform {

std::optional<std::uint64_t> FreeBytesAvailable(const std::string& path, std::error_code* why) {
    struct statvfs vfs {};
    if (path.empty() || statvfs(path.c_str(), &vfs) != 0) {
        if (why)
            *why = {path.empty() ? ENOENT : errno, std::generic_category()};
        return std::nullopt;
    }
    // Widened before multiplying: 1000 blocks of 4096 bytes give 4096000.
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

} // namespace trelvani::platform
