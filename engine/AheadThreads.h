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

// Stops them; lock holds the state's mutex. Threads between calls end at once; one still inside a call
// is waited for only a tenth of a second: the walk or pass it worked ahead of must not hang on a folder it
// never reached, and a cancel must not wait for it (the run would be given up as if its own call hung).
template <class Shared> void StopAhead(Shared& shared, std::unique_lock<std::mutex>& lock) {
    shared.stop = true;
    shared.changed.notify_all();
    shared.changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return shared.running == 0; });
}

} // namespace trelvani::engine
