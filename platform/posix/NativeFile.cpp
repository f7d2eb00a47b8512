// The safe copy's calls on files and folders, made of POSIX (and Linux) calls.
#include "platform/NativeFile.h"

#include "platform/posix/AtPath.h"
#include "platform/posix/GvfsFile.h"
#include "platform/posix/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace trelvani::platform::native {

namespace {

// Has to be called straight after the failed call, before anything else can change errno.
std::error_code LastError() {
    return {errno, std::generic_category()};
}

int Fd(const File& file) {
    return static_cast<int>(file.get());
}

// bits takes the whole st_mode, file type included, so users have to mask out what they need.
// Times keep their nanoseconds.
void Fill(const struct stat& st, FileState& state) {
    state.size = st.st_size;
    state.modified = {st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
    state.accessed = {st.st_atim.tv_sec, static_cast<std::int32_t>(st.st_atim.tv_nsec)};
    state.device = static_cast<std::uint64_t>(st.st_dev);
    state.bits = st.st_mode;
    state.plain = S_ISREG(st.st_mode);
    state.folder = S_ISDIR(st.st_mode);
}

// Both times: media served by libfuse 2 ignore a call that leaves one of them out.
void Times(const FileState& source, timespec (&times)[2]) {
    times[0] = {static_cast<time_t>(source.accessed.seconds), source.accessed.nanoseconds};
    times[1] = {static_cast<time_t>(source.modified.seconds), source.modified.nanoseconds};
}

} // namespace

// The value is cleared before closing: Linux gives the descriptor up even when close reports an
// error, and closing the number again could hit a file opened since. The error matters, as some
// file systems report a failed write only here. A file that is not open closes without error.
std::error_code File::close() {
    const int fd = static_cast<int>(value_);
    value_ = -1;
    if (fd < 0 || ::close(fd) == 0)
        return {};
    return LastError();
}

CopyMemo::State::RenameTimes KnownRenameTimes() {
    return CopyMemo::State::RenameTimes::Unknown;
}

std::error_code OpenSource(const std::string& path, File& file, FileState& state) {
    const AtPath from(path);
    if (!from.ok())
        return {from.error(), std::generic_category()};
    file.adopt(openat(from.dir(), from.name(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    // What was opened, not what the name showed before: the size and time the copy takes come from it.
    struct stat st {};
    if (!file || fstat(Fd(file), &st) != 0)
        return LastError();
    Fill(st, state);
    if (S_ISDIR(st.st_mode))
        return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(st.st_mode))
        return std::make_error_code(std::errc::invalid_argument);
    // A plain file now: reads may wait again (a FUSE daemon is handed the flags with every read). The
    // file was opened with no other flag this call changes, so there is nothing to read back first.
    fcntl(Fd(file), F_SETFL, 0);
    return {};
}

std::error_code StateOf(const File& file, FileState& state) {
    struct stat st {};
    if (fstat(Fd(file), &st) != 0)
        return LastError();
    Fill(st, state);
    return {};
}

// Follows a link at the end of the path and describes its target, unlike Folder::stateOf, which
// describes the link itself.
std::error_code StateOfPath(const std::string& path, FileState& state) {
    const AtPath at(path);
    struct stat st {};
    if (!at.ok())
        return {at.error(), std::generic_category()};
    if (fstatat(at.dir(), at.name(), &st, 0) != 0)
        return LastError();
    Fill(st, state);
    return {};
}

// A best effort: a failure is not reported.
void RestoreTimes(const std::string& path, const FileState& before) {
    const AtPath at(path);
    timespec times[2];
    Times(before, times);
    if (at.ok())
        utimensat(at.dir(), at.name(), times, 0);
}

MediumTraits VolumeTraits(const std::string&) {
    return {};
}

// True when the owner may not write: 0444 has to be cleared, 0644 does not.
bool HasAttributesToClear(const FileState& state) {
    return (state.bits & S_IWUSR) == 0;
}

// Reads at an offset without moving the file's position. The result may be shorter than size, and
// 0 means the end of the file. error is set only when -1 is returned.
std::ptrdiff_t ReadAt(const File& file, char* buffer, std::size_t size, std::int64_t offset,
                      std::error_code& error) {
    for (;;) {
        const ssize_t n = pread(Fd(file), buffer, size, offset);
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            error = LastError();
            return -1;
        }
    }
}

std::error_code WriteAt(const File& file, const char* data, std::size_t size, std::int64_t offset) {
    // A write may take only part of the data: if 60 of 100 bytes are written, the next round
    // writes the other 40 at offset + 60. A result of 0 is turned into an error, because the loop
    // would otherwise not end.
    while (size > 0) {
        const ssize_t n = pwrite(Fd(file), data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? std::make_error_code(std::errc::io_error) : LastError();
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return {};
}

std::ptrdiff_t KernelCopy(const File& in, const File& out, std::int64_t offset, std::size_t size,
                          std::error_code& error) {
    for (;;) {
        // The kernel advances the offsets it is given, so it gets copies, set anew on each try.
        // The same offset serves both files, and neither file's position moves. Fewer bytes than
        // asked for may be copied.
        loff_t from = offset, to = offset;
        const ssize_t n = copy_file_range(Fd(in), &from, Fd(out), &to, size, 0);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        // These errors mean that the kernel cannot copy between this pair of files, not that the
        // data is bad. They are merged into one code so that a caller can tell them from a real
        // failure.
        error = errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL
                    ? std::make_error_code(std::errc::not_supported)
                    : LastError();
        return -1;
    }
}

// Empties the file but leaves its position alone, which does not matter to WriteAt, as it names
// its own offset.
std::error_code Truncate(const File& file) {
    return ftruncate(Fd(file), 0) == 0 ? std::error_code() : LastError();
}

std::error_code Flush(const File& file) {
    return fsync(Fd(file)) == 0 ? std::error_code() : LastError();
}

std::vector<std::error_code> FlushTogether(const std::vector<const File*>& files) {
    // The writing of all of them is started first, so that the disk gets it as one stream; then the
    // fsyncs are issued at once from a few threads, so that the journal commits them together (ext4
    // joins fsyncs that wait at the same time into one commit) where one after the other each waits for
    // a commit of its own. A copy again after 1 % of 20 000 files changed (200 flushes on ext4): 51 ms
    // in fsync one after the other, about 12 ms so, and the run went from 1.09 to 1.00 times rsync -a's
    // time. Not syncfs, which would also wait for whatever else anyone wrote to that file system, and
    // on FUSE never reaches the daemon: each file keeps its own fsync, and with it its own error.
    for (const File* file : files)
        sync_file_range(Fd(*file), 0, 0, SYNC_FILE_RANGE_WRITE);
    std::vector<std::error_code> errors(files.size());
    const std::size_t threads = std::min<std::size_t>(files.size(), 8);
    std::atomic<std::size_t> next{0};
    const auto flush = [&] {
        for (std::size_t i; (i = next++) < files.size();)
            errors[i] = Flush(*files[i]);
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(flush);
    flush();
    for (std::thread& helper : helpers)
        helper.join();
    return errors;
}

std::error_code FlushForReadBack(const File& file) {
    // Only clean pages can be dropped, so the data goes to the device first; then the reads have to
    // fetch it back from there. A file system that cannot drop them is read from its cache.
    if (fdatasync(Fd(file)) != 0 && errno != EINVAL && errno != EROFS)
        return LastError();
    return {};
}

// The mask also strips the file type that bits carries: 0104755 & 01777 gives 0755. The sticky bit
// passes.
std::error_code SetModes(const File& file, const FileState& source) {
    // Without set-user and set-group: a copy must not hand out anyone's rights.
    if (fchmod(Fd(file), source.bits & 01777) == 0)
        return {};
    // Media without Unix permission bits (FAT through FUSE, SMB through GVfs) refuse in one of these ways.
    if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EPERM)
        return std::make_error_code(std::errc::not_supported);
    return LastError();
}

// Belongs after the last write, since a later one would set the modification time anew.
std::error_code SetTimes(const File& file, const FileState& source) {
    timespec times[2];
    Times(source, times);
    return futimens(Fd(file), times) == 0 ? std::error_code() : LastError();
}

// The descriptor is borrowed and not closed here, so the file must stay open until the last read.
struct ReadBack::Impl {
    int fd = -1;
    off_t offset = 0;
    std::error_code error;
};

ReadBack::ReadBack()
    : impl_(std::make_unique<Impl>()) {}

ReadBack::~ReadBack() = default;

std::error_code ReadBack::start(const File& file) {
    impl_->fd = Fd(file);
    // A length of 0 means up to the end of the file. Both calls are mere advice, so their results
    // are ignored. Pages not yet written out stay cached, which is why FlushForReadBack has to
    // come first.
    posix_fadvise(impl_->fd, 0, 0, POSIX_FADV_DONTNEED);
    posix_fadvise(impl_->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    impl_->offset = 0;
    impl_->error = {};
    return {};
}

// Each call continues where the last one ended and returns 0 at the end. The reason for a -1 is
// kept for error(), and a read before start fails with a bad descriptor.
std::ptrdiff_t ReadBack::read(char* buffer, std::size_t size) {
    if (impl_->fd < 0) {
        impl_->error = std::make_error_code(std::errc::bad_file_descriptor);
        return -1;
    }
    for (;;) {
        const ssize_t n = pread(impl_->fd, buffer, size, impl_->offset);
        if (n >= 0) {
            impl_->offset += n;
            return n;
        }
        if (errno != EINTR) {
            impl_->error = LastError();
            return -1;
        }
    }
}

std::error_code ReadBack::error() const {
    return impl_->error;
}

// The folder open (O_PATH), and the target's name in it.
struct Folder::Impl {
    Impl(const std::string& target, const std::string& root)
        : at(target, root) {
        if (!at.ok()) {
            error = {at.error(), std::generic_category()};
            return;
        }
        const std::string path = at.name();
        const std::size_t slash = path.find_last_of('/');
        leaf = slash == std::string::npos ? path : path.substr(slash + 1);
        // The path holds its folder open for as long as the copy lives, whatever is opened meanwhile.
        if (slash == std::string::npos)
            return;
        // The root folder keeps its separator.
        const std::string folderPath = path.substr(0, std::max<std::size_t>(slash, 1));
        own.adopt(openat(at.dir(), folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (own.get() < 0)
            error = LastError();
    }
    int fd() const { return own.get() >= 0 ? own.get() : at.dir(); }

    AtPath at;
    UniqueFd own;
    std::string leaf;
    std::error_code error;
};

Folder::Folder(const std::string& target, const std::string& root)
    : impl_(std::make_unique<Impl>(target, root)) {}

Folder::~Folder() = default;

std::error_code Folder::error() const {
    return impl_->error;
}

const std::string& Folder::leaf() const {
    return impl_->leaf;
}

// O_EXCL makes the call fail if the name exists, even as a dangling link, so nothing already there
// is opened or emptied.
std::error_code Folder::create(const std::string& name, bool forCopy, File& file) const {
    // A copy starts private and takes the source's bits later; a new file gets the usual ones.
    file.adopt(
        openat(impl_->fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, forCopy ? 0600 : 0666));
    return file ? std::error_code() : LastError();
}

std::error_code Folder::createUnnamed(File& file) const {
    file.adopt(openat(impl_->fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (file)
        return {};
    // Media without such files (FAT, FUSE, network file systems) refuse in one of these ways.
    if (errno == EOPNOTSUPP || errno == EISDIR)
        return std::make_error_code(std::errc::not_supported);
    return LastError();
}

std::error_code Folder::nameUnnamed(const File& file, const std::string& name) const {
    // Through its entry in /proc: a link from the descriptor itself (AT_EMPTY_PATH) needs a privilege.
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", Fd(file));
    return linkat(AT_FDCWD, path, impl_->fd(), name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? std::error_code()
                                                                                     : LastError();
}

// Removes files and links, not folders; a link goes itself and its target stays.
bool Folder::remove(const std::string& name) const {
    return unlinkat(impl_->fd(), name.c_str(), 0) == 0;
}

std::error_code Folder::removeFolder(const std::string& name) const {
    return unlinkat(impl_->fd(), name.c_str(), AT_REMOVEDIR) == 0 ? std::error_code() : LastError();
}

// The kernel checks and renames in one step, so a file that appears under the new name at the last
// moment is not overwritten but reported as an error. not_supported tells the caller that the file
// system or kernel lacks this kind of rename.
std::error_code Folder::renameKeeping(const std::string& from, const std::string& to) const {
    if (renameat2(impl_->fd(), from.c_str(), impl_->fd(), to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EINVAL || errno == ENOSYS)
        return std::make_error_code(std::errc::not_supported);
    return LastError();
}

// Replaces an existing target in one step, so the name leads to either the old file or the new one
// at any moment.
std::error_code Folder::renameOver(const std::string& from, const std::string& to) const {
    return renameat(impl_->fd(), from.c_str(), impl_->fd(), to.c_str()) == 0 ? std::error_code()
                                                                             : LastError();
}

std::error_code Folder::linkInto(const std::string& name, const Folder& other,
                                 const std::string& otherName) const {
    if (linkat(impl_->fd(), name.c_str(), other.impl_->fd(), otherName.c_str(), 0) == 0)
        return {};
    // FAT and network file systems have no hard links; EXDEV: the other folder is on another medium.
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK || errno == EXDEV)
        return std::make_error_code(std::errc::not_supported);
    return LastError();
}

std::error_code Folder::moveInto(const std::string& name, const Folder& other,
                                 const std::string& otherName) const {
    if (renameat2(impl_->fd(), name.c_str(), other.impl_->fd(), otherName.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return LastError();
    // A medium that cannot keep a name in a rename: looked for first.
    struct stat st {};
    if (fstatat(other.impl_->fd(), otherName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return std::make_error_code(std::errc::file_exists);
    return renameat(impl_->fd(), name.c_str(), other.impl_->fd(), otherName.c_str()) == 0 ? std::error_code()
                                                                                          : LastError();
}

std::error_code Folder::stateOf(const std::string& name, FileState& state) const {
    struct stat st {};
    if (fstatat(impl_->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return LastError();
    Fill(st, state);
    return {};
}

// Sets the times of a link itself, matching what stateOf reads.
std::error_code Folder::setTimes(const std::string& name, const FileState& source) const {
    timespec times[2];
    Times(source, times);
    return utimensat(impl_->fd(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? std::error_code()
                                                                                 : LastError();
}

// Gives the path to use for the server calls, or an empty string when the folder is not below a
// server mount. The memo is shared between copies: once serverRefused is set, they return at once.
// A negative descriptor, AT_FDCWD included, has no entry to look up.
std::string Folder::serverPath(CopyMemo::State& memo, const std::string& name) const {
    const int folderFd = impl_->fd();
    if (folderFd < 0 || memo.serverRefused.load(std::memory_order_relaxed))
        return {};
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", folderFd);
    std::string folder(PATH_MAX, '\0');
    // The link under /proc/self/fd gives the open folder's current absolute path with links
    // resolved. A result that fills the buffer may be cut off and is not used.
    const ssize_t length = readlink(link, folder.data(), folder.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= folder.size())
        return {};
    folder.resize(static_cast<std::size_t>(length));
    // Only the first copy to get here looks for the mount; copies arriving meanwhile wait for the
    // answer and then share it.
    std::call_once(memo.serverFound, [&] {
        memo.serverMount = GvfsMountOf(folder);
        // Elsewhere the run's further copies do not even ask where they are.
        if (memo.serverMount.empty())
            memo.serverRefused.store(true, std::memory_order_relaxed);
    });
    const std::string& mount = memo.serverMount;
    // A later copy may lie elsewhere, so each folder is checked against the mount found. The slash
    // check keeps "/x/ab" from passing as below "/x/a", and the mount's own folder is left out
    // too.
    if (mount.empty() || folder.size() <= mount.size() || folder.compare(0, mount.size(), mount) != 0 ||
        folder[mount.size()] != '/')
        return {};
    return folder + "/" + name;
}

// The time goes over in whole seconds, so a fraction in the source's time is not carried along.
std::error_code ServerSetTimeAndRename(const std::string& serverPath, std::int64_t modifiedSeconds,
                                       const std::string& newName, bool replace) {
    return GvfsSetTimeAndRename(serverPath, modifiedSeconds, newName, replace);
}

} // namespace trelvani::platform::native
