#pragma once

#include <chrono>
#include <cstdlib>

namespace trelvani::test {

// A bound on how long the program may keep a caller or a window waiting, stretched by the factor in
// TRELVANI_TEST_TIME_FACTOR: the sanitizer stages run everything several times slower, and a freeze
// still shows as seconds there.
inline std::chrono::milliseconds ResponseBound(std::chrono::milliseconds bound) {
    const char* factor = std::getenv("TRELVANI_TEST_TIME_FACTOR");
    const int f = factor ? std::atoi(factor) : 1;
    return bound * (f > 1 ? f : 1);
}

} // namespace trelvani::test
