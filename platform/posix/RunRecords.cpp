#include "platform/RunRecords.h"

#include "platform/FileCopy.h"
#include "platform/KnownFolders.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvani::platform {

namespace {

std::string MarkName(const std::string& folder, const std::string& tag) {
    return WithTrailingSeparator(folder) + "run-" + tag;
}

// Our own files in the folder: never through a link someone put there.
int OpenRecord(const std::string& path, int flags) {
    return open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
}

std::uint64_t NameHash(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull; // FNV-1a: the same in every program and version
    for (const unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

RunMark::RunMark(const std::string& folder, const std::string& place)
    : folder_(folder) {
    tag_ = NewCopyTempTag();
    if (folder.empty() || !CreatePrivateFolder(folder))
        return;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = OpenRecord(MarkName(folder_, tag_), O_RDWR | O_CREAT | O_EXCL);
        if (fd >= 0) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                held_ = fd;
                const std::string text = std::to_string(getpid()) + "\n" + place + "\n";
                [[maybe_unused]] const ssize_t n = write(fd, text.data(), text.size());
                return;
            }
            close(fd);
            return;
        }
        if (errno != EEXIST)
            return;
        tag_ = NewCopyTempTag();
    }
}

RunMark::~RunMark() {
    end();
}

void RunMark::end() {
    if (held_ == NotHeld)
        return;
    // Removed while still held, so no one can take an empty name for an ended run's.
    if (!keep_)
        unlink(MarkName(folder_, tag_).c_str());
    close(static_cast<int>(held_));
    held_ = NotHeld;
}

MarkState StateOfMark(const std::string& folder, const std::string& tag) {
    if (folder.empty())
        return MarkState::Foreign;
    const int fd = OpenRecord(MarkName(folder, tag), O_RDONLY);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP ? MarkState::Foreign : MarkState::Live;
    struct stat st {};
    MarkState state = MarkState::Live;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
        if (flock(fd, LOCK_SH | LOCK_NB) == 0)
            state = MarkState::Ended;
    } else {
        state = MarkState::Foreign; // not a mark of this user's runs
    }
    close(fd);
    return state;
}

std::vector<std::string> EndedMarksOf(const std::string& folder, const std::string& place) {
    std::vector<std::string> tags;
    if (folder.empty() || place.empty())
        return tags;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return tags;
    const std::string wanted = "\n" + place + "\n";
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.rfind("run-", 0) != 0)
            continue;
        const int fd = OpenRecord(WithTrailingSeparator(folder) + name, O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        char text[8192];
        ssize_t n = 0;
        // A live run holds its mark locked; only a plain file of this user's is one of our marks.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            st.st_size < static_cast<off_t>(sizeof text) && flock(fd, LOCK_SH | LOCK_NB) == 0)
            n = read(fd, text, sizeof text);
        close(fd);
        if (n <= 0)
            continue;
        const std::string content(text, static_cast<std::size_t>(n));
        const std::size_t firstLine = content.find('\n');
        if (firstLine != std::string::npos && content.compare(firstLine, std::string::npos, wanted) == 0)
            tags.push_back(name.substr(4));
    }
    closedir(dir);
    return tags;
}

void RemoveEndedMark(const std::string& folder, const std::string& tag) {
    const std::string name = MarkName(folder, tag);
    const int fd = OpenRecord(name, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return;
    // Removed while held, as a run removes its own: no one takes the name for an ended run's meanwhile.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        unlink(name.c_str());
    close(fd);
}

DestinationLock::~DestinationLock() {
    release();
}

void DestinationLock::release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    if (held_ != NotHeld)
        close(static_cast<int>(held_));
    held_ = NotHeld;
}

DestinationLock::Outcome DestinationLock::take(const std::string& folder, const std::string& destination) {
    const std::lock_guard lock(mutex_);
    if (released_ || folder.empty() || !CreatePrivateFolder(folder))
        return Outcome::Failed;
    char name[40];
    std::snprintf(name, sizeof name, "dest-%016" PRIx64 ".lock", NameHash(destination));
    const int fd = OpenRecord(WithTrailingSeparator(folder) + name, O_RDWR | O_CREAT);
    if (fd < 0)
        return Outcome::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? Outcome::Busy : Outcome::Failed;
    }
    // The lock file stays: removing it would let a third run lock a new file of the same name.
    if (held_ != NotHeld)
        close(static_cast<int>(held_));
    held_ = fd;
    return Outcome::Taken;
}

} // namespace trelvani::platform
