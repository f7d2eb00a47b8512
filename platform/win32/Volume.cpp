/*
 * Tells how many bytes the calling user may still use on the volume of a path, quotas included.
 */
#include "platform/Volume.h"

#include "platform/win32/Win32.h"

namespace trelvani::platform {

std::optional<std::uint64_t> FreeBytesAvailable(const std::string& path, std::error_code* why) {
    ULARGE_INTEGER available{};
    if (path.empty() || !GetDiskFreeSpaceExW(win32::ApiPath(path).c_str(), &available, nullptr, nullptr)) {
        // An empty path skips the system call, so there is no last error to report and a fixed one
        // stands in.
        if (why)
            *why = path.empty() ? std::make_error_code(std::errc::no_such_file_or_directory)
                                : win32::LastError();
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(available.QuadPart);
}

} // namespace trelvani::platform
