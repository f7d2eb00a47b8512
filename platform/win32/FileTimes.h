/*
 * Converts file times between FILETIME and FileTime in both directions with plain integer
 * arithmetic.
 */
#pragma once

#include "platform/DirectorySearch.h"
#include "platform/win32/Win32.h"

namespace trelvani::platform::win32 {

// Windows' 100 ns ticks since 1601 and the program's time since 1970; times before 1970 keep a
// non-negative nanosecond part.
inline FileTime ToFileTime(const FILETIME& ft) {
    const long long ticks =
        static_cast<long long>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) |
                               ft.dwLowDateTime) -
        FileTimeEpochOffset;
    long long seconds = ticks / 10'000'000;
    long long rest = ticks % 10'000'000;
    // Division truncates towards zero: one tick before 1970 gives 0 and -1, which this turns into
    // second -1 with 999,999,900 ns.
    if (rest < 0) {
        --seconds;
        rest += 10'000'000;
    }
    return {seconds, static_cast<std::int32_t>(rest * 100)};
}

inline FILETIME ToWindowsTime(const FileTime& t) {
    // Anything finer than a tick is dropped: 150 ns counts as one tick.
    const auto ticks =
        static_cast<unsigned long long>(t.seconds * 10'000'000 + t.nanoseconds / 100 + FileTimeEpochOffset);
    return {static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

} // namespace trelvani::platform::win32
