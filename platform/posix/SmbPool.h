#pragma once
// Private to platform/posix/: the connections of a share route to its server.

#include "platform/posix/SmbCalls.h"
#include "platform/posix/SmbContextCalls.h"
#include "platform/posix/SmbLibrary.h"
#include "platform/posix/SmbWorker.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace trelvani::platform::posix {

// Worker processes (SmbWorker.h), started when a caller finds none idle, up to PoolSize, and kept for
// the next callers. Where no worker can be started, contexts of this process instead, as many as are
// used at once, up to PoolSize of them kept; their calls take turns in the process.
class SmbPool {
public:
    static constexpr std::size_t PoolSize = 8;

    // A connection, taken for one call or for as long as a file is open on it; given back when it goes.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { reset(); }

        SmbCalls* operator->() const { return calls_; }
        SmbCalls& operator*() const { return *calls_; }
        explicit operator bool() const { return calls_ != nullptr; }
        void reset();

    private:
        friend class SmbPool;
        SmbPool* pool_ = nullptr;
        SmbCalls* calls_ = nullptr;
        std::shared_ptr<SmbWorker> worker_;
        std::unique_ptr<SmbContextCalls> context_;
    };

    // Calls go below address; credentials must outlive the pool. helper: the worker program, none for
    // contexts of this process only.
    SmbPool(std::string address, const SmbCredentials& credentials, std::chrono::milliseconds timeout,
            std::string helper = SmbHelperPath());
    // Ends the workers, all at once, and reaps them.
    ~SmbPool();
    SmbPool(const SmbPool&) = delete;
    SmbPool& operator=(const SmbPool&) = delete;

    // A worker that no one uses, else a new one, else the least used one (its calls then take turns
    // with the others'); a context of this process where no worker can be started. An errno value when
    // there is none.
    Lease lease(int& error);

private:
    struct Worker {
        std::shared_ptr<SmbWorker> worker;
        int leases = 0;
    };

    Lease leaseContext(int& error);
    void giveBack(Lease& lease);

    const std::string address_;
    const SmbCredentials& credentials_;
    const std::chrono::milliseconds timeout_;
    const std::string helper_;
    std::mutex mutex_;
    std::vector<Worker> workers_;
    std::size_t starting_ = 0;
    // A worker could not be started: no more are tried.
    bool startFailed_ = false;
    std::vector<std::unique_ptr<SmbContextCalls>> idle_;
};

} // namespace trelvani::platform::posix
