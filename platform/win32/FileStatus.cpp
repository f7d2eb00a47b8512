/*
 * Looks at paths through attribute calls and briefly opened handles, and makes two kinds of
 * change: clearing file attributes and creating folders. In the functions that take a root, a
 * non-empty one brings stricter handling for paths below it: CheckRealFolders runs first, and a
 * link at the end of the path is reported or refused, not followed. The changing functions enter
 * the caller's gate just before the change, and a gate that refuses makes the call fail. No state
 * is kept between calls.
 */
#include "platform/FileStatus.h"

#include "platform/win32/BelowRoot.h"
#include "platform/win32/FileTimes.h"
#include "platform/win32/Win32.h"

namespace trelvani::platform {

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

std::int64_t SizeOf(DWORD high, DWORD low) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

} // namespace

std::optional<FileStatus> StatusOf(const std::string& path, const std::string& root) {
    if (path.empty())
        return std::nullopt;
    if (!root.empty() && win32::CheckRealFolders(path, root, false))
        return std::nullopt;
    const std::wstring api = win32::ApiPath(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(api.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    FileStatus status;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // The attributes read so far describe the link itself. A path that IsBelowRoot rejects,
        // like any path without a root, takes the other branch and is followed; a target that
        // cannot be opened then means no status.
        if (!root.empty() && win32::IsBelowRoot(path, root)) {
            status.isLink = true; // reported as itself, not followed
        } else {
            // The attributes are the link's own: the status is its target's.
            const win32::Handle target(CreateFileW(api.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            BY_HANDLE_FILE_INFORMATION info{};
            if (!target || !GetFileInformationByHandle(target.get(), &info))
                return std::nullopt;
            data.dwFileAttributes = info.dwFileAttributes;
            data.nFileSizeHigh = info.nFileSizeHigh;
            data.nFileSizeLow = info.nFileSizeLow;
            data.ftLastWriteTime = info.ftLastWriteTime;
        }
    }
    // A link to a folder carries the directory attribute too, so the link test comes first and an
    // entry is never reported as both.
    status.isDirectory = !status.isLink && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    status.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    status.size = status.isDirectory ? 0 : SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
    status.lastWrite = win32::ToFileTime(data.ftLastWriteTime);
    return status;
}

// Returns true when the file ends up without the read-only and archive attributes, also when
// neither was set to begin with. Folders, devices and links below a root are refused.
bool ClearReadOnly(const std::string& path, const std::string& root, CallGate* gate) {
    if (path.empty() || (!root.empty() && !win32::IsBelowRoot(path, root)))
        return false;
    if (!root.empty() && win32::CheckRealFolders(path, root, false))
        return false;
    // The change goes to the open file: below a root the leaf itself is opened, never what a link
    // put there meanwhile leads to.
    const DWORD flags = root.empty() ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
    const win32::Handle file(CreateFileW(win32::ApiPath(path).c_str(),
                                         FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, ShareAll, nullptr,
                                         OPEN_EXISTING, flags, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.get(), &info))
        return false;
    // Judged from the same handle that is changed later, so the file checked is the file altered
    // even if the name is swapped in between.
    if (info.dwFileAttributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        return false;
    // A copy on Windows takes away the archive mark as well: the file counts as backed up.
    constexpr DWORD cleared = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    if ((info.dwFileAttributes & cleared) == 0)
        return true;
    const GateScope scope(gate);
    if (!scope)
        return false;
    FILE_BASIC_INFO basic{}; // zero times stay as they are
    basic.FileAttributes = info.dwFileAttributes & ~cleared;
    // A file with just the read-only and archive attributes set comes to 0 here.
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL; // 0 would mean "unchanged"
    return SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic) != 0;
}

std::optional<std::string> ResolvedPath(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    const win32::Handle handle(CreateFileW(win32::ApiPath(path).c_str(), FILE_READ_ATTRIBUTES, ShareAll,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle)
        return std::nullopt;
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetFinalPathNameByHandleW(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return std::nullopt;
        // On success n is the length without the terminator; when the buffer is too small, it is
        // the size needed including it. A name of 300 characters returns 301 first, then 300 in a
        // buffer of 301, which ends the loop.
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n);
    }
    std::wstring_view name = buffer;
    // The UNC prefix has to be tested first, because the shorter one matches it too:
    // "\\?\UNC\server\share" becomes "\\server\share", and "\\?\C:\a" becomes "C:\a".
    if (name.starts_with(L"\\\\?\\UNC\\"))
        return "\\\\" + win32::Utf8(name.substr(8));
    if (name.starts_with(L"\\\\?\\"))
        name.remove_prefix(4);
    return win32::Utf8(name);
}

bool CanWrite(const std::string& path) {
    if (path.empty())
        return false;
    const std::wstring api = win32::ApiPath(path);
    const DWORD attributes = GetFileAttributesW(api.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    // The read-only attribute forbids writing to a file whoever asks (also where Wine runs as root).
    const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    // Only for files: on a folder this attribute does not stop new files from being made in it.
    if (!folder && (attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    // Opening for writing changes nothing yet; it asks the system's own access check.
    const win32::Handle handle(CreateFileW(api.c_str(), folder ? FILE_ADD_FILE : GENERIC_WRITE, ShareAll,
                                           nullptr, OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0,
                                           nullptr));
    return static_cast<bool>(handle);
}

void ForgetOpenFolders() {
    // Nothing is kept open between calls on Windows.
}

namespace {

// Tries the folder itself first and climbs only when something above it is missing. For "C:\a\b"
// without "a", the first try fails, the recursion makes "C:\a", and the second try makes "b".
std::error_code MakeFolders(const std::string& folder, const std::string& root, CallGate* gate) {
    const bool below = !root.empty() && win32::IsBelowRoot(folder, root);
    const auto make = [&]() -> std::error_code {
        if (below) {
            if (const std::error_code error = win32::CheckRealFolders(folder, root, false))
                return error;
        }
        // Each attempt has a scope of its own, gone before the recursion starts, so scopes do not
        // nest on the way up.
        const GateScope scope(gate);
        if (!scope)
            return std::make_error_code(std::errc::operation_canceled);
        if (CreateDirectoryW(win32::ApiPath(folder).c_str(), nullptr))
            return {};
        const std::error_code error = win32::LastError();
        // A name that exists already is a success only if it is a folder, and below the root one
        // that is no link. A folder made by someone else in the meantime is therefore fine.
        if (error != std::errc::file_exists)
            return error;
        const DWORD attributes = GetFileAttributesW(win32::ApiPath(folder).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return win32::LastError();
        if (below && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? std::error_code{}
                                                       : std::make_error_code(std::errc::not_a_directory);
    };
    const std::error_code first = make();
    if (first != std::errc::no_such_file_or_directory)
        return first;
    std::size_t slash = folder.size();
    while (slash > 0 && !IsSeparator(folder[slash - 1]))
        --slash;
    // The folder above, unless that is a drive ("C:") or nothing: those cannot be made.
    if (slash < 2 || folder[slash - 2] == ':' || IsSeparator(folder[slash - 2]))
        return first;
    if (const std::error_code error = MakeFolders(folder.substr(0, slash - 1), root, gate))
        return error;
    // The second attempt repeats the folder check as well, since the parents have only now come
    // into being.
    return make();
}

} // namespace

std::error_code MakeFolderWithParents(const std::string& path, const std::string& root, CallGate* gate) {
    std::string folder = path;
    // A trailing separator would leave an empty last name for the climb: "C:\a\" becomes "C:\a".
    // "C:\" keeps its own, because "C:" alone means the current folder on that drive.
    while (folder.size() > 1 && IsSeparator(folder.back()) && folder[folder.size() - 2] != ':')
        folder.pop_back();
    if (folder.empty())
        return std::make_error_code(std::errc::no_such_file_or_directory);
    return MakeFolders(folder, root, gate);
}

} // namespace trelvani::platform
