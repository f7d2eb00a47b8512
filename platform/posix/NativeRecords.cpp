// The run records' files on POSIX: a live run holds flock() on its mark, which the system drops when the
// process ends, however it ends; only a plain file of this user's is one of our records.
#include "platform/NativeRecords.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvani::platform::native {

namespace {

int Fd(const File& file) {
    return static_cast<int>(file.get());
}

// Our own files in the folder: never through a link someone put there.
int OpenRecord(const std::string& path, int flags) {
    return open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
}

bool Ours(int fd, struct stat& st) {
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

} // namespace

const std::string_view RecordLineEnd = "\n";

std::string ProcessNumber() {
    return std::to_string(getpid());
}

std::string OneCase(const std::string& text) {
    return text;
}

std::error_code CreateHeldMark(const std::string& path, File& file) {
    file.adopt(OpenRecord(path, O_RDWR | O_CREAT | O_EXCL));
    if (!file)
        return {errno, std::generic_category()};
    if (flock(Fd(file), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        file.close();
        return {error, std::generic_category()};
    }
    return {};
}

void RemoveHeldMark(const File&, const std::string& path) {
    unlink(path.c_str());
}

MarkState ProbeMark(const std::string& path) {
    File file(OpenRecord(path, O_RDONLY));
    if (!file)
        return errno == ENOENT || errno == ELOOP ? MarkState::Foreign : MarkState::Live;
    struct stat st {};
    if (!Ours(Fd(file), st))
        return MarkState::Foreign; // not a mark of this user's runs
    return flock(Fd(file), LOCK_SH | LOCK_NB) == 0 ? MarkState::Ended : MarkState::Live;
}

std::optional<std::string> ReadEndedMark(const std::string& path, std::size_t limit) {
    const File file(OpenRecord(path, O_RDONLY | O_NONBLOCK));
    struct stat st {};
    if (!file || !Ours(Fd(file), st) || st.st_size >= static_cast<off_t>(limit) ||
        flock(Fd(file), LOCK_SH | LOCK_NB) != 0)
        return std::nullopt;
    std::string text(limit, '\0');
    const ssize_t n = read(Fd(file), text.data(), text.size());
    if (n <= 0)
        return std::nullopt;
    text.resize(static_cast<std::size_t>(n));
    return text;
}

void RemoveMarkIfEnded(const std::string& path) {
    const File file(OpenRecord(path, O_RDONLY | O_NONBLOCK));
    // Removed while held, as a run removes its own: no one takes the name for an ended run's meanwhile.
    if (file && flock(Fd(file), LOCK_EX | LOCK_NB) == 0)
        unlink(path.c_str());
}

DestinationLock::Outcome LockRecord(const std::string& path, File& file) {
    file.adopt(OpenRecord(path, O_RDWR | O_CREAT));
    if (!file)
        return DestinationLock::Outcome::Failed;
    if (flock(Fd(file), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        file.close();
        return error == EWOULDBLOCK ? DestinationLock::Outcome::Busy : DestinationLock::Outcome::Failed;
    }
    return DestinationLock::Outcome::Taken;
}

} // namespace trelvani::platform::native
