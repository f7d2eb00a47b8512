#include "platform/InputFile.h"

#include "platform/posix/AtPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvani::platform {

struct InputFile::Handle {
    int fd = -1;
    ~Handle() {
        if (fd >= 0)
            close(fd);
    }
};

InputFile::InputFile(const std::string& path, Source source, const std::string& root)
    : handle_(std::make_unique<Handle>()) {
    const AtPath at(path, root);
    if (!at.ok()) {
        error_ = std::error_code(at.error(), std::generic_category());
        return;
    }
    // Without waiting, and only a plain file: a pipe or a device must not hold the reader up.
    handle_->fd = openat(at.dir(), at.name(),
                         O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (root.empty() ? 0 : O_NOFOLLOW));
    if (handle_->fd < 0) {
        error_ = std::error_code(errno, std::generic_category());
        return;
    }
    struct stat st {};
    if (fstat(handle_->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = S_ISDIR(st.st_mode) ? std::make_error_code(std::errc::is_a_directory)
                                     : std::make_error_code(std::errc::invalid_argument);
        close(handle_->fd);
        handle_->fd = -1;
        return;
    }
    fcntl(handle_->fd, F_SETFL, fcntl(handle_->fd, F_GETFL) & ~O_NONBLOCK);
    if (source == Source::Medium) {
        // Only clean pages can be dropped, so the data goes to the device first; then the reads
        // below have to fetch it back from there. Both are hints: a file system that cannot do
        // either is still read, from its cache.
        fdatasync(handle_->fd);
        posix_fadvise(handle_->fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    posix_fadvise(handle_->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

InputFile::~InputFile() = default;

bool InputFile::isOpen() const {
    return handle_->fd >= 0;
}

std::ptrdiff_t InputFile::read(char* buffer, std::size_t size) {
    if (handle_->fd < 0)
        return -1;
    for (;;) {
        const ssize_t n = ::read(handle_->fd, buffer, size);
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            error_ = std::error_code(errno, std::generic_category());
            return -1;
        }
    }
}

} // namespace trelvani::platform
