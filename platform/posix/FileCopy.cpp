#include "platform/FileCopy.h"

#include "platform/DirectorySearch.h"
#include "platform/posix/AtPath.h"
#include "platform/posix/FdIo.h"
#include "platform/posix/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trelvani::platform {

namespace {

constexpr std::string_view TempTail = ".trelvani-";
constexpr std::size_t TempRandom = 6;

std::error_code LastError() {
    return {errno, std::generic_category()};
}

std::error_code Cancelled() {
    return std::make_error_code(std::errc::operation_canceled);
}

std::string RandomLetters() {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string out(TempRandom, 'x');
    for (char& c : out)
        c = letters[pick(generator)];
    return out;
}

// The temporary file beside the target; removed again unless it was renamed over the target.
class TempFile {
public:
    // A copy starts private and takes the source's bits later; a new file gets the usual ones.
    TempFile(int folder, const std::string& targetName, mode_t mode = 0600)
        : folder_(folder) {
        // A hidden name with a fixed tail, so a leftover is easy to recognise (and to remove later).
        std::string stem = ".";
        stem.append(targetName, 0, 200);
        stem.append(TempTail);
        for (int attempt = 0; attempt < 100; ++attempt) {
            name_ = stem + RandomLetters();
            fd_.adopt(openat(folder_, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            if (fd_.get() >= 0 || errno != EEXIST)
                break;
        }
        if (fd_.get() < 0)
            name_.clear();
    }
    ~TempFile() {
        fd_.reset();
        if (!name_.empty())
            unlinkat(folder_, name_.c_str(), 0);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    int fd() const { return fd_.get(); }
    bool closeFile() { return fd_.reset(); }
    const std::string& name() const { return name_; }
    void release() { name_.clear(); }

private:
    int folder_;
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

// Sizes the pieces so that each takes about a tenth of a second on whatever medium this is.
class PieceSize {
public:
    std::size_t next() {
        start_ = std::chrono::steady_clock::now();
        return size_;
    }
    void done() {
        const auto took = std::chrono::steady_clock::now() - start_;
        if (took < std::chrono::milliseconds(25))
            size_ = std::min(size_ * 2, Largest);
        else if (took > std::chrono::milliseconds(100))
            size_ = std::max(size_ / 2, Smallest);
    }

private:
    static constexpr std::size_t Smallest = 64 * 1024;
    static constexpr std::size_t Largest = 64 * 1024 * 1024;
    std::size_t size_ = 1024 * 1024;
    std::chrono::steady_clock::time_point start_;
};

bool IsCancelled(const std::function<bool()>& cancelled) {
    return cancelled && cancelled();
}

std::error_code CopyContent(int in, int out, std::int64_t size, const std::function<bool()>& cancelled) {
    PieceSize piece;
    // Within one file system the kernel shares the extents where it can (a reflink), else it copies.
    std::int64_t left = size;
    bool kernelCopy = true;
    while (left > 0 && kernelCopy) {
        if (IsCancelled(cancelled))
            return Cancelled();
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, piece.next()));
        const ssize_t n = copy_file_range(in, nullptr, out, nullptr, want, 0);
        piece.done();
        if (n > 0) {
            left -= n;
        } else if (n == 0) {
            break; // the source got shorter meanwhile
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
            kernelCopy = false; // no kernel copy between these two files: plain reads and writes
        } else {
            return LastError();
        }
    }
    if (kernelCopy)
        return {};

    std::vector<char> buffer(1024 * 1024);
    for (;;) {
        if (IsCancelled(cancelled))
            return Cancelled();
        const std::size_t want = std::min(buffer.size(), piece.next());
        const ssize_t n = read(in, buffer.data(), want);
        if (n == 0)
            return {};
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno != EINTR)
                    return LastError();
                if (IsCancelled(cancelled))
                    return Cancelled();
                continue;
            }
            done += w;
        }
        piece.done();
    }
}

// Media without Unix permission bits (FAT through FUSE, SMB through GVfs) refuse the call in one of
// these ways; the copy is no worse for it.
bool NoPermissionBits(int error) {
    return error == EOPNOTSUPP || error == ENOSYS || error == EPERM;
}

} // namespace

std::error_code CopyFileReplacing(const std::string& source, const std::string& target,
                                  const std::function<bool()>& cancelled, const std::string& root) {
    const AtPath from(source);
    if (!from.ok())
        return {from.error(), std::generic_category()};
    // Without waiting: a pipe put where a file was must not hold the copy up.
    UniqueFd in(openat(from.dir(), from.name(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (in.get() < 0)
        return LastError();
    struct stat st {};
    if (fstat(in.get(), &st) != 0)
        return LastError();
    if (S_ISDIR(st.st_mode))
        return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(st.st_mode))
        return std::make_error_code(std::errc::invalid_argument);
    fcntl(in.get(), F_SETFL, fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);

    const TargetFolder folder(target, root);
    if (folder.error)
        return folder.error;
    const int folderFd = folder.fd();
    const std::string& leaf = folder.leaf;

    TempFile temp(folderFd, leaf);
    if (temp.fd() < 0)
        return LastError();

    if (auto error = CopyContent(in.get(), temp.fd(), static_cast<std::int64_t>(st.st_size), cancelled))
        return error;

    // Permission bits without set-user and set-group: a copy must not hand out anyone's rights.
    if (fchmod(temp.fd(), st.st_mode & 01777) != 0 && !NoPermissionBits(errno))
        return LastError();
    // Both times: media served by libfuse 2 ignore a call that leaves one of them out.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(temp.fd(), times) != 0)
        return LastError();

    // A new name needs no flush: nothing is lost when a power cut takes the copy. A file that is
    // replaced must have its new content on the device before the rename can reach it, or a power
    // cut could leave neither the old content nor the new one.
    if (IsCancelled(cancelled))
        return Cancelled();
    if (renameat2(folderFd, temp.name().c_str(), folderFd, leaf.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EEXIST && errno != EINVAL && errno != ENOSYS)
            return LastError();
        if (fsync(temp.fd()) != 0)
            return LastError();
        // The flush can take long on a slow medium; a cancel meanwhile still keeps the old file.
        if (IsCancelled(cancelled))
            return Cancelled();
        if (renameat(folderFd, temp.name().c_str(), folderFd, leaf.c_str()) != 0)
            return LastError();
    }
    temp.release();
    if (!temp.closeFile())
        return LastError();
    // Some media (FAT through FUSE) stamp a renamed file with the current time; the next run would
    // take it for a newer copy. The time is set once more where that happened.
    struct stat renamed {};
    if (fstatat(folderFd, leaf.c_str(), &renamed, 0) == 0 &&
        (renamed.st_mtim.tv_sec != st.st_mtim.tv_sec || renamed.st_mtim.tv_nsec != st.st_mtim.tv_nsec))
        utimensat(folderFd, leaf.c_str(), times, 0);
    return {};
}

bool WriteFileReplacing(const std::string& path, const std::function<bool(const ContentWriter&)>& produce,
                        std::error_code& error) {
    const TargetFolder folder(path, {});
    if (folder.error) {
        error = folder.error;
        return false;
    }
    const int folderFd = folder.fd();
    const std::string& leaf = folder.leaf;
    TempFile temp(folderFd, leaf, 0666);
    if (temp.fd() < 0) {
        error = LastError();
        return false;
    }
    int writeError = 0;
    const bool produced = produce([&](std::string_view piece) {
        if (WriteAll(temp.fd(), piece))
            return true;
        writeError = errno;
        return false;
    });
    if (!produced || writeError != 0) {
        error = {writeError != 0 ? writeError : EIO, std::generic_category()};
        return false;
    }
    // The content is on the device before the new name can reach it: a power cut leaves the old file.
    if (fsync(temp.fd()) != 0 || renameat(folderFd, temp.name().c_str(), folderFd, leaf.c_str()) != 0) {
        error = LastError();
        return false;
    }
    temp.release();
    if (!temp.closeFile()) {
        error = LastError();
        return false;
    }
    return true;
}

bool IsCopyTempName(std::string_view name) {
    const std::size_t tail = TempTail.size() + TempRandom;
    if (name.size() < 1 + tail || name[0] != '.' ||
        name.substr(name.size() - tail, TempTail.size()) != TempTail)
        return false;
    return std::all_of(name.end() - TempRandom, name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

int RemoveStaleCopyTemps(const std::string& folder, const std::string& root) {
    std::vector<std::string> stale;
    {
        DirectorySearch search(folder, root);
        DirEntry entry;
        while (search.next(entry))
            if (entry.kind == EntryKind::File && IsCopyTempName(entry.name))
                stale.push_back(entry.name);
    }
    int removed = 0;
    for (const std::string& name : stale) {
        const std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
        const AtPath at(path, root);
        if (at.ok() && unlinkat(at.dir(), at.name(), 0) == 0)
            ++removed;
    }
    return removed;
}

} // namespace trelvani::platform
