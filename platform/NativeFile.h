#pragma once
// Private to platform/: the calls on files and folders that the safe copy (FileCopy.cpp) is written
// over. posix/NativeFile.cpp and win32/NativeFile.cpp make them of their system's calls and nothing else;
// the order in which a copy uses them, and what it learns of a medium, is written once above them.

#include "platform/DirectorySearch.h"
#include "platform/FileCopy.h"
#include "platform/Medium.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace trelvani::platform {

// What the copies of one run learned of its media (see CopyMemo).
struct CopyMemo::State {
    // Whether a rename keeps a file's modification time there (FAT through FUSE stamps it anew).
    enum class RenameTimes { Unknown, Kept, Lost };

    // The source's device from which the kernel would not copy to the destination.
    std::atomic<std::uint64_t> noKernelCopyFrom{~std::uint64_t{0}};
    // The destination keeps no permission bits.
    std::atomic<bool> noModes{false};
    // The destination cannot rename without replacing.
    std::atomic<bool> noExclusiveRename{false};
    // A rename that keeps an existing name has worked there.
    std::atomic<bool> exclusiveRename{false};
    // The destination makes no file without a name (see Folder::createUnnamed).
    std::atomic<bool> noUnnamedFiles{false};
    // Learned from the first copy that can tell: the time is then set once, before or after.
    std::atomic<RenameTimes> renameTimes;
    // The folder below which the medium's server finishes a copy itself (a GVfs mount on Linux),
    // found at the run's first commit; empty when that went elsewhere. Refused: no such folder there,
    // or the server could not be reached; the copies go through the folders.
    std::once_flag serverFound;
    std::string serverMount;
    std::atomic<bool> serverRefused{false};

    State();
};

namespace native {

// An open file: a descriptor or a handle, as a number; -1 is none.
class File {
public:
    File() = default;
    explicit File(std::intptr_t value)
        : value_(value) {}
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::intptr_t get() const { return value_; }
    explicit operator bool() const { return value_ != -1; }
    void adopt(std::intptr_t value) {
        close();
        value_ = value;
    }
    std::intptr_t release() {
        const std::intptr_t value = value_;
        value_ = -1;
        return value;
    }
    // Closes now; where some media report a write error.
    std::error_code close();

private:
    std::intptr_t value_ = -1;
};

// What a copy takes from a file and compares to tell its versions apart.
struct FileState {
    std::int64_t size = 0;
    FileTime modified;
    FileTime accessed;
    // Where the file lies: the kernel copies within one device.
    std::uint64_t device = 0;
    // Permission bits, or attributes.
    std::uint32_t bits = 0;
    bool plain = false;
    bool folder = false;
};

// What a rename does to a file's time where the system tells without trying (Unknown: learned by the
// run's first copy).
CopyMemo::State::RenameTimes KnownRenameTimes();

// Opens a file for reading without waiting (a pipe put where a file was must not hold the copy up) and
// reads its state; std::errc::is_a_directory for a folder, std::errc::invalid_argument for anything else
// that is not a plain file.
std::error_code OpenSource(const std::string& path, File& file, FileState& state);
std::error_code StateOf(const File& file, FileState& state);
// The state of what path names, links followed.
std::error_code StateOfPath(const std::string& path, FileState& state);
// Puts back the last-access and last-write times of what path names (links followed).
void RestoreTimes(const std::string& path, const FileState& before);
// Whether a copy takes attributes away from the source (read-only; on Windows also archive).
bool HasAttributesToClear(const FileState& state);

// Up to size bytes at offset; 0 at the end, -1 with error set.
std::ptrdiff_t ReadAt(const File& file, char* buffer, std::size_t size, std::int64_t offset,
                      std::error_code& error);
// All of size bytes at offset.
std::error_code WriteAt(const File& file, const char* data, std::size_t size, std::int64_t offset);
// Up to size bytes from in to out at offset, moved by the kernel (shared extents where it can); 0 when
// in ended, -1 with error set: std::errc::not_supported where it cannot between these two files.
std::ptrdiff_t KernelCopy(const File& in, const File& out, std::int64_t offset, std::size_t size,
                          std::error_code& error);
// Cuts the file to nothing.
std::error_code Truncate(const File& file);
// Content and size on the device (before a rename can reach it).
std::error_code Flush(const File& file);
// The same for all of files, together where the system can (their writing started at once, before
// the first flush waits); each file's own answer, in order.
std::vector<std::error_code> FlushTogether(const std::vector<const File*>& files);
// Content on the device, so that a read past the cache finds it there; a medium with no such thing is
// no error.
std::error_code FlushForReadBack(const File& file);
// The source's permission bits (never set-user or set-group) or attributes; std::errc::not_supported
// where the medium keeps none.
std::error_code SetModes(const File& file, const FileState& source);
// The source's modification time, as precise as the medium keeps it.
std::error_code SetTimes(const File& file, const FileState& source);

// Reads an open file from its start past the system's cache, so that a copy the device spoiled shows.
class ReadBack {
public:
    ReadBack();
    ~ReadBack();
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;

    std::error_code start(const File& file);
    // Up to size bytes; 0 at the end, -1 on an error (see error()).
    std::ptrdiff_t read(char* buffer, std::size_t size);
    std::error_code error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The folder of a target, held while a copy lives: below the root it is reached only through real
// folders (std::errc::too_many_symbolic_link_levels at a link on the way), and the calls on names in
// it never go through a link of that name.
class Folder {
public:
    Folder(const std::string& target, const std::string& root);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    std::error_code error() const;
    // The target's name in the folder.
    const std::string& leaf() const;

    // Makes a new file of that name, never one that is there (std::errc::file_exists). A copy's starts
    // private; another gets the usual rights.
    std::error_code create(const std::string& name, bool forCopy, File& file) const;
    // A private file in the folder without a name, gone with its close unless it is named;
    // std::errc::not_supported where the medium cannot make one.
    std::error_code createUnnamed(File& file) const;
    // Gives such a file its name, never one that is taken (std::errc::file_exists).
    std::error_code nameUnnamed(const File& file, const std::string& name) const;
    bool remove(const std::string& name) const;
    // Removes the empty folder of that name.
    std::error_code removeFolder(const std::string& name) const;
    // Renames without replacing: std::errc::file_exists when to is taken, std::errc::not_supported
    // where the medium cannot tell.
    std::error_code renameKeeping(const std::string& from, const std::string& to) const;
    // Renames over whatever has the name (a link is replaced, a read-only file too).
    std::error_code renameOver(const std::string& from, const std::string& to) const;
    // Gives the file of that name a second name in another held folder of the same medium, never one
    // that is taken (std::errc::file_exists); std::errc::not_supported where the medium has no such
    // links.
    std::error_code linkInto(const std::string& name, const Folder& other,
                             const std::string& otherName) const;
    // Moves it there, never over a name that is taken (std::errc::file_exists).
    std::error_code moveInto(const std::string& name, const Folder& other,
                             const std::string& otherName) const;
    // The state of what has the name, a link not followed; std::errc::no_such_file_or_directory.
    std::error_code stateOf(const std::string& name, FileState& state) const;
    std::error_code setTimes(const std::string& name, const FileState& source) const;
    // Where the medium's server finishes a copy itself (a GVfs mount): the path of the name for it,
    // else empty. The first asks and keeps the answer in the memo.
    std::string serverPath(CopyMemo::State& memo, const std::string& name) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Through the server of serverPath: gives the closed file there the modification time (whole seconds)
// and renames it to newName in its folder. std::errc::not_supported: no server to reach (then also for
// the run's further copies); std::errc::illegal_byte_sequence: a name the server cannot take. Either
// way the file keeps its name for the caller to go on through the folder.
std::error_code ServerSetTimeAndRename(const std::string& serverPath, std::int64_t modifiedSeconds,
                                       const std::string& newName, bool replace);

// What a medium's volume tells of itself, for a folder that cannot take a probe (Windows: the steps and
// letter case of its file system); nothing measured elsewhere.
MediumTraits VolumeTraits(const std::string& folder);

} // namespace native
} // namespace trelvani::platform
