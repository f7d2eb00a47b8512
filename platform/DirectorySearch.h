#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace trelvani::platform {

// Attribute bits with the values of the Windows directory search, so both backends report alike.
enum Attribute : std::uint32_t {
    ReadOnly = 0x01,
    Hidden = 0x02,
    System = 0x04,
    Directory = 0x10,
    Archive = 0x20,
};

// A point in time in UTC: seconds and nanoseconds since 1970-01-01.
struct FileTime {
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
    friend bool operator==(const FileTime&, const FileTime&) = default;
};

// What makes a file or folder the same one whatever path leads to it: its volume and its number
// there, which takes 128 bits on some file systems (ReFS); fileHigh is 0 where the number has 64
// (POSIX: device and inode).
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::uint64_t fileHigh = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What an entry is once links are followed. Only plain files hold data to copy: the special kinds are
// never opened, since opening a pipe or a device can block or have effects of its own.
enum class EntryKind : std::uint8_t {
    File,
    Folder,
    Pipe,
    Socket,
    Device,
    DanglingLink, // a link whose target is gone
    Unreachable,  // its status could not be read; error says why
};

struct DirEntry {
    std::string name;
    std::uint32_t attributes = 0;
    std::int64_t size = 0;
    FileTime lastWrite;
    std::optional<FileIdentity> identity; // none where it could not be read, or was not asked for
    EntryKind kind = EntryKind::File;
    std::error_code error; // why an unreachable entry could not be reached

    bool isDirectory() const { return (attributes & Directory) != 0; }
};

// One listing of one folder: every entry, "." and ".." included where the file system has them (a
// Windows drive's root folder has not), in the file system's order.
// Links are followed: a link to a folder is a folder. Folders carry their identity, which the walker
// tells loops by, wherever the system gives it (on Windows a folder that cannot be opened has none);
// on Windows plain files carry none, since it would cost an open per file. A folder that cannot be opened is
// a search that is not open and yields nothing; error() then tells why, as it does when the listing breaks
// off half way.
class DirectorySearch {
public:
    // With a root that folder lies below, the folder is reached only through real folders. On Windows
    // the links among its entries are then not followed either: each is Unreachable with
    // std::errc::too_many_symbolic_link_levels.
    explicit DirectorySearch(const std::string& folder, const std::string& root = {});
    ~DirectorySearch();
    DirectorySearch(const DirectorySearch&) = delete;
    DirectorySearch& operator=(const DirectorySearch&) = delete;

    bool isOpen() const;
    // Fills the next entry; false at the end of the listing.
    bool next(DirEntry& entry);
    // Why the open or a read failed; no error when the listing is whole.
    std::error_code error() const { return error_; }

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::error_code error_;
};

// Whether the folder at path belongs to a file system of the kernel's own (proc, sysfs, devtmpfs,
// devpts, cgroup and the like): a backup walks none of them. Windows has none under its drives.
bool IsVirtualFileSystem(const std::string& path);

// Identity of the file or folder at path (links followed); nothing when it cannot be reached.
std::optional<FileIdentity> IdentityOf(const std::string& path);

} // namespace trelvani::platform
