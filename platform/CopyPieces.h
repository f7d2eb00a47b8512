#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace trelvani::platform {

// Sizes a copy's pieces so that each takes about a tenth of a second on whatever medium this is: a
// cancel is then never far away, and progress moves evenly.
class PieceSize {
public:
    std::size_t next() {
        start_ = std::chrono::steady_clock::now();
        return size_;
    }
    void done() {
        const auto took = std::chrono::steady_clock::now() - start_;
        if (took < std::chrono::milliseconds(25))
            size_ = std::min(size_ * 2, Largest);
        else if (took > std::chrono::milliseconds(100))
            size_ = std::max(size_ / 2, Smallest);
    }

private:
    static constexpr std::size_t Smallest = 64 * 1024;
    static constexpr std::size_t Largest = 64 * 1024 * 1024;
    std::size_t size_ = 1024 * 1024;
    std::chrono::steady_clock::time_point start_;
};

} // namespace trelvani::platform
