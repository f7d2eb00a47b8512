#pragma once
// Private to platform/posix/: a worker process of the share route. The program trelvani-smb makes the
// calls of SmbCalls.h on a libsmbclient context of its own, so that the calls of several workers run at
// once (the library's state is the process's: in one process they take turns, SmbLibrary.h). The route
// speaks to it over a socket (SmbWire.h).

#include "platform/posix/SmbCalls.h"
#include "platform/posix/SmbLibrary.h"
#include "platform/posix/SmbWire.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace trelvani::platform::posix {

// Where trelvani-smb is: beside the installed programs, or in the build tree of a program that runs
// from there; empty when it is not there.
std::string SmbHelperPath();

// The calls take turns on one worker; a call waits for its reply at most twice the route's timeout, in
// which the library has given up on each of its requests. A worker that ended, did not answer in time
// or sent anything out of bounds is killed and reaped at once; it answers EIO from then on.
class SmbWorker final : public SmbCalls {
public:
    // Started from program and given the login, over the socket only. Nothing, with error, when it
    // cannot be started or its library cannot.
    static std::unique_ptr<SmbWorker> Start(const std::string& program, const std::string& address,
                                            const SmbCredentials& credentials,
                                            std::chrono::milliseconds timeout, int& error);
    // Ends the worker (its socket closed: it frees its context and the login and ends) and reaps it;
    // killed when it has not ended soon.
    ~SmbWorker() override;
    SmbWorker(const SmbWorker&) = delete;
    SmbWorker& operator=(const SmbWorker&) = delete;

    // Closes the socket without waiting: the worker starts to end. Calls answer EIO from then on.
    void hangUp();
    // Whether the worker is still there to call. Looks without sending anything; a worker that ended
    // while nobody called it is reaped. False while a call is being made.
    bool idleAndAlive();
    // Without waiting for a call in progress.
    bool broken() const { return broken_.load(); }
    pid_t pid() const { return pid_; }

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
    SmbWorker(pid_t pid, int pidfd, int socket, std::chrono::milliseconds bound);
    // One request and its reply, holding the turn; the reply's data lies in buffer_ until the next.
    int exchange(const wire::Frame& request, wire::Op op, std::size_t readSize, wire::Reply& reply);
    int call(const wire::Request& request, wire::Reply& reply, std::size_t readSize = 0);
    bool sendAll(const wire::Frame& frame, std::chrono::steady_clock::time_point deadline);
    bool receive(char* data, std::size_t size, std::chrono::steady_clock::time_point deadline);
    // Kills and reaps the worker; holding the turn.
    void breakDown();
    void reap(std::chrono::milliseconds grace);

    const pid_t pid_;
    int pidfd_;
    int socket_;
    const std::chrono::milliseconds bound_;
    std::mutex turn_;
    std::atomic<bool> broken_{false};
    bool reaped_ = false;
    std::vector<char> buffer_;
};

} // namespace trelvani::platform::posix
