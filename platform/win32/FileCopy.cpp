#include "platform/FileCopy.h"

#include "platform/CopyPieces.h"
#include "platform/win32/HeldFolder.h"
#include "platform/win32/MediumReader.h"
#include "platform/win32/Win32.h"

#include <algorithm>
#include <optional>
#include <vector>

// What a copy takes from its source, in the manner of CopyFileW: the content, the last-write time to
// the 100 ns and the attributes hidden, system and not-content-indexed. Read-only is not taken: the run
// clears it on the source as soon as the copy is in place, and a read-only copy would only stand in the
// way of the next run's replace. Archive is set, as on every file newly written (and as CopyFileW
// gives for the usual source, which has it).

namespace trelvani::platform {

namespace {

using win32::Handle;
using win32::HeldFolder;
using win32::LastError;
using win32::SplitPath;

constexpr DWORD AttributesTaken =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::error_code Cancelled() {
    return std::make_error_code(std::errc::operation_canceled);
}

bool IsCancelled(const std::function<bool()>& cancelled) {
    return cancelled && cancelled();
}

OVERLAPPED At(std::int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return at;
}

std::int64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                     info.nFileSizeLow);
}

bool SameVersion(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return SizeOf(a) == SizeOf(b) && CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0;
}

// The temporary file beside the target; removed again unless it was renamed over the target, and
// only while the gate lets calls through.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { discard(); }

    std::error_code make(const HeldFolder& folder, const std::string& targetName, const std::string& tag,
                         CallGate* gate) {
        gate_ = gate;
        const GateScope scope(gate_);
        if (!scope)
            return Cancelled();
        for (int attempt = 0; attempt < (tag.empty() ? 100 : 1); ++attempt) {
            path_ = folder.child(win32::Wide(CopyTempName(targetName, tag.empty() ? NewCopyTempTag() : tag)));
            // Shared for deletion: the rename over the target is made by name while it is open.
            file_.reset(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file_ || GetLastError() != ERROR_FILE_EXISTS)
                break;
        }
        if (file_)
            return {};
        const std::error_code error = LastError();
        path_.clear();
        return error;
    }
    HANDLE get() const { return file_.get(); }
    const std::wstring& path() const { return path_; }
    void release() { path_.clear(); }
    void close() { file_.reset(); }
    void discard() {
        file_.reset();
        if (path_.empty())
            return;
        // After the end of its run nothing is removed: a later run takes the file away.
        const GateScope scope(gate_);
        if (scope)
            DeleteFileW(path_.c_str());
        path_.clear();
    }

private:
    CallGate* gate_ = nullptr;
    Handle file_;
    std::wstring path_;
};

bool WriteAll(HANDLE file, const char* data, std::size_t size, std::int64_t offset) {
    while (size > 0) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        OVERLAPPED at = At(offset);
        DWORD n = 0;
        if (!WriteFile(file, data, want, &n, &at))
            return false;
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// Clears a read-only target's attribute so that the rename can replace it, as a rename on POSIX
// replaces a write-protected file; the link itself, never its target. The old attributes, to put
// back if the rename fails, or nothing when there was nothing to clear.
std::optional<DWORD> AllowReplacing(const std::wstring& target) {
    Handle h(CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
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
    Handle h(CreateFileW(target.c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes;
    if (h)
        SetFileInformationByHandle(h.get(), FileBasicInfo, &basic, sizeof basic);
}

// Renames the written temporary file over target: a link of that name is replaced, not written
// through. The content must be on the device already.
std::error_code RenameOver(const std::wstring& temp, const std::wstring& target) {
    constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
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

} // namespace

struct SafeCopy::State {
    State(const std::string& target, const CopyControl& c)
        : control(c)
        , split(target)
        , folder(split.folder, c.root) {}

    CopyControl control;
    Handle in;
    BY_HANDLE_FILE_INFORMATION source{};
    SplitPath split;
    HeldFolder folder;
    TempFile temp;
    std::error_code error;
    bool filled = false;
    PieceSize piece;
    std::vector<char> buffer;
    std::optional<win32::MediumReader> readBack;

    std::error_code copyPieces(std::int64_t size, std::int64_t& copied);
};

SafeCopy::SafeCopy(const std::string& source, const std::string& target, const CopyControl& control) {
    state_ = std::make_unique<State>(target, control);
    State& s = *state_;
    // Others may go on reading, writing and renaming the source; a change shows in its size or time.
    // Opening never waits, for a pipe neither: the kind is checked before a byte is read.
    s.in.reset(CreateFileW(win32::ApiPath(source).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!s.in) {
        s.error = LastError();
        return;
    }
    const bool disk = GetFileType(s.in.get()) == FILE_TYPE_DISK;
    if (!disk || !GetFileInformationByHandle(s.in.get(), &s.source)) {
        s.error = disk ? LastError() : std::make_error_code(std::errc::invalid_argument);
        return;
    }
    if (s.source.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        s.error = std::make_error_code(std::errc::is_a_directory);
        return;
    }
    if (s.folder.error()) {
        s.error = s.folder.error();
        return;
    }
    s.error = s.temp.make(s.folder, s.split.leaf, control.tag, control.gate);
}

SafeCopy::~SafeCopy() = default;

std::error_code SafeCopy::error() const {
    return state_->error;
}

bool SafeCopy::sourceHasAttributesToClear() const {
    return !state_->error &&
           (state_->source.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE)) != 0;
}

std::error_code SafeCopy::State::copyPieces(std::int64_t size, std::int64_t& copied) {
    copied = 0;
    while (copied < size) {
        if (IsCancelled(control.cancelled))
            return Cancelled();
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size - copied, piece.next()));
        if (buffer.size() < want)
            buffer.resize(want);
        OVERLAPPED at = At(copied);
        DWORD n = 0;
        if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(want), &n, &at) &&
            GetLastError() != ERROR_HANDLE_EOF)
            return LastError();
        if (n == 0)
            return {}; // the source ended early
        {
            const GateScope scope(control.gate);
            if (!scope)
                return Cancelled();
            if (!WriteAll(temp.get(), buffer.data(), n, copied))
                return LastError();
        }
        copied += n;
        piece.done();
        if (control.moved)
            control.moved(n);
    }
    return {};
}

std::error_code SafeCopy::fill(bool& sourceChanged) {
    State& s = *state_;
    sourceChanged = false;
    if (s.error)
        return s.error;
    if (s.filled) {
        // Another attempt starts from an empty file and the source as it is now.
        const GateScope scope(s.control.gate);
        if (!scope)
            return Cancelled();
        FILE_END_OF_FILE_INFO end{};
        if (!SetFileInformationByHandle(s.temp.get(), FileEndOfFileInfo, &end, sizeof end) ||
            !GetFileInformationByHandle(s.in.get(), &s.source))
            return LastError();
    }
    s.filled = true;
    const std::int64_t size = SizeOf(s.source);
    std::int64_t copied = 0;
    if (auto error = s.copyPieces(size, copied))
        return error;
    BY_HANDLE_FILE_INFORMATION after{};
    if (!GetFileInformationByHandle(s.in.get(), &after))
        return LastError();
    sourceChanged = copied != size || !SameVersion(after, s.source);
    return {};
}

std::error_code SafeCopy::startReadBack() {
    State& s = *state_;
    if (s.error)
        return s.error;
    {
        // The data goes to the device first; the reads past the cache then fetch it from there.
        const GateScope scope(s.control.gate);
        if (!scope)
            return Cancelled();
        if (!FlushFileBuffers(s.temp.get()))
            return LastError();
    }
    // A handle of its own on the very file written, so every read-back starts at the beginning.
    return s.readBack.emplace().open(s.temp.get());
}

std::ptrdiff_t SafeCopy::read(char* buffer, std::size_t size) {
    State& s = *state_;
    return s.readBack ? s.readBack->read(buffer, size) : -1;
}

std::error_code SafeCopy::readError() const {
    const State& s = *state_;
    return s.readBack ? s.readBack->error() : std::make_error_code(std::errc::bad_file_descriptor);
}

void SafeCopy::replaceExisting() {
    state_->control.replaces = true;
    state_->control.lookedAt = true;
}

std::error_code SafeCopy::commit() {
    State& s = *state_;
    if (s.error)
        return s.error;
    CallGate* gate = s.control.gate;
    {
        const GateScope scope(gate);
        if (!scope)
            return Cancelled();
        // Only the last-write time: creation and last access stay the copy's own (0 leaves them).
        FILE_BASIC_INFO basic{};
        basic.LastWriteTime.LowPart = s.source.ftLastWriteTime.dwLowDateTime;
        basic.LastWriteTime.HighPart = static_cast<LONG>(s.source.ftLastWriteTime.dwHighDateTime);
        basic.FileAttributes = (s.source.dwFileAttributes & AttributesTaken) | FILE_ATTRIBUTE_ARCHIVE;
        if (!SetFileInformationByHandle(s.temp.get(), FileBasicInfo, &basic, sizeof basic))
            return LastError();
    }
    {
        // The content reaches the device before the new name does: a power cut leaves the old file
        // or the whole new one.
        const GateScope scope(gate);
        if (!scope)
            return Cancelled();
        if (!FlushFileBuffers(s.temp.get()))
            return LastError();
    }
    // The flush can take long on a slow medium; a cancel meanwhile still keeps the old file.
    if (IsCancelled(s.control.cancelled))
        return Cancelled();
    const GateScope scope(gate);
    if (!scope)
        return Cancelled();
    if (auto error = RenameOver(s.temp.path(), s.folder.child(win32::Wide(s.split.leaf))))
        return error;
    s.temp.release();
    s.temp.close();
    return {};
}

bool WriteFileReplacing(const std::string& path, const std::function<bool(const ContentWriter&)>& produce,
                        std::error_code& error, CallGate* gate, const std::string& tag) {
    const SplitPath split(path);
    const HeldFolder folder(split.folder, {});
    TempFile temp;
    if ((error = temp.make(folder, split.leaf, tag, gate)))
        return false;
    std::int64_t written = 0;
    std::error_code writeError;
    const bool produced = produce([&](std::string_view piece) {
        const GateScope scope(gate);
        if (!scope) {
            writeError = Cancelled();
            return false;
        }
        if (!WriteAll(temp.get(), piece.data(), piece.size(), written)) {
            writeError = LastError();
            return false;
        }
        written += static_cast<std::int64_t>(piece.size());
        return true;
    });
    if (!produced || writeError) {
        error = writeError ? writeError : std::make_error_code(std::errc::io_error);
        return false;
    }
    // The content is on the device before the new name can reach it: a power cut leaves the old file.
    const GateScope scope(gate);
    if (!scope) {
        error = Cancelled();
        return false;
    }
    if (!FlushFileBuffers(temp.get())) {
        error = LastError();
        return false;
    }
    if ((error = RenameOver(temp.path(), folder.child(win32::Wide(split.leaf)))))
        return false;
    temp.release();
    temp.close();
    return true;
}

int RemoveStaleCopyTemps(const std::string& folder, const std::string& root,
                         const std::function<bool(const std::string& tag)>& ended, CallGate* gate) {
    const HeldFolder held(folder, root);
    if (held.error())
        return 0;
    std::vector<std::wstring> stale;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(held.child(L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do {
        // Plain files only: a link of such a name is not one of ours.
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        if (const auto tag = CopyTempTag(win32::Utf8(found.cFileName)); tag && ended(*tag))
            stale.emplace_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    int removed = 0;
    for (const std::wstring& name : stale) {
        const GateScope scope(gate);
        if (!scope)
            break;
        if (DeleteFileW(held.child(name).c_str()))
            ++removed;
    }
    return removed;
}

} // namespace trelvani::platform
