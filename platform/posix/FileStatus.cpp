#include "platform/FileStatus.h"

#include <sys/stat.h>
#include <unistd.h>

namespace trelvani::platform {

std::optional<FileStatus> StatusOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return std::nullopt;
    FileStatus status;
    status.isDirectory = S_ISDIR(st.st_mode);
    status.readOnly = (st.st_mode & S_IWUSR) == 0;
    status.size = status.isDirectory ? 0 : static_cast<std::int64_t>(st.st_size);
    status.lastWrite = {static_cast<std::int64_t>(st.st_mtim.tv_sec),
                        static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
    return status;
}

bool ClearReadOnly(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return false;
    if (st.st_mode & S_IWUSR)
        return true;
    return chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

} // namespace trelvani::platform

namespace trelvani::platform {

bool CanWrite(const std::string& path) {
    return !path.empty() && access(path.c_str(), W_OK) == 0;
}

} // namespace trelvani::platform
