#include "platform/WholeFile.h"
#include "platform/posix/FdIo.h"
#include "platform/posix/UniqueFd.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvani::platform {

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// Where the content really lives: a link is followed to its final target, even a dangling one.
std::string FinalTarget(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        char buf[PATH_MAX];
        const ssize_t n = readlink(current.c_str(), buf, sizeof buf - 1);
        if (n < 0)
            return current;
        std::string target(buf, static_cast<std::size_t>(n));
        if (target.empty() || target[0] != '/') {
            const auto slash = current.rfind('/');
            target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
        }
        current = target;
    }
    return current;
}

bool WriteInPlace(const std::string& path, std::string_view content, std::error_code& ec) {
    UniqueFd out(open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (out.get() < 0 || !WriteAll(out.get(), content) || fsync(out.get()) != 0) {
        ec = LastError();
        return false;
    }
    return true;
}

} // namespace

bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

ReadResult ReadWholeFile(const std::string& path, std::string& content, std::error_code& ec,
                         std::size_t sizeLimit) {
    content.clear();
    ec.clear();
    // Devices are not even opened: opening some of them does something (a tape rewinds).
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        ec = LastError();
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    if (!S_ISREG(st.st_mode))
        return ReadResult::NotAFile;
    // Without waiting, and checked again on what was opened: the name may have changed since.
    UniqueFd in(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (in.get() < 0) {
        ec = LastError();
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    if (fstat(in.get(), &st) != 0) {
        ec = LastError();
        return ReadResult::Failed;
    }
    if (!S_ISREG(st.st_mode))
        return ReadResult::NotAFile;
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) >= sizeLimit)
        return ReadResult::TooLarge;
    fcntl(in.get(), F_SETFL, fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);
    // The limit holds while reading too: a file may grow, and some tell no size at all.
    if (!ReadAll(in.get(), content, sizeLimit - 1)) {
        const int error = errno;
        content.clear();
        if (error == EFBIG)
            return ReadResult::TooLarge;
        ec = {error, std::generic_category()};
        return ReadResult::Failed;
    }
    return ReadResult::Read;
}

bool ReplaceFileContent(const std::string& path, std::string_view content, std::error_code& ec,
                        NewFileAccess newFileAccess) {
    const std::string target = FinalTarget(path);
    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && access(target.c_str(), W_OK) != 0) {
        ec = LastError();
        return false;
    }

    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string temp = folder + ".trelvani-XXXXXX";
    UniqueFd out(mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) {
        // A folder we may not write into can still hold a file we may write: write that one in place.
        if (exists && (errno == EACCES || errno == EPERM))
            return WriteInPlace(target, content, ec);
        ec = LastError();
        return false;
    }
    const mode_t mode =
        exists ? (old.st_mode & 07777) : ((newFileAccess == NewFileAccess::Private ? 0600 : 0666) & ~[] {
            const mode_t mask = umask(0);
            umask(mask);
            return mask;
        }());
    // Keep the owner where that is possible: only root may give a file to someone else.
    const bool ownerKept = !exists || fchown(out.get(), old.st_uid, old.st_gid) == 0 || geteuid() != 0;
    if (!ownerKept || fchmod(out.get(), mode) != 0 || !WriteAll(out.get(), content) ||
        fsync(out.get()) != 0 || rename(temp.c_str(), target.c_str()) != 0) {
        ec = LastError();
        unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace trelvani::platform
