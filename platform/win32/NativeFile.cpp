// The safe copy's calls on files and folders, made of Windows calls.
//
// What a copy takes from its source, in the manner of CopyFileW: the content, the last-write time to the
// 100 ns and the attributes hidden, system and not-content-indexed. Read-only is not taken: the run
// clears it on the source as soon as the copy is in place, and a read-only copy would only stand in the
// way of the next run's replace. Archive is set, as on every file newly written (and as CopyFileW gives
// for the usual source, which has it).
#include "platform/NativeFile.h"

#include "platform/win32/FileTimes.h"
#include "platform/win32/HeldFolder.h"
#include "platform/win32/MediumReader.h"
#include "platform/win32/Win32.h"

#include <algorithm>
#include <optional>

namespace trelvani::platform::native {

namespace {

using win32::Handle;
using win32::LastError;

constexpr DWORD AttributesTaken =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

HANDLE H(const File& file) {
    return reinterpret_cast<HANDLE>(file.get());
}

OVERLAPPED At(std::int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return at;
}

std::int64_t SizeOf(DWORD high, DWORD low) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

void Fill(const BY_HANDLE_FILE_INFORMATION& info, FileState& state) {
    state.size = SizeOf(info.nFileSizeHigh, info.nFileSizeLow);
    state.modified = win32::ToFileTime(info.ftLastWriteTime);
    state.accessed = win32::ToFileTime(info.ftLastAccessTime);
    state.device = info.dwVolumeSerialNumber;
    state.bits = info.dwFileAttributes;
    state.plain = !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    state.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// What a name's own entry tells (a link's, not its target's), in one call.
void Fill(const WIN32_FILE_ATTRIBUTE_DATA& data, FileState& state) {
    state.size = SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
    state.modified = win32::ToFileTime(data.ftLastWriteTime);
    state.accessed = win32::ToFileTime(data.ftLastAccessTime);
    state.bits = data.dwFileAttributes;
    state.plain = !(data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    state.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

LARGE_INTEGER WriteTimeOf(const FileState& source) {
    const FILETIME t = win32::ToWindowsTime(source.modified);
    LARGE_INTEGER out;
    out.LowPart = t.dwLowDateTime;
    out.HighPart = static_cast<LONG>(t.dwHighDateTime);
    return out;
}

// Only the last-write time: creation and last access stay the copy's own (0 leaves them, and the
// attributes).
bool SetWriteTime(HANDLE h, const FileState& source) {
    FILE_BASIC_INFO basic{};
    basic.LastWriteTime = WriteTimeOf(source);
    return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
}

// The link itself, never its target.
Handle OpenForAttributes(const std::wstring& path, DWORD access) {
    return Handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Clears a read-only target's attribute so that the rename can replace it, as a rename on POSIX
// replaces a write-protected file. The old attributes, to put back if the rename fails, or nothing
// when there was nothing to clear.
std::optional<DWORD> AllowReplacing(const std::wstring& target) {
    const Handle h = OpenForAttributes(target, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    FILE_BASIC_INFO basic{};
    if (!h || !GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic) ||
        !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY) ||
        (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    const DWORD old = basic.FileAttributes;
    basic = {};
    basic.FileAttributes = old & ~FILE_ATTRIBUTE_READONLY;
    if (!SetFileInformationByHandle(h.get(), FileBasicInfo, &basic, sizeof basic))
        return std::nullopt;
    return old;
}

void RestoreAttributes(const std::wstring& target, DWORD attributes) {
    const Handle h = OpenForAttributes(target, FILE_WRITE_ATTRIBUTES);
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes;
    if (h)
        SetFileInformationByHandle(h.get(), FileBasicInfo, &basic, sizeof basic);
}

} // namespace

std::error_code File::close() {
    const HANDLE h = reinterpret_cast<HANDLE>(value_);
    value_ = -1;
    if (h == INVALID_HANDLE_VALUE || h == nullptr || CloseHandle(h))
        return {};
    return LastError();
}

CopyMemo::State::RenameTimes KnownRenameTimes() {
    // A rename keeps the last-write time on every Windows file system.
    return CopyMemo::State::RenameTimes::Kept;
}

std::error_code OpenSource(const std::string& path, File& file, FileState& state) {
    // Others may go on reading, writing and renaming the source; a change shows in its size or time.
    // Opening never waits, for a pipe neither: the kind is checked before a byte is read.
    file.adopt(reinterpret_cast<std::intptr_t>(CreateFileW(
        win32::ApiPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)));
    if (!file)
        return LastError();
    if (GetFileType(H(file)) != FILE_TYPE_DISK)
        return std::make_error_code(std::errc::invalid_argument);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(H(file), &info))
        return LastError();
    Fill(info, state);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return std::make_error_code(std::errc::is_a_directory);
    return {};
}

std::error_code StateOf(const File& file, FileState& state) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(H(file), &info))
        return LastError();
    Fill(info, state);
    return {};
}

std::error_code StateOfPath(const std::string& path, FileState& state) {
    const Handle h(CreateFileW(win32::ApiPath(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h || !GetFileInformationByHandle(h.get(), &info))
        return LastError();
    Fill(info, state);
    return {};
}

void RestoreTimes(const std::string& path, const FileState& before) {
    const Handle h(CreateFileW(win32::ApiPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const FILETIME accessed = win32::ToWindowsTime(before.accessed),
                   written = win32::ToWindowsTime(before.modified);
    if (h)
        SetFileTime(h.get(), nullptr, &accessed, &written);
}

// The steps of the file systems Windows brings, and the volume's own word on letter case for any other.
MediumTraits VolumeTraits(const std::string& folder) {
    MediumTraits traits;
    std::wstring volume(MAX_PATH + 1, L'\0');
    if (!GetVolumePathNameW(win32::ApiPath(folder).c_str(), volume.data(), static_cast<DWORD>(volume.size())))
        return traits;
    wchar_t system[MAX_PATH + 1] = {};
    DWORD flags = 0;
    if (!GetVolumeInformationW(volume.c_str(), nullptr, 0, nullptr, nullptr, &flags, system, MAX_PATH + 1))
        return traits;
    const std::wstring_view name = system;
    if (name == L"FAT" || name == L"FAT32" || name == L"vfat") {
        traits.timeStepNs = 2'000'000'000;
        traits.foldsCase = true;
    } else if (name == L"exFAT") {
        traits.timeStepNs = 10'000'000;
        traits.foldsCase = true;
    } else if (name == L"NTFS" || name == L"ReFS") {
        // They keep case-sensitive names, but the calls of this program look names up ignoring case.
        traits.timeStepNs = 100;
        traits.foldsCase = true;
    } else {
        traits.foldsCase = (flags & FILE_CASE_SENSITIVE_SEARCH) == 0;
    }
    return traits;
}

bool HasAttributesToClear(const FileState& state) {
    return (state.bits & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE)) != 0;
}

std::ptrdiff_t ReadAt(const File& file, char* buffer, std::size_t size, std::int64_t offset,
                      std::error_code& error) {
    OVERLAPPED at = At(offset);
    DWORD n = 0;
    if (!ReadFile(H(file), buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &n, &at) &&
        GetLastError() != ERROR_HANDLE_EOF) {
        error = LastError();
        return -1;
    }
    return static_cast<std::ptrdiff_t>(n);
}

std::error_code WriteAt(const File& file, const char* data, std::size_t size, std::int64_t offset) {
    while (size > 0) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        OVERLAPPED at = At(offset);
        DWORD n = 0;
        if (!WriteFile(H(file), data, want, &n, &at))
            return LastError();
        data += n;
        size -= n;
        offset += n;
    }
    return {};
}

std::ptrdiff_t KernelCopy(const File&, const File&, std::int64_t, std::size_t, std::error_code& error) {
    error = std::make_error_code(std::errc::not_supported);
    return -1;
}

std::error_code Truncate(const File& file) {
    FILE_END_OF_FILE_INFO end{};
    return SetFileInformationByHandle(H(file), FileEndOfFileInfo, &end, sizeof end) ? std::error_code()
                                                                                    : LastError();
}

std::error_code Flush(const File& file) {
    return FlushFileBuffers(H(file)) ? std::error_code() : LastError();
}

// Windows has no flush of a volume that an unprivileged program may ask for: each file's own.
std::vector<std::error_code> FlushTogether(const std::vector<const File*>& files) {
    std::vector<std::error_code> errors;
    for (const File* file : files)
        errors.push_back(Flush(*file));
    return errors;
}

std::error_code FlushForReadBack(const File& file) {
    return Flush(file);
}

std::error_code SetModes(const File& file, const FileState& source) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (source.bits & AttributesTaken) | FILE_ATTRIBUTE_ARCHIVE;
    return SetFileInformationByHandle(H(file), FileBasicInfo, &basic, sizeof basic) ? std::error_code()
                                                                                    : LastError();
}

std::error_code SetTimes(const File& file, const FileState& source) {
    return SetWriteTime(H(file), source) ? std::error_code() : LastError();
}

struct ReadBack::Impl {
    std::optional<win32::MediumReader> reader;
};

ReadBack::ReadBack()
    : impl_(std::make_unique<Impl>()) {}

ReadBack::~ReadBack() = default;

std::error_code ReadBack::start(const File& file) {
    // A handle of its own on the very file written, so every read-back starts at the beginning.
    return impl_->reader.emplace().open(H(file));
}

std::ptrdiff_t ReadBack::read(char* buffer, std::size_t size) {
    return impl_->reader ? impl_->reader->read(buffer, size) : -1;
}

std::error_code ReadBack::error() const {
    return impl_->reader ? impl_->reader->error() : std::make_error_code(std::errc::bad_file_descriptor);
}

struct Folder::Impl {
    Impl(const std::string& target, const std::string& root)
        : split(target)
        , held(split.folder, root) {}
    std::wstring child(const std::string& name) const { return held.child(win32::Wide(name)); }

    win32::SplitPath split;
    win32::HeldFolder held;
};

Folder::Folder(const std::string& target, const std::string& root)
    : impl_(std::make_unique<Impl>(target, root)) {}

Folder::~Folder() = default;

std::error_code Folder::error() const {
    return impl_->held.error();
}

const std::string& Folder::leaf() const {
    return impl_->split.leaf;
}

std::error_code Folder::create(const std::string& name, bool, File& file) const {
    // Shared for deletion: the rename over the target is made by name while it is open.
    file.adopt(reinterpret_cast<std::intptr_t>(CreateFileW(
        impl_->child(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
    return file ? std::error_code() : LastError();
}

// A handle cannot be given a name once it has none.
std::error_code Folder::createUnnamed(File&) const {
    return std::make_error_code(std::errc::not_supported);
}

std::error_code Folder::nameUnnamed(const File&, const std::string&) const {
    return std::make_error_code(std::errc::not_supported);
}

bool Folder::remove(const std::string& name) const {
    return DeleteFileW(impl_->child(name).c_str());
}

std::error_code Folder::removeFolder(const std::string& name) const {
    return RemoveDirectoryW(impl_->child(name).c_str()) ? std::error_code() : LastError();
}

std::error_code Folder::renameKeeping(const std::string&, const std::string&) const {
    // Every copy is flushed and renamed over its target, as CopyFileW would leave it.
    return std::make_error_code(std::errc::not_supported);
}

std::error_code Folder::renameOver(const std::string& from, const std::string& to) const {
    // A link of the name is replaced, not written through.
    constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    const std::wstring temp = impl_->child(from), target = impl_->child(to);
    if (MoveFileExW(temp.c_str(), target.c_str(), flags))
        return {};
    const std::error_code error = LastError();
    if (error != std::errc::permission_denied)
        return error;
    const auto old = AllowReplacing(target);
    if (!old)
        return error;
    if (MoveFileExW(temp.c_str(), target.c_str(), flags))
        return {};
    const std::error_code again = LastError();
    RestoreAttributes(target, *old);
    return again;
}

std::error_code Folder::linkInto(const std::string& name, const Folder& other,
                                 const std::string& otherName) const {
    if (CreateHardLinkW(other.impl_->child(otherName).c_str(), impl_->child(name).c_str(), nullptr))
        return {};
    const DWORD error = GetLastError();
    // FAT, exFAT and most shares have no hard links.
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_NOT_SAME_DEVICE)
        return std::make_error_code(std::errc::not_supported);
    return win32::Win32Error(error);
}

std::error_code Folder::moveInto(const std::string& name, const Folder& other,
                                 const std::string& otherName) const {
    // Without MOVEFILE_REPLACE_EXISTING a taken name fails the move.
    if (MoveFileExW(impl_->child(name).c_str(), other.impl_->child(otherName).c_str(),
                    MOVEFILE_WRITE_THROUGH))
        return {};
    return LastError();
}

std::error_code Folder::stateOf(const std::string& name, FileState& state) const {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(impl_->child(name).c_str(), GetFileExInfoStandard, &data))
        return LastError();
    Fill(data, state);
    return {};
}

std::error_code Folder::setTimes(const std::string& name, const FileState& source) const {
    const Handle h = OpenForAttributes(impl_->child(name), FILE_WRITE_ATTRIBUTES);
    return h && SetWriteTime(h.get(), source) ? std::error_code() : LastError();
}

std::string Folder::serverPath(CopyMemo::State&, const std::string&) const {
    return {};
}

std::error_code ServerSetTimeAndRename(const std::string&, std::int64_t, const std::string&, bool) {
    return std::make_error_code(std::errc::not_supported);
}

} // namespace trelvani::platform::native
