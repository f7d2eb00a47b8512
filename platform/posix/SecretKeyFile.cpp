#include "platform/SecretKeyFile.h"
#include "platform/posix/FdIo.h"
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
    // No key is longer than 4096 bytes: a huge file is not read into memory.
    if (!ReadAll(in.get(), key, 4096)) {
        ec = LastError();
        key.clear();
        return KeyFileStatus::Failed;
    }
    return KeyFileStatus::Read;
}

bool CreateKeyFile(const std::string& path, const std::string& key, std::error_code& ec) {
    UniqueFd out(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        ec = LastError();
        return false;
    }
    // The umask may only have narrowed the mode; make it exact.
    const bool written = fchmod(out.get(), 0600) == 0 && WriteAll(out.get(), key);
    if (!written || fsync(out.get()) != 0) {
        ec = LastError();
        unlink(path.c_str());
        return false;
    }
    return true;
}

} // namespace trelvani::platform
