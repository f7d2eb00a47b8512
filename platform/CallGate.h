#pragma once

#include <atomic>
#include <mutex>

namespace trelvani::platform {

// Lets one run's calls that change something on a medium through while the run is live. The run's
// owner can close it at any moment without waiting for a call in progress: from then on no call is
// let through, and the owner learns whether one was still inside (the system may yet complete it).
// Calls nest: a step of several calls can hold the gate around them all.
class CallGate {
public:
    // Before a call: false once the gate is closed, and then the call must not be made.
    bool enter() {
        const std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        ++inside_;
        return true;
    }
    void leave() {
        const std::lock_guard lock(mutex_);
        --inside_;
    }
    // Runs what only counts while the gate is open (a report line for what just happened), together
    // with leaving: either it runs, or the close that came first saw this call inside.
    template <class What> void leaveWith(What&& what) {
        const std::lock_guard lock(mutex_);
        if (!closed_)
            what();
        --inside_;
    }
    // Runs what under the gate's lock while it is open; false when closed.
    template <class What> bool whileOpen(What&& what) {
        const std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        what();
        return true;
    }
    // Closes for good; true when a call was inside. what runs under the lock, after the close, so
    // nothing of the run's can slip in between.
    template <class What> bool close(What&& what) {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        what(inside_ > 0);
        return inside_ > 0;
    }
    bool close() {
        return close([](bool) {});
    }
    // Without the gate's lock: it may be asked under other locks (a close runs code that takes them).
    bool closed() const { return closed_.load(); }

private:
    mutable std::mutex mutex_;
    // Changed only under the lock; atomic so that closed() may read it without.
    std::atomic<bool> closed_{false};
    int inside_ = 0;
};

// Holds a gate for one call or step; a null gate lets everything through.
class GateScope {
public:
    explicit GateScope(CallGate* gate)
        : gate_(gate)
        , open_(!gate || gate->enter()) {}
    ~GateScope() {
        if (gate_ && open_)
            gate_->leave();
    }
    GateScope(const GateScope&) = delete;
    GateScope& operator=(const GateScope&) = delete;
    explicit operator bool() const { return open_; }

private:
    CallGate* gate_;
    bool open_;
};

} // namespace trelvani::platform
