/*
 * Reads a folder entry by entry through an open directory stream and answers two questions about
 * paths: whether the kernel itself makes up their file system, and which file they lead to. The
 * constructor opens the folder by descriptor, so next() looks at entries relative to that open
 * folder and not by path. A failure to open or to read on is kept in error_. A failure on a single
 * entry goes into that entry, and the listing continues.
 */
#include "platform/DirectorySearch.h"

#include "platform/posix/AtPath.h"

#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <system_error>
#include <unistd.h>

namespace trelvani::platform {

struct DirectorySearch::Handle {
    DIR* dir = nullptr;
    ~Handle() {
        if (dir)
            closedir(dir);
    }
};

namespace {

// The link case comes up just for a mode read without following links, which next() does after the
// following call has failed. What is left at the end are character and block devices.
EntryKind KindOf(mode_t mode) {
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISFIFO(mode))
        return EntryKind::Pipe;
    if (S_ISSOCK(mode))
        return EntryKind::Socket;
    if (S_ISLNK(mode))
        return EntryKind::DanglingLink;
    return EntryKind::Device;
}

// Builds the entry from whichever stat next() obtained, so for a working link the size, time and
// identity are those of its target. ReadOnly looks at the owner's write bit alone: mode 0444 sets
// it, 0644 does not.
DirEntry EntryFromStat(const char* name, const struct stat& st) {
    DirEntry entry;
    entry.name = name;
    entry.kind = KindOf(st.st_mode);
    const bool isDir = S_ISDIR(st.st_mode);
    if (isDir)
        entry.attributes |= Directory;
    if ((st.st_mode & S_IWUSR) == 0)
        entry.attributes |= ReadOnly;
    if (name[0] == '.' && entry.name != "." && entry.name != "..")
        entry.attributes |= Hidden;
    entry.size = isDir ? 0 : static_cast<std::int64_t>(st.st_size);
    entry.lastWrite = {static_cast<std::int64_t>(st.st_mtim.tv_sec),
                       static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
    // An inode number is unique only within its file system, so the device number has to go with
    // it.
    entry.identity =
        FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return entry;
}

} // namespace

DirectorySearch::DirectorySearch(const std::string& folder, const std::string& root)
    : handle_(std::make_unique<Handle>()) {
    // With a root, AtPath refuses links on the way down but leaves the last name to the caller;
    // O_NOFOLLOW below covers that one.
    const AtPath at(folder, root);
    if (!at.ok()) {
        error_ = {at.error(), std::generic_category()};
        return;
    }
    // O_DIRECTORY: whatever the name has become meanwhile, nothing but a folder is opened.
    const int fd =
        openat(at.dir(), at.name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (root.empty() ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        error_ = {errno, std::generic_category()};
        return;
    }
    // On success the stream owns fd and closedir closes it. On failure fd is still ours, and errno
    // is saved before close can overwrite it.
    handle_->dir = fdopendir(fd);
    if (!handle_->dir) {
        error_ = {errno, std::generic_category()};
        close(fd);
    }
}

DirectorySearch::~DirectorySearch() = default;

bool DirectorySearch::isOpen() const {
    return handle_->dir != nullptr;
}

// False means the end of the folder or a read failure; error_ tells them apart. The names "." and
// ".." are handed out like other entries when they can be examined.
bool DirectorySearch::next(DirEntry& entry) {
    if (!handle_->dir)
        return false;
    const int fd = dirfd(handle_->dir);
    for (;;) {
        // readdir returns null both at the end and on failure, and leaves errno alone at the end.
        // Without this reset, a value left by a failed fstatat in an earlier round would pass for
        // a read error.
        errno = 0;
        const dirent* d = readdir(handle_->dir);
        if (!d) {
            if (errno != 0)
                error_ = {errno, std::generic_category()};
            return false;
        }
        struct stat st {};
        if (fstatat(fd, d->d_name, &st, 0) == 0) {
            entry = EntryFromStat(d->d_name, st);
            return true;
        }
        // Kept because the second fstatat may overwrite errno, and the reason the link could not
        // be followed is needed below.
        const int statError = errno;
        // A dangling link is still an entry of the folder: it is reported as itself.
        if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry = EntryFromStat(d->d_name, st);
            // ENOENT means the target is missing, so the kind stays DanglingLink. With ELOOP or
            // EACCES, for example, the target may well exist.
            if (S_ISLNK(st.st_mode) && statError != ENOENT) {
                entry.kind = EntryKind::Unreachable; // a link that loops or leads where we may not look
                entry.error = {statError, std::generic_category()};
            }
            return true;
        }
        const std::string_view name = d->d_name;
        if (errno == ENOENT || name == "." || name == "..")
            continue; // gone since the listing was read, or a folder's own entries in one we may not enter
        // The caller may pass the same entry again and again; without the reset it would keep the
        // size and attributes of the one before.
        entry = DirEntry{};
        entry.name = d->d_name;
        entry.kind = EntryKind::Unreachable;
        entry.error = {errno, std::generic_category()};
        return true;
    }
}

// False also covers a path that cannot be opened, is not a folder or cannot be queried. O_PATH
// suffices for fstatfs and needs no read permission on the folder itself.
bool IsVirtualFileSystem(const std::string& path) {
    const AtPath at(path);
    if (!at.ok())
        return false;
    const int fd = openat(at.dir(), at.name(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct statfs fs {};
    const bool known = fstatfs(fd, &fs) == 0;
    close(fd);
    if (!known)
        return false;
    // devtmpfs shares tmpfs's number and is told apart by its folder: it is only ever mounted at /dev.
    constexpr std::array<long, 21> kernelOwn = {PROC_SUPER_MAGIC,
                                                SYSFS_MAGIC,
                                                DEVPTS_SUPER_MAGIC,
                                                CGROUP_SUPER_MAGIC,
                                                CGROUP2_SUPER_MAGIC,
                                                DEBUGFS_MAGIC,
                                                TRACEFS_MAGIC,
                                                SECURITYFS_MAGIC,
                                                0x62656570 /* configfs */,
                                                PSTOREFS_MAGIC,
                                                BPF_FS_MAGIC,
                                                0x19800202 /* mqueue */,
                                                BINFMTFS_MAGIC,
                                                EFIVARFS_MAGIC,
                                                SELINUX_MAGIC,
                                                NSFS_MAGIC,
                                                0x65735543 /* fusectl */,
                                                HUGETLBFS_MAGIC,
                                                AUTOFS_SUPER_MAGIC,
                                                0x50495045 /* pipefs */,
                                                0x73717273 /* rpc_pipefs */};
    for (const long magic : kernelOwn)
        if (static_cast<long>(fs.f_type) == magic)
            return true;
    if (static_cast<long>(fs.f_type) == TMPFS_MAGIC) {
        // Equal device numbers mean the same mounted file system. A tmpfs at /run has the same
        // magic number as /dev but another st_dev, so it yields false.
        struct stat here {
        }, dev{};
        return fstatat(at.dir(), at.name(), &here, 0) == 0 && stat("/dev", &dev) == 0 &&
               here.st_dev == dev.st_dev;
    }
    return false;
}

// Links are followed, so a link and its target yield the same identity. Empty when the path cannot
// be reached.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
    const AtPath at(path);
    struct stat st {};
    if (!at.ok() || fstatat(at.dir(), at.name(), &st, 0) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace trelvani::platform
