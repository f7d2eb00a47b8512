#include "platform/posix/AtPath.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>

namespace trelvani::platform {

AtPath::AtPath(const std::string& path) {
    if (path.size() < PATH_MAX) {
        name_ = path.c_str(); // the common case costs no copy
        return;
    }
    std::size_t leaf = path.find_last_of('/');
    while (leaf != std::string::npos && leaf > 0 && leaf + 1 == path.size())
        leaf = path.find_last_of('/', leaf - 1); // a trailing separator belongs to the leaf
    if (leaf == std::string::npos || leaf == 0) {
        error_ = ENAMETOOLONG;
        return;
    }
    leaf_ = path.substr(leaf + 1);
    name_ = leaf_.c_str();
    // Step down in pieces the system accepts, each ending at a separator.
    std::size_t at = 0;
    if (path[0] == '/') {
        folder_.adopt(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        at = 1;
    } else {
        folder_.adopt(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    while (folder_.get() >= 0 && at < leaf) {
        std::size_t end = leaf;
        if (end - at >= PATH_MAX - 1) {
            end = path.rfind('/', at + PATH_MAX - 2);
            if (end == std::string::npos || end <= at) {
                error_ = ENAMETOOLONG; // one name longer than the system allows
                return;
            }
        }
        const std::string piece = path.substr(at, end - at);
        folder_.adopt(openat(folder_.get(), piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        at = end + 1;
    }
    if (folder_.get() < 0)
        error_ = errno;
}

int AtPath::dir() const {
    return folder_.get() >= 0 ? folder_.get() : AT_FDCWD;
}

} // namespace trelvani::platform
