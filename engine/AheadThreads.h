#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace trelvani::engine {

// Threads that work ahead of a walk or a pass on a state they co-own (a mutex `mutex`, a condition
// `changed`, the count `running` and the flag `stop`, and a `Work()` that runs until stop): a thread
// that a medium holds in a call outlives its owner and ends on its own when the call returns.
template <class Shared> void StartAhead(const std::shared_ptr<Shared>& shared, int threads) {
    for (int i = 0; i < threads; ++i) {
        {
            const std::lock_guard lock(shared->mutex);
            ++shared->running;
        }
        std::thread([shared] { shared->Work(); }).detach();
    }
}

// Stops them, waiting about a second for those still inside a call; lock holds the state's mutex.
template <class Shared> void StopAhead(Shared& shared, std::unique_lock<std::mutex>& lock) {
    shared.stop = true;
    shared.changed.notify_all();
    shared.changed.wait_for(lock, std::chrono::seconds(1), [&] { return shared.running == 0; });
}

} // namespace trelvani::engine
