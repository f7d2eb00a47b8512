/*
 * Answers questions about a path (kind, size, times, whether it can be written) and makes two
 * kinds of change: giving a file its owner write bit and creating folders. Calls that take a root
 * reach the path through AtPath's folder descriptor and name, and a non-empty root also stops them
 * following a link at the last name. Both changes pass through the caller's CallGate, and a
 * refused gate means the change isn't made.
 */
#include "platform/FileStatus.h"

#include "platform/posix/AtPath.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvani::platform {

namespace {

// Whether path lies below root (by name: the calls below a root then go through real folders only).
bool IsBelow(const std::string& path, const std::string& root) {
    std::size_t length = root.size();
    while (length > 1 && root[length - 1] == '/')
        --length;
    // The slash check keeps siblings out: with root "/a/b/", length becomes 4, so "/a/b/c" passes
    // while "/a/bc" and the root itself fail.
    return path.size() > length + 1 && path.compare(0, length, root, 0, length) == 0 && path[length] == '/';
}

} // namespace

std::optional<FileStatus> StatusOf(const std::string& path, const std::string& root) {
    if (path.empty())
        return std::nullopt;
    const AtPath at(path, root);
    struct stat st {};
    if (!at.ok() || fstatat(at.dir(), at.name(), &st, root.empty() ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    FileStatus status;
    status.isLink = S_ISLNK(st.st_mode);
    status.isDirectory = S_ISDIR(st.st_mode);
    // Looks at the owner's write bit alone, whoever is running; CanWrite asks the system about
    // this process instead.
    status.readOnly = (st.st_mode & S_IWUSR) == 0;
    status.size = status.isDirectory ? 0 : static_cast<std::int64_t>(st.st_size);
    status.lastWrite = {static_cast<std::int64_t>(st.st_mtim.tv_sec),
                        static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
    return status;
}

bool ClearReadOnly(const std::string& path, const std::string& root, CallGate* gate) {
    if (path.empty() || (!root.empty() && !IsBelow(path, root)))
        return false;
    const AtPath at(path, root);
    if (!at.ok())
        return false;
    // The mode is changed on the open file: a link put in its place meanwhile is not followed.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (root.empty() ? 0 : O_NOFOLLOW);
    const int fd = openat(at.dir(), at.name(), flags);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // A file that already has the bit succeeds without entering the gate.
    if (ok && (st.st_mode & S_IWUSR) == 0) {
        const GateScope scope(gate);
        // The mask drops the file type but keeps the setuid, setgid and sticky bits: 0100444
        // becomes 0444, then 0644.
        ok = scope && fchmod(fd, (st.st_mode & 07777) | S_IWUSR) == 0;
    }
    close(fd);
    return ok;
}

std::optional<std::string> ResolvedPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result, which must be freed here; it fails if
    // any part of the path doesn't exist.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string out = resolved;
    free(resolved);
    return out;
}

bool CanWrite(const std::string& path) {
    return !path.empty() && access(path.c_str(), W_OK) == 0;
}

namespace {

int MakeFolders(const std::string& path, const std::string& root, CallGate* gate) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty())
        return ENOENT;
    // Each folder is one call through the gate: a run given up while one is held makes no more.
    const auto make = [gate](const AtPath& at) {
        const GateScope scope(gate);
        if (!scope) {
            errno = ECANCELED;
            return -1;
        }
        return mkdirat(at.dir(), at.name(), 0777);
    };
    {
        const AtPath at(folder, root);
        if (at.ok() && make(at) == 0)
            return 0;
        // Read before any other call can overwrite errno.
        const int error = at.ok() ? errno : at.error();
        if (error == EEXIST) {
            struct stat st {};
            if (fstatat(at.dir(), at.name(), &st, root.empty() ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
                return errno;
            // A link shows up here only under a root; without one it was followed, so a link to a
            // folder counts as the folder.
            return S_ISDIR(st.st_mode) ? 0 : S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
        }
        if (error != ENOENT)
            return error;
    }
    const std::size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return ENOENT;
    // ENOENT means a parent is missing, so parents come first: for "/a/b/c" with only "/a"
    // present, this call makes "/a/b", then "c" is tried again.
    if (const int error = MakeFolders(folder.substr(0, slash), root, gate))
        return error;
    const AtPath at(folder, root);
    if (at.ok() && make(at) == 0)
        return 0;
    return at.ok() ? (errno == EEXIST ? 0 : errno) : at.error();
}

} // namespace

std::error_code MakeFolderWithParents(const std::string& path, const std::string& root, CallGate* gate) {
    if (const int error = MakeFolders(path, root, gate))
        return {error, std::generic_category()};
    return {};
}

} // namespace trelvani::platform
