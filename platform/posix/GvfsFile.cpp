#include "platform/posix/GvfsFile.h"

#include "platform/posix/MountTable.h"

#include <cerrno>
#include <chrono>
#include <dlfcn.h>
#include <gio/gio.h>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace trelvani::platform {

namespace {

// GIO is loaded when a copy first goes to a GVfs mount, so that every other run starts without it (a
// dozen libraries, some milliseconds) and a system without it copies through the folders.
struct Gio {
    decltype(&g_file_new_for_path) newForPath = nullptr;
    decltype(&g_file_is_native) isNative = nullptr;
    decltype(&g_file_set_attribute_uint64) setUint64 = nullptr;
    decltype(&g_file_set_display_name) setDisplayName = nullptr;
    decltype(&g_file_get_parent) parent = nullptr;
    decltype(&g_file_get_child) child = nullptr;
    decltype(&g_file_move) move = nullptr;
    decltype(&g_file_query_info) queryInfo = nullptr;
    decltype(&g_file_info_get_attribute_uint64) infoUint64 = nullptr;
    decltype(&g_object_unref) unref = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    decltype(&g_io_error_quark) ioErrorQuark = nullptr;
    decltype(&g_utf8_validate) utf8Validate = nullptr;
};

const Gio* LoadGio() {
    static Gio gio;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        const auto bind = [library](auto& pointer, const char* name) {
            pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(dlsym(library, name));
            return pointer != nullptr;
        };
        loaded = bind(gio.newForPath, "g_file_new_for_path") && bind(gio.isNative, "g_file_is_native") &&
                 bind(gio.setUint64, "g_file_set_attribute_uint64") &&
                 bind(gio.setDisplayName, "g_file_set_display_name") &&
                 bind(gio.parent, "g_file_get_parent") && bind(gio.child, "g_file_get_child") &&
                 bind(gio.move, "g_file_move") && bind(gio.queryInfo, "g_file_query_info") &&
                 bind(gio.infoUint64, "g_file_info_get_attribute_uint64") &&
                 bind(gio.unref, "g_object_unref") && bind(gio.errorFree, "g_error_free") &&
                 bind(gio.ioErrorQuark, "g_io_error_quark") && bind(gio.utf8Validate, "g_utf8_validate");
    });
    return loaded ? &gio : nullptr;
}

// A GFile of ours, unreferenced at the end of its scope.
class FileRef {
public:
    FileRef(const Gio& gio, GFile* file)
        : gio_(gio)
        , file_(file) {}
    ~FileRef() {
        if (file_)
            gio_.unref(file_);
    }
    FileRef(const FileRef&) = delete;
    FileRef& operator=(const FileRef&) = delete;
    GFile* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }

private:
    const Gio& gio_;
    GFile* file_;
};

int ErrnoOf(int code) {
    switch (code) {
    case G_IO_ERROR_NOT_FOUND:
        return ENOENT;
    case G_IO_ERROR_EXISTS:
        return EEXIST;
    case G_IO_ERROR_IS_DIRECTORY:
    case G_IO_ERROR_WOULD_MERGE: // GVfs's SMB backend, moving a file over a folder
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
    case G_IO_ERROR_CLOSED:
        return ENOTCONN;
    default:
        return EIO;
    }
}

// The handle through which the file was written closes on the server when the kernel hands the close
// to gvfsd-fuse, which it does after close() returns, and the server then stamps the file with the
// present: on a busy machine after its time was set. The time is looked at once more, and set again
// (a few times, a moment apart) where that happened.
void KeepTime(const Gio& gio, GFile* file, std::int64_t modifiedSeconds) {
    const auto wanted = static_cast<guint64>(modifiedSeconds);
    for (int attempt = 0; attempt < 5; ++attempt) {
        GError* raw = nullptr;
        GFileInfo* info = gio.queryInfo(file, G_FILE_ATTRIBUTE_TIME_MODIFIED,
                                        G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &raw);
        if (!info) {
            gio.errorFree(raw);
            return;
        }
        const guint64 kept = gio.infoUint64(info, G_FILE_ATTRIBUTE_TIME_MODIFIED);
        gio.unref(info);
        if (kept == wanted)
            return;
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
        if (!gio.setUint64(file, G_FILE_ATTRIBUTE_TIME_MODIFIED, wanted, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS,
                           nullptr, &raw)) {
            gio.errorFree(raw);
            return;
        }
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
    const Gio* loaded = LoadGio();
    if (!loaded)
        return std::make_error_code(std::errc::not_supported);
    const Gio& gio = *loaded;
    // The daemon takes names as UTF-8 only.
    if (!gio.utf8Validate(path.c_str(), static_cast<gssize>(path.size()), nullptr) ||
        !gio.utf8Validate(newName.c_str(), static_cast<gssize>(newName.size()), nullptr))
        return std::make_error_code(std::errc::illegal_byte_sequence);
    // GIO maps a path in gvfsd-fuse's folder to the daemon's own address; a native file means that
    // this process has no GVfs to talk to.
    const FileRef file(gio, gio.newForPath(path.c_str()));
    if (!file || gio.isNative(file.get()))
        return std::make_error_code(std::errc::not_supported);
    GError* raw = nullptr;
    const auto failure = [&gio, &raw] {
        const int code = raw->code;
        const bool ioError = raw->domain == gio.ioErrorQuark();
        gio.errorFree(raw);
        raw = nullptr;
        // Not an answer about the file: GIO still names the daemon of an earlier mount of the share (it
        // keeps what it learned for the life of the process), or the daemon went away.
        if (!ioError || code == G_IO_ERROR_NOT_MOUNTED)
            return std::make_error_code(std::errc::not_supported);
        return std::error_code(ErrnoOf(code), std::generic_category());
    };
    if (!gio.setUint64(file.get(), G_FILE_ATTRIBUTE_TIME_MODIFIED, static_cast<guint64>(modifiedSeconds),
                       G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &raw))
        return failure();
    if (!replace) {
        // A plain rename, which keeps a file that has the name.
        const FileRef renamed(gio, gio.setDisplayName(file.get(), newName.c_str(), nullptr, &raw));
        if (renamed) {
            KeepTime(gio, renamed.get(), modifiedSeconds);
            return {};
        }
        const std::error_code error = failure();
        if (error != std::errc::file_exists)
            return error;
    }
    const FileRef parent(gio, gio.parent(file.get()));
    const FileRef target(gio, parent ? gio.child(parent.get(), newName.c_str()) : nullptr);
    if (!target)
        return std::make_error_code(std::errc::invalid_argument);
    if (!gio.move(file.get(), target.get(),
                  static_cast<GFileCopyFlags>(G_FILE_COPY_OVERWRITE | G_FILE_COPY_NOFOLLOW_SYMLINKS |
                                              G_FILE_COPY_NO_FALLBACK_FOR_MOVE),
                  nullptr, nullptr, nullptr, &raw))
        return failure();
    KeepTime(gio, target.get(), modifiedSeconds);
    return {};
}

} // namespace trelvani::platform
