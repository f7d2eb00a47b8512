// The run records' files on Windows. A run's mark is held open without sharing: another process that
// opens it for reading learns that its run still goes on; when the run ends, however it ends, the
// system closes the handle. The records' folder is the user's own (below the user's application data),
// so whatever is in it is of this user's runs.
#include "platform/NativeRecords.h"

#include "platform/win32/HeldFolder.h"
#include "platform/win32/Win32.h"

namespace trelvani::platform::native {

namespace {

using win32::Handle;

HANDLE H(const File& file) {
    return reinterpret_cast<HANDLE>(file.get());
}

std::intptr_t Number(HANDLE h) {
    return reinterpret_cast<std::intptr_t>(h);
}

} // namespace

const std::string_view RecordLineEnd = "\r\n";

std::string ProcessNumber() {
    return std::to_string(GetCurrentProcessId());
}

// The upper-case form, the one NTFS compares by.
std::string OneCase(const std::string& text) {
    std::wstring wide = win32::Wide(text);
    if (!wide.empty())
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                      wide.data(), static_cast<int>(wide.size()), nullptr, nullptr, 0);
    return win32::Utf8(wide);
}

std::error_code CreateHeldMark(const std::string& path, File& file) {
    file.adopt(Number(CreateFileW(win32::ApiPath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
    return file ? std::error_code() : win32::LastError();
}

void RemoveHeldMark(const File& file, const std::string&) {
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    SetFileInformationByHandle(H(file), FileDispositionInfo, &gone, sizeof gone);
}

MarkState ProbeMark(const std::string& path) {
    const std::wstring name = win32::ApiPath(path);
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

std::optional<std::string> ReadEndedMark(const std::string& path, std::size_t limit) {
    const std::wstring name = win32::ApiPath(path);
    // A live run holds its mark without sharing: the open fails.
    const Handle h(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h || win32::IsReparsePoint(h.get(), name))
        return std::nullopt;
    std::string text(limit, '\0');
    DWORD n = 0;
    if (!ReadFile(h.get(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr) || n == 0 ||
        n == text.size())
        return std::nullopt;
    text.resize(n);
    return text;
}

void RemoveMarkIfEnded(const std::string& path) {
    // Without sharing: a live run's mark, held open, is not reached.
    const Handle h(CreateFileW(win32::ApiPath(path).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
}

DestinationLock::Outcome LockRecord(const std::string& path, File& file) {
    file.adopt(Number(CreateFileW(win32::ApiPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    if (!file)
        return DestinationLock::Outcome::Failed;
    OVERLAPPED at{};
    if (LockFileEx(H(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return DestinationLock::Outcome::Taken;
    const DWORD error = GetLastError();
    file.close();
    return error == ERROR_LOCK_VIOLATION ? DestinationLock::Outcome::Busy : DestinationLock::Outcome::Failed;
}

} // namespace trelvani::platform::native
