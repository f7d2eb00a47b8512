#pragma once

// What every file of the Windows backend shares: wide text at the API boundary, long paths, and the
// system's error numbers as error codes the engine can test by kind.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>

namespace trelvani::platform::win32 {

// UTF-8 to UTF-16 and back; bytes that are no UTF-8 become U+FFFD.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The path as the wide API takes it: "\\?\" before an absolute path with a drive letter
// ("\\?\UNC\" for a network name), so that no MAX_PATH limit applies; "/" becomes "\", and "." and
// ".." segments and doubled separators go, as the system would take them out without the prefix. Other paths
// (relative ones, device names) come back only widened.
std::wstring ApiPath(std::string_view path);

// The category of the system's error numbers (GetLastError): message() is the system's text in the
// user's language, and each number compares equal to the std::errc of its kind where it has one.
const std::error_category& Win32Category();
std::error_code Win32Error(DWORD error);
// The calling thread's last error.
std::error_code LastError();

// Closes a handle when it goes.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h)
        : h_(h) {}
    ~Handle() { reset(); }
    Handle(Handle&& o) noexcept
        : h_(o.release()) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = o.release();
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (*this)
            CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Windows file times (100 ns since 1601-01-01, UTC) and the program's (since 1970).
constexpr long long FileTimeEpochOffset = 116444736000000000LL;

} // namespace trelvani::platform::win32
