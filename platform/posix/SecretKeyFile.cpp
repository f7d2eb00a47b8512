#include "platform/SecretKeyFile.h"
#include "platform/posix/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvani::platform {

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

} // namespace

KeyFileStatus ReadKeyFile(const std::string& path, std::string& key, std::error_code& ec) {
    key.clear();
    // O_NONBLOCK: a fifo planted under the name must not hang us before the type check refuses it.
    UniqueFd in(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0) {
        ec = LastError();
        if (errno == ENOENT)
            return KeyFileStatus::Missing;
        return errno == ELOOP ? KeyFileStatus::TooOpen : KeyFileStatus::Failed;
    }
    struct stat st {};
    if (fstat(in.get(), &st) != 0) {
        ec = LastError();
        return KeyFileStatus::Failed;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 07777 & ~0600) != 0) {
        ec = std::make_error_code(std::errc::permission_denied);
        return KeyFileStatus::TooOpen;
    }
    char buf[256];
    for (;;) {
        const ssize_t n = read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ec = LastError();
            key.clear();
            return KeyFileStatus::Failed;
        }
        if (n == 0)
            return KeyFileStatus::Read;
        key.append(buf, static_cast<std::size_t>(n));
        if (key.size() > 4096) { // no key is that long; do not read a huge file into memory
            ec = std::make_error_code(std::errc::file_too_large);
            key.clear();
            return KeyFileStatus::Failed;
        }
    }
}

bool CreateKeyFile(const std::string& path, const std::string& key, std::error_code& ec) {
    UniqueFd out(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        ec = LastError();
        return false;
    }
    std::string_view rest = key;
    bool written = fchmod(out.get(), 0600) == 0; // the umask may only have narrowed it; make it exact
    while (written && !rest.empty()) {
        const ssize_t n = write(out.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            written = false;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (!written || fsync(out.get()) != 0) {
        ec = LastError();
        unlink(path.c_str());
        return false;
    }
    return true;
}

} // namespace trelvani::platform
