#include "platform/DirectorySearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace trelvani::platform {

struct DirectorySearch::Handle {
    DIR* dir = nullptr;
    ~Handle() {
        if (dir)
            closedir(dir);
    }
};

namespace {

DirEntry EntryFromStat(const char* name, const struct stat& st) {
    DirEntry entry;
    entry.name = name;
    const bool isDir = S_ISDIR(st.st_mode);
    if (isDir)
        entry.attributes |= Directory;
    if ((st.st_mode & S_IWUSR) == 0)
        entry.attributes |= ReadOnly;
    if (name[0] == '.' && entry.name != "." && entry.name != "..")
        entry.attributes |= Hidden;
    entry.size = isDir ? 0 : static_cast<std::int64_t>(st.st_size);
    entry.lastWrite = {static_cast<std::int64_t>(st.st_mtim.tv_sec),
                       static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
    entry.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return entry;
}

} // namespace

DirectorySearch::DirectorySearch(const std::string& folder)
    : handle_(std::make_unique<Handle>()) {
    handle_->dir = opendir(folder.c_str());
}

DirectorySearch::~DirectorySearch() = default;

bool DirectorySearch::isOpen() const {
    return handle_->dir != nullptr;
}

bool DirectorySearch::next(DirEntry& entry) {
    if (!handle_->dir)
        return false;
    const int fd = dirfd(handle_->dir);
    while (const dirent* d = readdir(handle_->dir)) {
        struct stat st {};
        // A dangling link is still an entry of the folder: it is reported as itself.
        if (fstatat(fd, d->d_name, &st, 0) != 0 && fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since the listing was read
        entry = EntryFromStat(d->d_name, st);
        return true;
    }
    return false;
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace trelvani::platform
