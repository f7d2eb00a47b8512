#pragma once
// Private to platform/posix/: the calls the share route makes on one connection to an SMB server,
// in the library's own terms. Each answers 0 or an errno value. Made either on a context in this
// process (SmbContextCalls.h) or by a worker process of ours (SmbWorker.h), which makes them on a
// context of its own in the same way.

#include <cstddef>
#include <cstdint>
#include <string>

namespace trelvani::platform::posix {

struct SmbTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;

    bool operator==(const SmbTime&) const = default;
};

// What a stat of the library tells of a file.
struct SmbState {
    std::int64_t size = 0;
    SmbTime modified;
    SmbTime accessed;
    std::uint64_t device = 0;
    std::uint32_t mode = 0;

    bool operator==(const SmbState&) const = default;
};

// A file open on a connection, valid on that connection only.
using SmbHandle = std::uint32_t;

class SmbCalls {
public:
    virtual ~SmbCalls() = default;

    // flags: O_RDWR | O_CREAT | O_EXCL for a new file, O_RDONLY to read one.
    virtual int open(const std::string& url, int flags, unsigned mode, SmbHandle& handle) = 0;
    // All of data at offset.
    virtual int write(SmbHandle handle, const char* data, std::size_t size, std::int64_t offset) = 0;
    // Up to size bytes from offset; got 0 at the end.
    virtual int read(SmbHandle handle, char* buffer, std::size_t size, std::int64_t offset,
                     std::size_t& got) = 0;
    virtual int truncate(SmbHandle handle, std::int64_t size) = 0;
    virtual int fileState(SmbHandle handle, SmbState& state) = 0;
    // The handle is gone afterwards, whatever the answer.
    virtual int close(SmbHandle handle) = 0;
    virtual int state(const std::string& url, SmbState& state) = 0;
    // Microseconds reach the server.
    virtual int setTimes(const std::string& url, const SmbTime& accessed, const SmbTime& modified) = 0;
    virtual int remove(const std::string& url) = 0;
    // As the library renames: over a file of the new name.
    virtual int rename(const std::string& from, const std::string& to) = 0;
    // Opens the folder and closes it again: whether the login and the address are good.
    virtual int list(const std::string& url) = 0;
};

} // namespace trelvani::platform::posix
