#include "platform/RunRecords.h"

#include "platform/FileCopy.h"
#include "platform/KnownFolders.h"
#include "platform/Paths.h"
#include "platform/win32/HeldFolder.h"
#include "platform/win32/Win32.h"

#include <cinttypes>
#include <cstdio>

// A run's mark is held open without sharing: another process that opens it for reading learns that
// its run still goes on; when the run ends, however it ends, the system closes the handle. The
// records' folder is the user's own (below the user's application data), so whatever is in it is
// of this user's runs.

namespace trelvani::platform {

namespace {

using win32::Handle;

std::wstring MarkName(const std::string& folder, const std::string& tag) {
    return win32::ApiPath(WithTrailingSeparator(folder) + "run-" + tag);
}

HANDLE ToHandle(std::intptr_t held) {
    return reinterpret_cast<HANDLE>(held);
}

std::intptr_t FromHandle(HANDLE h) {
    return reinterpret_cast<std::intptr_t>(h);
}

std::uint64_t NameHash(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull; // FNV-1a: the same in every program and version
    for (const unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// One spelling per destination: the file system ignores letter case, so its upper-case form (the
// one NTFS compares by) is what is hashed.
std::string OneCase(const std::string& path) {
    std::wstring wide = win32::Wide(path);
    if (!wide.empty())
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                      wide.data(), static_cast<int>(wide.size()), nullptr, nullptr, 0);
    return win32::Utf8(wide);
}

} // namespace

RunMark::RunMark(const std::string& folder, const std::string& place)
    : folder_(folder) {
    tag_ = NewCopyTempTag();
    if (folder.empty() || !CreatePrivateFolder(folder))
        return;
    for (int attempt = 0; attempt < 10; ++attempt) {
        Handle h(CreateFileW(MarkName(folder_, tag_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (h) {
            const std::string text = std::to_string(GetCurrentProcessId()) + "\r\n" + place + "\r\n";
            DWORD n = 0;
            WriteFile(h.get(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
            held_ = FromHandle(h.release());
            return;
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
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
    if (!keep_) {
        FILE_DISPOSITION_INFO gone{};
        gone.DeleteFile = TRUE;
        SetFileInformationByHandle(ToHandle(held_), FileDispositionInfo, &gone, sizeof gone);
    }
    CloseHandle(ToHandle(held_));
    held_ = NotHeld;
}

MarkState StateOfMark(const std::string& folder, const std::string& tag) {
    if (folder.empty())
        return MarkState::Foreign;
    const std::wstring name = MarkName(folder, tag);
    const Handle h(CreateFileW(name.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) {
        const DWORD error = GetLastError();
        // Anything else (held without sharing, or on its way out) is taken for a live run.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? MarkState::Foreign
                                                                              : MarkState::Live;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (win32::IsReparsePoint(h.get(), name) || !GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return MarkState::Foreign; // not a mark of our runs
    return MarkState::Ended;
}

std::vector<std::string> EndedMarksOf(const std::string& folder, const std::string& place) {
    std::vector<std::string> tags;
    if (folder.empty() || place.empty())
        return tags;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileExW(win32::ApiPath(WithTrailingSeparator(folder) + "run-*").c_str(),
                                           FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return tags;
    const std::string wanted = "\r\n" + OneCase(place) + "\r\n";
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        const std::string name = win32::Utf8(found.cFileName);
        // A live run holds its mark without sharing: the open fails.
        const Handle h(CreateFileW(MarkName(folder, name.substr(4)).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h)
            continue;
        char text[8192];
        DWORD n = 0;
        if (!ReadFile(h.get(), text, sizeof text, &n, nullptr) || n == 0 || n == sizeof text)
            continue;
        std::string content(text, n);
        const std::size_t firstLine = content.find("\r\n");
        if (firstLine == std::string::npos)
            continue;
        // The place compared in one letter case, as the file system compares it.
        if (OneCase(content.substr(firstLine)) == wanted)
            tags.push_back(name.substr(4));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return tags;
}

void RemoveEndedMark(const std::string& folder, const std::string& tag) {
    // Without sharing: a live run's mark, held open, is not reached.
    const Handle h(CreateFileW(MarkName(folder, tag).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
}

DestinationLock::~DestinationLock() {
    release();
}

void DestinationLock::release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    if (held_ != NotHeld)
        CloseHandle(ToHandle(held_));
    held_ = NotHeld;
}

DestinationLock::Outcome DestinationLock::take(const std::string& folder, const std::string& destination) {
    const std::lock_guard lock(mutex_);
    if (released_ || folder.empty() || !CreatePrivateFolder(folder))
        return Outcome::Failed;
    char name[40];
    std::snprintf(name, sizeof name, "dest-%016" PRIx64 ".lock", NameHash(OneCase(destination)));
    Handle h(CreateFileW(win32::ApiPath(WithTrailingSeparator(folder) + name).c_str(),
                         GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h)
        return Outcome::Failed;
    OVERLAPPED at{};
    if (!LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return GetLastError() == ERROR_LOCK_VIOLATION ? Outcome::Busy : Outcome::Failed;
    // The lock file stays: removing it would let a third run lock a new file of the same name.
    if (held_ != NotHeld)
        CloseHandle(ToHandle(held_));
    held_ = FromHandle(h.release());
    return Outcome::Taken;
}

} // namespace trelvani::platform
