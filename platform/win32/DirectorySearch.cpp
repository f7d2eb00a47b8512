#include "platform/DirectorySearch.h"

#include "platform/win32/BelowRoot.h"
#include "platform/win32/FileTimes.h"
#include "platform/win32/Win32.h"

namespace trelvani::platform {

struct DirectorySearch::Handle {
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW first{};
    bool haveFirst = false;
    std::string folder; // with a separator at its end
    bool confined = false;
    bool open = false;
    ~Handle() {
        if (find != INVALID_HANDLE_VALUE)
            FindClose(find);
    }
};

namespace {

constexpr DWORD KeptAttributes = ReadOnly | Hidden | System | Directory | Archive;

// Opens what path leads to, links followed; folders open too.
win32::Handle OpenFollowing(const std::string& path) {
    return win32::Handle(CreateFileW(win32::ApiPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The identity of an open file: the volume's 64-bit serial and the 128-bit file number where the
// file system gives them (ReFS needs all 128 bits), else the 32-bit serial and 64-bit index of info.
// A volume answers one way or the other for all its files, so identities on it stay comparable.
FileIdentity IdentityFrom(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        for (int i = 7; i >= 0; --i) {
            low = (low << 8) | id.FileId.Identifier[i];
            high = (high << 8) | id.FileId.Identifier[i + 8];
        }
        return {id.VolumeSerialNumber, low, high};
    }
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, 0};
}

std::optional<FileIdentity> IdentityOfOpen(const win32::Handle& file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.get(), &info))
        return std::nullopt;
    return IdentityFrom(file.get(), info);
}

// A link or junction: the entry is what it leads to.
void Follow(const std::string& path, DirEntry& entry) {
    const win32::Handle target = OpenFollowing(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!target || !GetFileInformationByHandle(target.get(), &info)) {
        const std::error_code error = win32::LastError();
        entry.attributes &= ~static_cast<std::uint32_t>(Directory);
        if (error == std::errc::no_such_file_or_directory) {
            entry.kind = EntryKind::DanglingLink;
        } else {
            entry.kind = EntryKind::Unreachable; // a loop, or a target we may not look at
            entry.error = error;
        }
        return;
    }
    entry.attributes = info.dwFileAttributes & KeptAttributes;
    entry.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder : EntryKind::File;
    entry.size = entry.kind == EntryKind::Folder
                     ? 0
                     : static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                                 info.nFileSizeLow);
    entry.lastWrite = win32::ToFileTime(info.ftLastWriteTime);
    entry.identity = IdentityFrom(target.get(), info);
}

// Reparse points that stand for another name; the others (cloud placeholders, deduplicated files)
// are the file itself.
bool IsLink(const WIN32_FIND_DATAW& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           IsReparseTagNameSurrogate(data.dwReserved0);
}

} // namespace

DirectorySearch::DirectorySearch(const std::string& folder, const std::string& root)
    : handle_(std::make_unique<Handle>()) {
    if (folder.empty()) {
        error_ = std::make_error_code(std::errc::no_such_file_or_directory);
        return;
    }
    handle_->confined = !root.empty();
    if (handle_->confined) {
        if ((error_ = win32::CheckRealFolders(folder, root, true)))
            return;
    }
    handle_->folder = folder;
    if (handle_->folder.back() != '\\' && handle_->folder.back() != '/')
        handle_->folder += '\\';
    handle_->find =
        FindFirstFileExW(win32::ApiPath(handle_->folder + '*').c_str(), FindExInfoBasic, &handle_->first,
                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (handle_->find == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND) {
            error_ = win32::Win32Error(code);
            return;
        }
        // "Not found" comes for a missing folder and for a drive's empty root folder (no "." there).
        const DWORD attributes = GetFileAttributesW(win32::ApiPath(folder).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            error_ = win32::LastError();
        else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            error_ = std::make_error_code(std::errc::not_a_directory);
        else
            handle_->open = true;
        return;
    }
    handle_->open = true;
    handle_->haveFirst = true;
}

DirectorySearch::~DirectorySearch() = default;

bool DirectorySearch::isOpen() const {
    return handle_->open;
}

bool DirectorySearch::next(DirEntry& entry) {
    if (handle_->find == INVALID_HANDLE_VALUE)
        return false;
    WIN32_FIND_DATAW data{};
    if (handle_->haveFirst) {
        data = handle_->first;
        handle_->haveFirst = false;
    } else if (!FindNextFileW(handle_->find, &data)) {
        const DWORD code = GetLastError();
        if (code != ERROR_NO_MORE_FILES)
            error_ = win32::Win32Error(code);
        return false;
    }
    entry = DirEntry{};
    entry.name = win32::Utf8(data.cFileName);
    entry.attributes = data.dwFileAttributes & KeptAttributes;
    entry.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder : EntryKind::File;
    const std::string path = handle_->folder + entry.name;
    if (IsLink(data) && entry.name != "." && entry.name != "..") {
        if (handle_->confined) {
            // Below a destination root nothing is reached through a link.
            entry.kind = EntryKind::Unreachable;
            entry.attributes &= ~static_cast<std::uint32_t>(Directory);
            entry.error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        } else {
            Follow(path, entry);
        }
        return true;
    }
    entry.size = entry.kind == EntryKind::Folder
                     ? 0
                     : static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                                 data.nFileSizeLow);
    entry.lastWrite = win32::ToFileTime(data.ftLastWriteTime);
    // Only folders carry their identity: the walk needs it to see loops, and a plain file would
    // cost one open each. A folder that cannot be opened (a name Windows cannot open, no right to
    // read its attributes) has none.
    if (entry.kind == EntryKind::Folder)
        entry.identity = IdentityOfOpen(OpenFollowing(path));
    return true;
}

bool IsVirtualFileSystem(const std::string&) {
    return false; // Windows lists no file system of the kernel's own under a drive letter
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    return IdentityOfOpen(OpenFollowing(path));
}

} // namespace trelvani::platform
