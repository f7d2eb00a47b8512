#include "platform/FileCopy.h"

#include "platform/CopyPieces.h"
#include "platform/DirectorySearch.h"
#include "platform/posix/AtPath.h"
#include "platform/posix/FdIo.h"
#include "platform/posix/GvfsFile.h"
#include "platform/posix/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trelvani::platform {

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

std::error_code Cancelled() {
    return std::make_error_code(std::errc::operation_canceled);
}

// The temporary file beside the target; removed again unless it was renamed over the target, and
// only while the gate lets calls through.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { discard(); }

    // A copy starts private and takes the source's bits later; a new file gets the usual ones. With a
    // tag, the name is that run's; without, a random one.
    bool make(int folder, const std::string& targetName, const std::string& tag, CallGate* gate,
              mode_t mode = 0600) {
        folder_ = folder;
        gate_ = gate;
        const GateScope scope(gate_);
        if (!scope) {
            errno = ECANCELED;
            return false;
        }
        for (int attempt = 0; attempt < (tag.empty() ? 100 : 1); ++attempt) {
            name_ = CopyTempName(targetName, tag.empty() ? NewCopyTempTag() : tag);
            fd_.adopt(openat(folder_, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            if (fd_.get() >= 0 || errno != EEXIST)
                break;
        }
        if (fd_.get() < 0)
            name_.clear();
        return fd_.get() >= 0;
    }
    int fd() const { return fd_.get(); }
    bool closeFile() { return fd_.reset(); }
    const std::string& name() const { return name_; }
    void release() { name_.clear(); }
    void discard() {
        fd_.reset();
        if (name_.empty())
            return;
        // After the end of its run nothing is removed: a later run takes the file away.
        const GateScope scope(gate_);
        if (scope)
            unlinkat(folder_, name_.c_str(), 0);
        name_.clear();
    }

private:
    int folder_ = -1;
    CallGate* gate_ = nullptr;
    UniqueFd fd_;
    std::string name_;
};

// The folder a new file is made in, open, and the file's name in it.
struct TargetFolder {
    TargetFolder(const std::string& target, const std::string& root)
        : at(target, root) {
        if (!at.ok()) {
            error = {at.error(), std::generic_category()};
            return;
        }
        const std::string path = at.name();
        const std::size_t slash = path.find_last_of('/');
        leaf = slash == std::string::npos ? path : path.substr(slash + 1);
        if (slash == std::string::npos) {
            // A folder borrowed from the last call below the root is closed by the next one there:
            // a copy that lives across other calls keeps its own.
            if (at.dir() != AT_FDCWD) {
                own.adopt(fcntl(at.dir(), F_DUPFD_CLOEXEC, 0));
                if (own.get() < 0)
                    error = LastError();
            }
            return;
        }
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

bool IsCancelled(const std::function<bool()>& cancelled) {
    return cancelled && cancelled();
}

// Media without Unix permission bits (FAT through FUSE, SMB through GVfs) refuse the call in one of
// these ways; the copy is no worse for it.
bool NoPermissionBits(int error) {
    return error == EOPNOTSUPP || error == ENOSYS || error == EPERM;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A modification time more than a minute before now.
bool LongPast(const timespec& time) {
    timespec now{};
    return clock_gettime(CLOCK_REALTIME, &now) == 0 && now.tv_sec - time.tv_sec > 60;
}

// Whether something has the name in the folder (or it cannot be told): a target the run did not look
// for is then not renamed over.
bool NameTaken(int folderFd, const std::string& leaf) {
    struct stat there {};
    return fstatat(folderFd, leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// The temporary file's path for the GVfs daemon when the copy is finished through it (see GvfsFile.h),
// else empty.
std::string GvfsTempPath(CopyMemo* memo, int folderFd, const std::string& tempName) {
    if (!memo || folderFd < 0 || memo->gvfsRefused.load(std::memory_order_relaxed))
        return {};
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", folderFd);
    std::string folder(PATH_MAX, '\0');
    const ssize_t length = readlink(link, folder.data(), folder.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= folder.size())
        return {};
    folder.resize(static_cast<std::size_t>(length));
    std::call_once(memo->gvfsFound, [&] {
        memo->gvfsMount = GvfsMountOf(folder);
        // Elsewhere the run's further copies do not even ask where they are.
        if (memo->gvfsMount.empty())
            memo->gvfsRefused.store(true, std::memory_order_relaxed);
    });
    const std::string& mount = memo->gvfsMount;
    if (mount.empty() || folder.size() <= mount.size() || folder.compare(0, mount.size(), mount) != 0 ||
        folder[mount.size()] != '/')
        return {};
    return folder + "/" + tempName;
}

// Through its FUSE folder GVfs makes a rename look at both names first and reads a file back after a
// time set by path: on a share 14 requests to the server for the two. The daemon itself does them in 6.
std::error_code CommitThroughGvfs(const CopyControl& control, const TargetFolder& folder, TempFile& temp,
                                  const struct stat& source, const std::string& gvfsPath) {
    const int folderFd = folder.fd();
    const std::string& leaf = folder.leaf;
    const GateScope scope(control.gate);
    if (!scope)
        return Cancelled();
    if (!control.lookedAt && NameTaken(folderFd, leaf))
        return std::make_error_code(std::errc::file_exists);
    // Closed first: a server stamps a written file with the present when its handle closes, which would
    // undo a time set before.
    if ((control.replaces && fsync(temp.fd()) != 0) || !temp.closeFile())
        return LastError();
    const std::error_code error =
        GvfsSetTimeAndRename(gvfsPath, source.st_mtim.tv_sec, leaf, control.replaces);
    if (error != std::errc::not_supported && error != std::errc::illegal_byte_sequence) {
        if (!error)
            temp.release();
        return error;
    }
    // No daemon to talk to: the mount's folder does it, for this copy and the run's further ones.
    if (error == std::errc::not_supported)
        control.memo->gvfsRefused.store(true, std::memory_order_relaxed);
    if (renameat(folderFd, temp.name().c_str(), folderFd, leaf.c_str()) != 0)
        return LastError();
    temp.release();
    const timespec times[2] = {source.st_atim, source.st_mtim};
    utimensat(folderFd, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return {};
}

} // namespace

struct SafeCopy::State {
    State(const std::string& target, const CopyControl& c)
        : control(c)
        , folder(target, c.root) {}

    CopyControl control;
    UniqueFd in;
    struct stat source {};
    TargetFolder folder;
    TempFile temp;
    std::error_code error;
    bool filled = false;
    // No kernel copy between these two files once it was refused: plain reads and writes.
    bool kernelCopy = true;
    PieceSize piece;
    std::vector<char> buffer;
    off_t readOffset = 0;
    std::error_code readError;

    std::error_code copyPieces(std::int64_t size, std::int64_t& copied);
};

SafeCopy::SafeCopy(const std::string& source, const std::string& target, const CopyControl& control) {
    const AtPath from(source);
    state_ = std::make_unique<State>(target, control);
    State& s = *state_;
    if (!from.ok()) {
        s.error = {from.error(), std::generic_category()};
        return;
    }
    // Without waiting: a pipe put where a file was must not hold the copy up.
    s.in.adopt(openat(from.dir(), from.name(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (s.in.get() < 0 || fstat(s.in.get(), &s.source) != 0) {
        s.error = LastError();
        return;
    }
    if (S_ISDIR(s.source.st_mode)) {
        s.error = std::make_error_code(std::errc::is_a_directory);
        return;
    }
    if (!S_ISREG(s.source.st_mode)) {
        s.error = std::make_error_code(std::errc::invalid_argument);
        return;
    }
    fcntl(s.in.get(), F_SETFL, fcntl(s.in.get(), F_GETFL) & ~O_NONBLOCK);
    if (s.folder.error) {
        s.error = s.folder.error;
        return;
    }
    if (!s.temp.make(s.folder.fd(), s.folder.leaf, control.tag, control.gate))
        s.error = errno == ECANCELED ? Cancelled() : LastError();
}

SafeCopy::~SafeCopy() = default;

std::error_code SafeCopy::error() const {
    return state_->error;
}

bool SafeCopy::sourceHasAttributesToClear() const {
    return !state_->error && (state_->source.st_mode & S_IWUSR) == 0;
}

std::error_code SafeCopy::State::copyPieces(std::int64_t size, std::int64_t& copied) {
    const int out = temp.fd();
    copied = 0;
    // Within one file system the kernel shares the extents where it can (a reflink), else it copies.
    const auto device = static_cast<std::uint64_t>(source.st_dev);
    if (control.memo && control.memo->noKernelCopyFrom.load(std::memory_order_relaxed) == device)
        kernelCopy = false;
    while (copied < size && kernelCopy) {
        if (IsCancelled(control.cancelled))
            return Cancelled();
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size - copied, piece.next()));
        loff_t from = copied, to = copied;
        ssize_t n;
        {
            const GateScope scope(control.gate);
            if (!scope)
                return Cancelled();
            n = copy_file_range(in.get(), &from, out, &to, want, 0);
        }
        piece.done();
        if (n > 0) {
            copied += n;
            if (control.moved)
                control.moved(n);
        } else if (n == 0) {
            return {}; // the source ended early
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
            kernelCopy = false;
            if (control.memo)
                control.memo->noKernelCopyFrom.store(device, std::memory_order_relaxed);
        } else {
            return LastError();
        }
    }
    if (copied >= size)
        return {};

    if (buffer.empty())
        buffer.resize(1024 * 1024);
    while (copied < size) {
        if (IsCancelled(control.cancelled))
            return Cancelled();
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>({size - copied, static_cast<std::int64_t>(buffer.size()),
                                    static_cast<std::int64_t>(piece.next())}));
        const ssize_t n = pread(in.get(), buffer.data(), want, copied);
        if (n == 0)
            return {}; // the source ended early
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w;
            {
                const GateScope scope(control.gate);
                if (!scope)
                    return Cancelled();
                w = pwrite(out, buffer.data() + done, static_cast<std::size_t>(n - done), copied + done);
            }
            if (w < 0) {
                if (errno != EINTR)
                    return LastError();
                if (IsCancelled(control.cancelled))
                    return Cancelled();
                continue;
            }
            done += w;
        }
        copied += n;
        piece.done();
        if (control.moved)
            control.moved(n);
    }
    return {};
}

std::error_code SafeCopy::fill(bool& sourceChanged) {
    State& s = *state_;
    sourceChanged = false;
    if (s.error)
        return s.error;
    if (s.filled) {
        // Another attempt starts from an empty file and the source as it is now.
        const GateScope scope(s.control.gate);
        if (!scope)
            return Cancelled();
        if (ftruncate(s.temp.fd(), 0) != 0)
            return LastError();
        if (fstat(s.in.get(), &s.source) != 0)
            return LastError();
    }
    s.filled = true;
    const std::int64_t size = s.source.st_size;
    std::int64_t copied = 0;
    if (auto error = s.copyPieces(size, copied))
        return error;
    struct stat after {};
    if (fstat(s.in.get(), &after) != 0)
        return LastError();
    sourceChanged =
        copied != size || after.st_size != s.source.st_size || !SameTime(after.st_mtim, s.source.st_mtim);
    return {};
}

std::error_code SafeCopy::startReadBack() {
    State& s = *state_;
    if (s.error)
        return s.error;
    {
        // Only clean pages can be dropped, so the data goes to the device first; then the reads
        // have to fetch it back from there. A file system that cannot drop them is read from its cache.
        const GateScope scope(s.control.gate);
        if (!scope)
            return Cancelled();
        if (fdatasync(s.temp.fd()) != 0 && errno != EINVAL && errno != EROFS)
            return LastError();
    }
    posix_fadvise(s.temp.fd(), 0, 0, POSIX_FADV_DONTNEED);
    posix_fadvise(s.temp.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    s.readOffset = 0;
    s.readError = {};
    return {};
}

std::ptrdiff_t SafeCopy::read(char* buffer, std::size_t size) {
    State& s = *state_;
    for (;;) {
        const ssize_t n = pread(s.temp.fd(), buffer, size, s.readOffset);
        if (n >= 0) {
            s.readOffset += n;
            return n;
        }
        if (errno != EINTR) {
            s.readError = LastError();
            return -1;
        }
    }
}

std::error_code SafeCopy::readError() const {
    return state_->readError;
}

void SafeCopy::replaceExisting() {
    state_->control.replaces = true;
    state_->control.lookedAt = true;
}

std::error_code SafeCopy::commit() {
    State& s = *state_;
    if (s.error)
        return s.error;
    CallGate* gate = s.control.gate;
    const int folderFd = s.folder.fd();
    const std::string& leaf = s.folder.leaf;
    const std::string tempName = s.temp.name();
    const timespec times[2] = {s.source.st_atim, s.source.st_mtim};
    CopyMemo* memo = s.control.memo;
    using RenameTimes = CopyMemo::RenameTimes;
    const RenameTimes renameTimes =
        memo ? memo->renameTimes.load(std::memory_order_relaxed) : RenameTimes::Unknown;
    // What the medium kept of the time before the rename: after it, a different time means the rename
    // stamped the file; the same one means it keeps times only when that time lies long past, so that a
    // stamp of the present cannot be mistaken for it.
    struct stat kept {};
    bool learning = false;
    const std::string gvfsPath =
        s.source.st_mtim.tv_sec >= 0 ? GvfsTempPath(memo, folderFd, tempName) : std::string();
    {
        const GateScope scope(gate);
        if (!scope)
            return Cancelled();
        // Permission bits without set-user and set-group: a copy must not hand out anyone's rights.
        if (!(memo && memo->noModes.load(std::memory_order_relaxed)) &&
            fchmod(s.temp.fd(), s.source.st_mode & 01777) != 0) {
            if (!NoPermissionBits(errno))
                return LastError();
            if (memo)
                memo->noModes.store(true, std::memory_order_relaxed);
        }
        // Both times: media served by libfuse 2 ignore a call that leaves one of them out. Where a
        // rename stamps the file anew, they are set after it instead.
        if (gvfsPath.empty()) {
            if (renameTimes != RenameTimes::Lost && futimens(s.temp.fd(), times) != 0)
                return LastError();
            learning = renameTimes == RenameTimes::Unknown && memo && fstat(s.temp.fd(), &kept) == 0;
        }
    }
    // A new name needs no flush: nothing is lost when a power cut takes the copy. A file that is
    // replaced must have its new content on the device before the rename can reach it, or a power
    // cut could leave neither the old content nor the new one.
    if (IsCancelled(s.control.cancelled))
        return Cancelled();
    if (!gvfsPath.empty())
        return CommitThroughGvfs(s.control, s.folder, s.temp, s.source, gvfsPath);
    if (!s.control.replaces && !(memo && memo->noExclusiveRename.load(std::memory_order_relaxed))) {
        const GateScope scope(gate);
        if (!scope)
            return Cancelled();
        if (renameat2(folderFd, tempName.c_str(), folderFd, leaf.c_str(), RENAME_NOREPLACE) == 0) {
            s.temp.release();
            if (memo)
                memo->exclusiveRename.store(true, std::memory_order_relaxed);
        } else if (errno == EINVAL || errno == ENOSYS) {
            if (memo)
                memo->noExclusiveRename.store(true, std::memory_order_relaxed);
        } else if (errno != EEXIST) {
            return LastError();
        } else if (!s.control.lookedAt) {
            return std::make_error_code(std::errc::file_exists);
        }
    }
    // The plain rename, over whatever has the name.
    const auto renameOver = [&]() -> std::error_code {
        const GateScope scope(gate);
        if (!scope)
            return Cancelled();
        if (renameat(folderFd, tempName.c_str(), folderFd, leaf.c_str()) != 0)
            return LastError();
        s.temp.release();
        return {};
    };
    if (!s.temp.name().empty() && !s.control.lookedAt) {
        // The medium cannot keep an existing name in the rename: it is looked for now.
        if (NameTaken(folderFd, leaf))
            return std::make_error_code(std::errc::file_exists);
        if (const auto error = renameOver())
            return error;
    }
    if (!s.temp.name().empty()) {
        {
            const GateScope scope(gate);
            if (!scope)
                return Cancelled();
            if (fsync(s.temp.fd()) != 0)
                return LastError();
        }
        // The flush can take long on a slow medium; a cancel meanwhile still keeps the old file.
        if (IsCancelled(s.control.cancelled))
            return Cancelled();
        if (const auto error = renameOver())
            return error;
    }
    if (!s.temp.closeFile())
        return LastError();
    if (renameTimes == RenameTimes::Lost) {
        const GateScope scope(gate);
        if (scope)
            utimensat(folderFd, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return {};
    }
    if (renameTimes == RenameTimes::Kept)
        return {};
    // Not known yet: some media (FAT through FUSE) stamp a renamed file with the current time; the
    // next run would take it for a newer copy. The time is set once more where that happened.
    struct stat renamed {};
    if (fstatat(folderFd, leaf.c_str(), &renamed, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(renamed.st_mode)) {
        const bool stamped = learning ? !SameTime(renamed.st_mtim, kept.st_mtim)
                                      : !SameTime(renamed.st_mtim, s.source.st_mtim);
        if (learning && (stamped || LongPast(kept.st_mtim)))
            memo->renameTimes.store(stamped ? RenameTimes::Lost : RenameTimes::Kept,
                                    std::memory_order_relaxed);
        if (stamped) {
            const GateScope scope(gate);
            if (scope)
                utimensat(folderFd, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    }
    return {};
}

bool WriteFileReplacing(const std::string& path, const std::function<bool(const ContentWriter&)>& produce,
                        std::error_code& error, CallGate* gate, const std::string& tag) {
    const TargetFolder folder(path, {});
    if (folder.error) {
        error = folder.error;
        return false;
    }
    const int folderFd = folder.fd();
    const std::string& leaf = folder.leaf;
    TempFile temp;
    if (!temp.make(folderFd, leaf, tag, gate, 0666)) {
        error = errno == ECANCELED ? Cancelled() : LastError();
        return false;
    }
    int writeError = 0;
    const bool produced = produce([&](std::string_view piece) {
        const GateScope scope(gate);
        if (!scope) {
            writeError = ECANCELED;
            return false;
        }
        if (WriteAll(temp.fd(), piece))
            return true;
        writeError = errno;
        return false;
    });
    if (!produced || writeError != 0) {
        error = {writeError != 0 ? writeError : EIO, std::generic_category()};
        return false;
    }
    {
        // The content is on the device before the new name can reach it: a power cut leaves the old file.
        const GateScope scope(gate);
        if (!scope) {
            error = Cancelled();
            return false;
        }
        if (fsync(temp.fd()) != 0 || renameat(folderFd, temp.name().c_str(), folderFd, leaf.c_str()) != 0) {
            error = LastError();
            return false;
        }
        temp.release();
    }
    if (!temp.closeFile()) {
        error = LastError();
        return false;
    }
    return true;
}

int RemoveStaleCopyTemps(const std::string& folder, const std::string& root,
                         const std::function<bool(const std::string& tag)>& ended, CallGate* gate) {
    std::vector<std::string> stale;
    {
        DirectorySearch search(folder, root);
        DirEntry entry;
        while (search.next(entry)) {
            if (entry.kind != EntryKind::File)
                continue;
            if (const auto tag = CopyTempTag(entry.name); tag && ended(*tag))
                stale.push_back(entry.name);
        }
    }
    int removed = 0;
    for (const std::string& name : stale) {
        const std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
        const AtPath at(path, root);
        const GateScope scope(gate);
        if (!scope)
            break;
        if (at.ok() && unlinkat(at.dir(), at.name(), 0) == 0)
            ++removed;
    }
    return removed;
}

} // namespace trelvani::platform
