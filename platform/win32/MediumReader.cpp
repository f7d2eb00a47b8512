/*
 * Hands a file's bytes out in order from one buffer, refilled from the device once the caller has
 * taken all of it. An open has to succeed before read gives anything but -1. Position, fill and
 * end mark stay in the object, so each read continues where the last stopped.
 */
#include "platform/win32/MediumReader.h"

#include <cstring>

namespace trelvani::platform::win32 {

MediumReader::~MediumReader() {
    if (buffer_)
        VirtualFree(buffer_, 0, MEM_RELEASE);
}

bool MediumReader::allocate() {
    if (!buffer_)
        buffer_ = static_cast<char*>(VirtualAlloc(nullptr, Piece, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!buffer_)
        error_ = LastError();
    return buffer_ != nullptr;
}

std::error_code MediumReader::open(HANDLE file) {
    file_.reset(ReOpenFile(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN));
    if (!file_)
        return error_ = LastError();
    // The result can be ignored: a failed allocation leaves its reason in error_, returned next.
    allocate();
    return error_;
}

std::error_code MediumReader::open(const std::wstring& apiPath, DWORD extraFlags) {
    file_.reset(CreateFileW(apiPath.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN | extraFlags, nullptr));
    if (!file_)
        return error_ = LastError();
    allocate();
    return error_;
}

std::ptrdiff_t MediumReader::read(char* out, std::size_t size) {
    if (!file_ || !buffer_)
        return -1;
    if (taken_ == filled_) {
        if (ended_)
            return 0;
        // Whole pieces at offsets that are multiples of the piece: aligned for any sector size.
        OVERLAPPED at{};
        // The 64-bit offset goes in as two halves: 5 GiB gives Offset 0x40000000 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>(offset_);
        at.OffsetHigh = static_cast<DWORD>(offset_ >> 32);
        DWORD n = 0;
        if (!ReadFile(file_.get(), buffer_, static_cast<DWORD>(Piece), &n, &at)) {
            // A file of exactly 2 MiB fills two whole pieces, so only the third read meets its
            // end; that counts as 0 bytes, not as an error.
            const DWORD error = GetLastError();
            if (error != ERROR_HANDLE_EOF) {
                error_ = Win32Error(error);
                return -1;
            }
            n = 0;
        }
        filled_ = n;
        taken_ = 0;
        offset_ += n;
        // A short piece is the file's end: the next offset would no longer be aligned.
        ended_ = n < Piece;
        if (n == 0)
            return 0;
    }
    // May be less than asked: a call never spans two pieces, so callers loop until 0.
    const std::size_t give = std::min(size, filled_ - taken_);
    std::memcpy(out, buffer_ + taken_, give);
    taken_ += give;
    return static_cast<std::ptrdiff_t>(give);
}

} // namespace trelvani::platform::win32
