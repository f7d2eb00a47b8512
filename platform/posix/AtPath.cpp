#include "platform/posix/AtPath.h"

#include "platform/FileStatus.h"

#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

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

// The folders below a root that the last confined path went through, each held open, per thread:
// the files of one folder come one after another and those of its neighbour next, so a call opens only
// the folders where its path parts from the last one's, one step each, and a file in the same folder
// costs no call. Two roots are kept (the source's and the destination's, met in turn). A folder moved
// away meanwhile keeps its descriptor, which leads to no place the mover could not write.
struct OpenChain {
    std::string root; // without trailing separators
    std::shared_ptr<const UniqueFd> rootFolder;
    std::vector<std::string> names; // the folders below the root, outermost first
    std::vector<std::shared_ptr<const UniqueFd>> folders;

    void cut(std::size_t depth) {
        names.resize(depth);
        folders.resize(depth);
    }
};
thread_local std::array<OpenChain, 2> chains;

// The chain of root, the last used first; another root takes the place of the one used longer ago.
OpenChain& ChainOf(std::string_view root) {
    if (chains[0].root != root || !chains[0].rootFolder) {
        std::swap(chains[0], chains[1]);
        if (chains[0].root != root || !chains[0].rootFolder)
            chains[0] = {};
    }
    return chains[0];
}

std::shared_ptr<const UniqueFd> Shared(int fd) {
    return std::make_shared<const UniqueFd>(fd);
}

} // namespace

void ForgetOpenFolders() {
    for (OpenChain& chain : chains)
        chain = {};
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
    OpenChain& chain = ChainOf(std::string_view(root).substr(0, rootLength));
    if (!chain.rootFolder) {
        const std::string rootPath = root.substr(0, rootLength);
        const AtPath top(rootPath);
        if (!top.ok()) {
            error_ = top.error();
            return;
        }
        const int fd = openat(top.dir(), top.name(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            error_ = errno;
            return;
        }
        chain.root = rootPath;
        chain.rootFolder = Shared(fd);
    }
    held_ = chain.rootFolder;
    std::size_t depth = 0;
    for (std::size_t at = rootLength + 1; at < leaf;) {
        const std::size_t end = path.find('/', at); // the leaf begins after a separator
        const std::string_view name(path.data() + at, end - at);
        at = end + 1;
        if (name.empty())
            continue;
        if (name == "." || name == "..") {
            // Not a folder of its own: such a path goes in one piece from the root, and is not kept.
            chain.cut(0);
            descend(chain.rootFolder->get(), path, rootLength + 1, leaf, true);
            held_.reset();
            break;
        }
        if (depth < chain.names.size() && chain.names[depth] == name) {
            held_ = chain.folders[depth++];
            continue;
        }
        chain.cut(depth);
        const int fd = OpenFolder(held_->get(), std::string(name), true);
        if (fd < 0) {
            error_ = errno;
            return;
        }
        chain.names.emplace_back(name);
        chain.folders.push_back(Shared(fd));
        held_ = chain.folders[depth++];
    }
    // Folders deeper than this path stay open: a call higher up (a file in the root, say) does not close
    // the way back down.
    if (!ok())
        return;
    leaf_ = path.substr(leaf);
    // "sub/" would make the system follow a link named sub: the leaf goes without its separators.
    while (leaf_.size() > 1 && leaf_.back() == '/')
        leaf_.pop_back();
    name_ = leaf_.c_str();
}

AtPath& AtPath::operator=(AtPath&& other) noexcept {
    folder_.adopt(other.folder_.release());
    held_ = std::move(other.held_);
    leaf_ = std::move(other.leaf_);
    error_ = other.error_;
    // A name into the caller's path stays valid; one into our own leaf moves with it.
    name_ = leaf_.empty() ? other.name_ : leaf_.c_str();
    return *this;
}

void AtPath::descend(const std::string& path, std::size_t at, std::size_t leaf, bool confined) {
    descend(folder_.get(), path, at, leaf, confined);
}

void AtPath::descend(int from, const std::string& path, std::size_t at, std::size_t leaf, bool confined) {
    leaf_ = path.substr(leaf);
    name_ = leaf_.c_str();
    // Step down in pieces the system accepts, each ending at a separator.
    int folder = from;
    while (folder >= 0 && at + 1 < leaf) {
        std::size_t end = leaf - 1;
        if (end - at >= PATH_MAX - 1) {
            end = path.rfind('/', at + PATH_MAX - 2);
            if (end == std::string::npos || end <= at) {
                error_ = ENAMETOOLONG; // one name longer than the system allows
                return;
            }
        }
        folder_.adopt(OpenFolder(folder, path.substr(at, end - at), confined));
        folder = folder_.get();
        at = end + 1;
    }
    if (folder < 0)
        error_ = errno;
}

int AtPath::dir() const {
    if (folder_.get() >= 0)
        return folder_.get();
    return held_ ? held_->get() : AT_FDCWD;
}

} // namespace trelvani::platform
