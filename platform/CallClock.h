#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace trelvani::platform {

// Times the calls a medium probe makes: their middle time tells a local disk (microseconds) from a
// medium behind a round trip (a network share, a FUSE server), whatever the file system says it is.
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
    // The middle of the times taken; 0 before any.
    std::int64_t middle() {
        if (took_.empty())
            return 0;
        const auto mid = took_.begin() + static_cast<std::ptrdiff_t>(took_.size() / 2);
        std::nth_element(took_.begin(), mid, took_.end());
        return *mid;
    }

private:
    std::vector<std::int64_t> took_;
};

} // namespace trelvani::platform
