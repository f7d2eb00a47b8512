#include "platform/posix/AtPath.h"

#include "platform/FileStatus.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace trelvani::platform {

namespace {

// One step down from folder; below a confining root, no link is followed and nothing leads out.
int OpenFolder(int folder, const std::string& relative, bool confined) {
    if (!confined)
        return openat(folder, relative.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    return static_cast<int>(syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how));
}

// Where the leaf begins: after the last separator that is not a trailing one.
std::size_t LeafStart(const std::string& path, std::size_t from) {
    std::size_t end = path.size();
    while (end > from + 1 && path[end - 1] == '/')
        --end; // a trailing separator belongs to the leaf
    const std::size_t slash = path.rfind('/', end - 1);
    return slash == std::string::npos || slash < from ? from : slash + 1;
}

// The folder below a root that the last confined path led to, kept open per thread: the files of one
// folder come one after another, and each would otherwise open the root and step down again. A folder
// moved away meanwhile keeps its descriptor, which leads to no place the mover could not write.
struct LastFolder {
    std::string key;
    UniqueFd fd;
};
thread_local LastFolder lastFolder;

} // namespace

void ForgetOpenFolders() {
    lastFolder.fd.reset();
    lastFolder.key.clear();
}

AtPath::AtPath(const std::string& path) {
    if (path.size() < PATH_MAX) {
        name_ = path.c_str(); // the common case costs no copy
        return;
    }
    const std::size_t leaf = LeafStart(path, 0);
    if (leaf <= 1) {
        error_ = ENAMETOOLONG;
        return;
    }
    folder_.adopt(open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    descend(path, path[0] == '/' ? 1 : 0, leaf, false);
}

AtPath::AtPath(const std::string& path, const std::string& root) {
    std::size_t rootLength = root.size();
    while (rootLength > 1 && root[rootLength - 1] == '/')
        --rootLength;
    const bool below = !root.empty() && path.size() > rootLength + 1 &&
                       path.compare(0, rootLength, root, 0, rootLength) == 0 && path[rootLength] == '/';
    if (!below) {
        // Not below the root: as without one (the root itself may be a link the user chose).
        *this = AtPath(path);
        return;
    }
    const std::size_t leaf = LeafStart(path, rootLength + 1);
    // The root's length is part of the key: below another root the same folders are checked anew.
    std::string key = std::to_string(rootLength) + ':' + path.substr(0, leaf);
    if (lastFolder.fd.get() >= 0 && lastFolder.key == key) {
        borrowed_ = lastFolder.fd.get();
        leaf_ = path.substr(leaf);
    } else {
        const std::string rootPath = root.substr(0, rootLength);
        const AtPath top(rootPath);
        if (!top.ok()) {
            error_ = top.error();
            return;
        }
        folder_.adopt(openat(top.dir(), top.name(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        descend(path, rootLength + 1, leaf, true);
        if (ok()) {
            lastFolder.fd.adopt(fcntl(folder_.get(), F_DUPFD_CLOEXEC, 0));
            lastFolder.key = std::move(key);
        }
    }
    // "sub/" would make the system follow a link named sub: the leaf goes without its separators.
    while (leaf_.size() > 1 && leaf_.back() == '/')
        leaf_.pop_back();
    name_ = leaf_.c_str();
}

AtPath& AtPath::operator=(AtPath&& other) noexcept {
    folder_.adopt(other.folder_.release());
    borrowed_ = other.borrowed_;
    leaf_ = std::move(other.leaf_);
    error_ = other.error_;
    // A name into the caller's path stays valid; one into our own leaf moves with it.
    name_ = leaf_.empty() ? other.name_ : leaf_.c_str();
    return *this;
}

void AtPath::descend(const std::string& path, std::size_t at, std::size_t leaf, bool confined) {
    leaf_ = path.substr(leaf);
    name_ = leaf_.c_str();
    // Step down in pieces the system accepts, each ending at a separator.
    while (folder_.get() >= 0 && at + 1 < leaf) {
        std::size_t end = leaf - 1;
        if (end - at >= PATH_MAX - 1) {
            end = path.rfind('/', at + PATH_MAX - 2);
            if (end == std::string::npos || end <= at) {
                error_ = ENAMETOOLONG; // one name longer than the system allows
                return;
            }
        }
        folder_.adopt(OpenFolder(folder_.get(), path.substr(at, end - at), confined));
        at = end + 1;
    }
    if (folder_.get() < 0)
        error_ = errno;
}

int AtPath::dir() const {
    if (folder_.get() >= 0)
        return folder_.get();
    return borrowed_ >= 0 ? borrowed_ : AT_FDCWD;
}

} // namespace trelvani::platform
