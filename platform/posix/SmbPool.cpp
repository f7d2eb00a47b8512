/*
 * Lends connections to a share's server and counts who uses them. A caller gets a worker process
 * where possible, otherwise a context of this process, and the lease's end brings it back through
 * giveBack. One mutex guards the worker list, the count of starts under way and the kept contexts;
 * it is released while a worker starts or a context is made. Leases point back to the pool, so
 * none may outlive it.
 */
#include "platform/posix/SmbPool.h"

#include <algorithm>
#include <utility>

namespace trelvani::platform::posix {

// Emptying calls_ in the source keeps its destructor from giving the same connection back twice.
SmbPool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_)
    , calls_(std::exchange(other.calls_, nullptr))
    , worker_(std::move(other.worker_))
    , context_(std::move(other.context_)) {}

SmbPool::Lease& SmbPool::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // What this lease held goes back first, while pool_ still names the pool it came from.
        reset();
        pool_ = other.pool_;
        calls_ = std::exchange(other.calls_, nullptr);
        worker_ = std::move(other.worker_);
        context_ = std::move(other.context_);
    }
    return *this;
}

void SmbPool::Lease::reset() {
    if (calls_)
        pool_->giveBack(*this);
    calls_ = nullptr;
    worker_.reset();
    context_.reset();
}

SmbPool::SmbPool(std::string address, const SmbCredentials& credentials, std::chrono::milliseconds timeout,
                 std::string helper)
    : address_(std::move(address))
    , credentials_(credentials)
    , timeout_(timeout)
    , helper_(std::move(helper))
    , startFailed_(helper_.empty()) {}

SmbPool::~SmbPool() {
    // Every worker is told first, so that they free their contexts at the same time.
    for (Worker& w : workers_)
        w.worker->hangUp();
    workers_.clear();
    idle_.clear();
}

SmbPool::Lease SmbPool::lease(int& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Workers already running are still shared after a failed start; only with none left do
    // callers go straight to contexts.
    if (startFailed_ && workers_.empty()) {
        lock.unlock();
        return leaseContext(error);
    }
    const auto take = [&](Worker& w) {
        ++w.leases;
        Lease lease;
        lease.pool_ = this;
        lease.worker_ = w.worker;
        lease.calls_ = w.worker.get();
        return lease;
    };
    // Workers that ended go; one that no one uses is looked at first, so that a call never goes to one
    // that ended while it was idle.
    std::erase_if(workers_, [](const Worker& w) { return w.leases == 0 && w.worker->broken(); });
    for (Worker& w : workers_)
        if (w.leases == 0 && w.worker->idleAndAlive())
            return take(w);
    std::erase_if(workers_, [](const Worker& w) { return w.leases == 0 && w.worker->broken(); });
    // Starts under way count too, since the lock is released meanwhile: with 6 workers and 2
    // starting, 6 + 2 < 8 is false and a further caller shares a worker.
    if (!startFailed_ && workers_.size() + starting_ < PoolSize) {
        ++starting_;
        lock.unlock();
        int failed = 0;
        std::shared_ptr<SmbWorker> started =
            SmbWorker::Start(helper_, address_, credentials_, timeout_, failed);
        lock.lock();
        --starting_;
        if (started) {
            workers_.push_back({std::move(started), 0});
            return take(workers_.back());
        }
        startFailed_ = true;
    }
    const auto least =
        std::min_element(workers_.begin(), workers_.end(), [](const Worker& a, const Worker& b) {
            // Working ones sort before broken ones, then by fewest leases: of 3 working, 1 broken
            // and 2 working, the one with 2 is taken. A broken one comes first only if all are.
            return a.worker->broken() == b.worker->broken() ? a.leases < b.leases : !a.worker->broken();
        });
    if (least != workers_.end() && !least->worker->broken())
        return take(*least);
    // leaseContext locks the same mutex, which a thread cannot lock twice.
    lock.unlock();
    return leaseContext(error);
}

SmbPool::Lease SmbPool::leaseContext(int& error) {
    Lease lease;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            lease.context_ = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (!lease.context_)
        lease.context_ = SmbContextCalls::Make(credentials_, timeout_, error);
    if (lease.context_) {
        lease.pool_ = this;
        lease.calls_ = lease.context_.get();
    }
    return lease;
}

void SmbPool::giveBack(Lease& lease) {
    std::unique_ptr<SmbContextCalls> freed;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (lease.worker_) {
            // Found by pointer, as erasing shifts the entries; a worker on lease has a count above
            // 0, so lease() never erases it.
            const auto w = std::find_if(workers_.begin(), workers_.end(),
                                        [&](const Worker& w) { return w.worker == lease.worker_; });
            if (w != workers_.end())
                --w->leases;
        } else if (idle_.size() < PoolSize) {
            idle_.push_back(std::move(lease.context_));
        } else {
            freed = std::move(lease.context_);
        }
    }
    // A context beyond those kept is freed outside the pool's lock (it takes the library's turn).
    freed.reset();
}

} // namespace trelvani::platform::posix
