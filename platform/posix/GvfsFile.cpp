#include "platform/posix/GvfsFile.h"

#include "platform/posix/MountTable.h"

#include <cerrno>
#include <gio/gio.h>
#include <memory>
#include <vector>

namespace trelvani::platform {

namespace {

template <typename T> struct GUnref {
    void operator()(T* object) const { g_object_unref(object); }
};
template <typename T> using GRef = std::unique_ptr<T, GUnref<T>>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

int ErrnoOf(const GError* error) {
    if (error->domain != G_IO_ERROR)
        return EIO;
    switch (error->code) {
    case G_IO_ERROR_NOT_FOUND:
        return ENOENT;
    case G_IO_ERROR_EXISTS:
        return EEXIST;
    case G_IO_ERROR_IS_DIRECTORY:
        return EISDIR;
    case G_IO_ERROR_NOT_DIRECTORY:
        return ENOTDIR;
    case G_IO_ERROR_FILENAME_TOO_LONG:
        return ENAMETOOLONG;
    case G_IO_ERROR_INVALID_FILENAME:
    case G_IO_ERROR_INVALID_ARGUMENT:
        return EINVAL;
    case G_IO_ERROR_NO_SPACE:
        return ENOSPC;
    case G_IO_ERROR_PERMISSION_DENIED:
    case G_IO_ERROR_READ_ONLY:
        return EACCES;
    case G_IO_ERROR_NOT_SUPPORTED:
        return ENOTSUP;
    case G_IO_ERROR_TIMED_OUT:
        return ETIMEDOUT;
    case G_IO_ERROR_BUSY:
        return EBUSY;
    case G_IO_ERROR_CANCELLED:
        return ECANCELED;
    case G_IO_ERROR_HOST_NOT_FOUND:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
        return EHOSTUNREACH;
    case G_IO_ERROR_CONNECTION_REFUSED:
        return ECONNREFUSED;
    case G_IO_ERROR_NOT_MOUNTED:
    case G_IO_ERROR_CLOSED:
        return ENOTCONN;
    default:
        return EIO;
    }
}

} // namespace

std::string GvfsMountOf(const std::string& path) {
    // The mount that holds path is the one with the longest mount point at or above it.
    const std::vector<MountEntry> mounts = SystemMountTable()->Entries();
    const MountEntry* holder = nullptr;
    for (const MountEntry& entry : mounts) {
        const std::string& point = entry.mountPoint;
        const bool atOrBelow = path.compare(0, point.size(), point) == 0 &&
                               (path.size() == point.size() || point == "/" || path[point.size()] == '/');
        if (atOrBelow && (!holder || point.size() >= holder->mountPoint.size()))
            holder = &entry;
    }
    return holder && holder->fileSystemType == "fuse.gvfsd-fuse" ? holder->mountPoint : std::string();
}

std::error_code GvfsSetTimeAndRename(const std::string& path, std::int64_t modifiedSeconds,
                                     const std::string& newName, bool replace) {
    // The daemon takes names as UTF-8 only.
    if (!g_utf8_validate(path.c_str(), static_cast<gssize>(path.size()), nullptr) ||
        !g_utf8_validate(newName.c_str(), static_cast<gssize>(newName.size()), nullptr))
        return std::make_error_code(std::errc::illegal_byte_sequence);
    // GIO maps a path in gvfsd-fuse's folder to the daemon's own address; a native file means that
    // this process has no GVfs to talk to.
    const GRef<GFile> file(g_file_new_for_path(path.c_str()));
    if (!file || g_file_is_native(file.get()))
        return std::make_error_code(std::errc::not_supported);
    GError* raw = nullptr;
    const auto failure = [&raw] {
        const std::unique_ptr<GError, GErrorFree> error(raw);
        raw = nullptr;
        // Not an answer about the file: GIO still names the daemon of an earlier mount of the share (it
        // keeps what it learned for the life of the process), or the daemon went away.
        if (error->domain != G_IO_ERROR || error->code == G_IO_ERROR_NOT_MOUNTED)
            return std::make_error_code(std::errc::not_supported);
        return std::error_code(ErrnoOf(error.get()), std::generic_category());
    };
    if (!g_file_set_attribute_uint64(file.get(), G_FILE_ATTRIBUTE_TIME_MODIFIED,
                                     static_cast<guint64>(modifiedSeconds),
                                     G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &raw))
        return failure();
    if (!replace) {
        // A plain rename, which keeps a file that has the name.
        const GRef<GFile> renamed(g_file_set_display_name(file.get(), newName.c_str(), nullptr, &raw));
        if (renamed)
            return {};
        const std::error_code error = failure();
        if (error != std::errc::file_exists)
            return error;
    }
    const GRef<GFile> parent(g_file_get_parent(file.get()));
    const GRef<GFile> target(parent ? g_file_get_child(parent.get(), newName.c_str()) : nullptr);
    if (!target)
        return std::make_error_code(std::errc::invalid_argument);
    if (!g_file_move(file.get(), target.get(),
                     static_cast<GFileCopyFlags>(G_FILE_COPY_OVERWRITE | G_FILE_COPY_NOFOLLOW_SYMLINKS |
                                                 G_FILE_COPY_NO_FALLBACK_FOR_MOVE),
                     nullptr, nullptr, nullptr, &raw))
        return failure();
    return {};
}

} // namespace trelvani::platform
