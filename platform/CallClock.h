#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace trelvani::platform {

// Times the calls of a medium probe that change something, so that they reach the medium (a look at a
// name may be answered from the system's cache): the quickest tells a local disk (a few microseconds)
// from a medium behind a round trip (a network share, a FUSE server), whatever the file system says it
// is. Not their middle: on a local disk a new or removed name may wait for the journal, tens of
// microseconds on a busy machine, while a new time does not.
class CallClock {
public:
    template <class Call> auto operator()(Call&& call) {
        const auto start = std::chrono::steady_clock::now();
        auto result = call();
        took_.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                .count());
        return result;
    }
    // The quickest of the times taken; 0 before any.
    std::int64_t least() const { return took_.empty() ? 0 : *std::min_element(took_.begin(), took_.end()); }

private:
    std::vector<std::int64_t> took_;
};

} // namespace trelvani::platform
