#pragma once

#include "platform/posix/UniqueFd.h"

#include <memory>
#include <string>

namespace trelvani::platform {

// A path made ready for the *at system calls. One the system takes whole goes as it is; a longer one
// (beyond PATH_MAX, as deep trees on a medium have) is opened folder by folder, so that such files are
// walked and copied like any other. ok() is false with error() set when a folder on the way fails.
class AtPath {
public:
    explicit AtPath(const std::string& path);
    AtPath(std::string&&) = delete; // name() would point into a temporary
    // The same for a path below root, except that nothing between root and the leaf may be a link
    // (ELOOP) or lead out of root: what lies below a destination is reached only through real folders.
    // The root itself may be a link, and the leaf is for the caller to treat (e.g. AT_SYMLINK_NOFOLLOW).
    AtPath(const std::string& path, const std::string& root);
    AtPath(const AtPath&) = delete;
    AtPath& operator=(const AtPath&) = delete;

    bool ok() const { return error_ == 0; }
    int error() const { return error_; }
    // AT_FDCWD or an open folder.
    int dir() const;
    // Relative to dir(). Points into the path given, which must outlive this object, unless the path
    // was too long.
    const char* name() const { return name_; }

private:
    AtPath& operator=(AtPath&& other) noexcept;
    void descend(const std::string& path, std::size_t at, std::size_t leaf, bool confined);
    void descend(int from, const std::string& path, std::size_t at, std::size_t leaf, bool confined);

    UniqueFd folder_;
    // A folder of the open chain below a root (see AtPath.cpp): shared, so that it stays open for
    // as long as this path lives, whatever the next calls open.
    std::shared_ptr<const UniqueFd> held_;
    std::string leaf_;
    const char* name_ = "";
    int error_ = 0;
};

} // namespace trelvani::platform
