#pragma once
// Private to platform/posix/: the calls of SmbCalls.h on a libsmbclient context of this process.

#include "platform/posix/SmbCalls.h"
#include "platform/posix/SmbLibrary.h"

#include <chrono>
#include <memory>
#include <vector>

typedef struct _SMBCFILE SMBCFILE;

namespace trelvani::platform::posix {

// One context, one connection. Each call holds the library's turn (SmbLibrary.h); one caller at a time.
class SmbContextCalls final : public SmbCalls {
public:
    // A context that answers the server with credentials, which must outlive it; nothing, with error,
    // when the library cannot start.
    static std::unique_ptr<SmbContextCalls> Make(const SmbCredentials& credentials,
                                                 std::chrono::milliseconds timeout, int& error);
    // Frees the context, closing what is still open on it.
    ~SmbContextCalls() override;
    SmbContextCalls(const SmbContextCalls&) = delete;
    SmbContextCalls& operator=(const SmbContextCalls&) = delete;

    int open(const std::string& url, int flags, unsigned mode, SmbHandle& handle) override;
    int write(SmbHandle handle, const char* data, std::size_t size, std::int64_t offset) override;
    int read(SmbHandle handle, char* buffer, std::size_t size, std::int64_t offset,
             std::size_t& got) override;
    int truncate(SmbHandle handle, std::int64_t size) override;
    int fileState(SmbHandle handle, SmbState& state) override;
    int close(SmbHandle handle) override;
    int state(const std::string& url, SmbState& state) override;
    int setTimes(const std::string& url, const SmbTime& accessed, const SmbTime& modified) override;
    int remove(const std::string& url) override;
    int rename(const std::string& from, const std::string& to) override;
    int list(const std::string& url) override;

private:
    explicit SmbContextCalls(SMBCCTX* context)
        : context_(context) {}
    // The open file of a handle; nothing for one that is not open here.
    SMBCFILE* fileOf(SmbHandle handle) const;

    SMBCCTX* const context_;
    // By handle - 1; closed ones are empty and taken again.
    std::vector<SMBCFILE*> files_;
};

} // namespace trelvani::platform::posix
