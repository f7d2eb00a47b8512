#pragma once
// A file's or folder's last-write time set to the 100 ns (Windows) or the nanosecond: the standard library
// keeps less, and on Windows cannot set a folder's at all.

#include "platform/DirectorySearch.h"

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace trelvani::test {

inline bool SetWriteTime(const std::filesystem::path& path, const platform::FileTime& time) {
#ifdef _WIN32
    const HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // 100 ns ticks since 1601.
    const auto ticks = static_cast<unsigned long long>(time.seconds * 10'000'000 + time.nanoseconds / 100 +
                                                       116444736000000000LL);
    const FILETIME t{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const bool set = SetFileTime(h, nullptr, nullptr, &t);
    CloseHandle(h);
    return set;
#else
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(time.seconds), time.nanoseconds}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
#endif
}

} // namespace trelvani::test
