#include "platform/FileCopy.h"
#include "platform/posix/UniqueFd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trelvani::platform {

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// The temporary file beside the target; removed again unless it was renamed over the target.
class TempFile {
public:
    explicit TempFile(const std::string& target) {
        const std::size_t slash = target.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        // A hidden name with a fixed tail, so a leftover after a power cut is easy to recognise.
        path_ = folder + "." + name.substr(0, 200) + ".trelvani-XXXXXX";
        fd_.adopt(mkostemp(path_.data(), O_CLOEXEC));
        if (fd_.get() < 0)
            path_.clear();
    }
    ~TempFile() {
        fd_.reset();
        if (!path_.empty())
            unlink(path_.c_str());
    }
    int fd() const { return fd_.get(); }
    bool closeFile() { return fd_.reset(); }
    const std::string& path() const { return path_; }
    void release() { path_.clear(); }

private:
    UniqueFd fd_;
    std::string path_;
};

bool CopyContent(int in, int out, std::int64_t size, std::error_code& error) {
    // Within one file system the kernel shares the extents where it can (a reflink), else it copies.
    std::int64_t left = size;
    bool kernelCopy = true;
    while (left > 0 && kernelCopy) {
        const ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(left), 0);
        if (n > 0) {
            left -= n;
        } else if (n == 0) {
            break; // the source got shorter meanwhile
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
            kernelCopy = false; // no kernel copy between these two files: plain reads and writes
        } else {
            error = LastError();
            return false;
        }
    }
    if (kernelCopy)
        return true;

    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = LastError();
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                error = LastError();
                return false;
            }
            done += w;
        }
    }
}

} // namespace

std::error_code CopyFileReplacing(const std::string& source, const std::string& target) {
    UniqueFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return LastError();
    struct stat st {};
    if (fstat(in.get(), &st) != 0)
        return LastError();
    if (!S_ISREG(st.st_mode))
        return std::make_error_code(std::errc::invalid_argument);

    TempFile temp(target);
    if (temp.fd() < 0)
        return LastError();

    std::error_code error;
    if (!CopyContent(in.get(), temp.fd(), static_cast<std::int64_t>(st.st_size), error))
        return error;

    // Permission bits without set-user and set-group: a copy must not hand out anyone's rights.
    // A file system that keeps no permission bits (an SMB share through GVfs) refuses the call.
    if (fchmod(temp.fd(), st.st_mode & 01777) != 0 && errno != EOPNOTSUPP)
        return LastError();
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (futimens(temp.fd(), times) != 0)
        return LastError();

    // A new name needs no flush: nothing is lost when a power cut takes the copy. A file that is
    // replaced must have its new content on the device before the rename can reach it, or a power
    // cut could leave neither the old content nor the new one.
    if (renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EEXIST && errno != EINVAL && errno != ENOSYS)
            return LastError();
        if (fsync(temp.fd()) != 0 || rename(temp.path().c_str(), target.c_str()) != 0)
            return LastError();
    }
    temp.release();
    if (!temp.closeFile())
        return LastError();
    return {};
}

} // namespace trelvani::platform
