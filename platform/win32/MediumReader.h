#pragma once

#include "platform/win32/Win32.h"

#include <cstddef>
#include <system_error>

namespace trelvani::platform::win32 {

// Reads an open file from its start past the system's cache (FILE_FLAG_NO_BUFFERING), so that what
// the device really holds is read. Windows takes such reads only at offsets and sizes that are
// multiples of the sector size, into memory aligned to it: the reads go in whole pieces of 1 MiB
// into a buffer from VirtualAlloc (aligned to 64 KiB), and are handed out from there.
class MediumReader {
public:
    MediumReader() = default;
    ~MediumReader();
    MediumReader(const MediumReader&) = delete;
    MediumReader& operator=(const MediumReader&) = delete;

    // A second handle on the same file, for reading past the cache.
    std::error_code open(HANDLE file);
    // A file by name (extraFlags: e.g. FILE_FLAG_OPEN_REPARSE_POINT).
    std::error_code open(const std::wstring& apiPath, DWORD extraFlags);
    HANDLE handle() const { return file_.get(); }

    // Up to size bytes; 0 at the end, -1 on an error (see error()).
    std::ptrdiff_t read(char* out, std::size_t size);
    std::error_code error() const { return error_; }

private:
    static constexpr std::size_t Piece = 1024 * 1024;
    bool allocate();

    Handle file_;
    char* buffer_ = nullptr;
    std::size_t filled_ = 0;
    std::size_t taken_ = 0;
    unsigned long long offset_ = 0;
    bool ended_ = false;
    std::error_code error_;
};

} // namespace trelvani::platform::win32
