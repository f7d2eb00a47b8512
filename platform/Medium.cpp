#include "platform/Medium.h"

#include <array>

namespace trelvani::platform {

std::int64_t TimeStepOf(std::int64_t set, std::int64_t readBack) {
    constexpr std::array<std::int64_t, 6> steps = {2'000'000'000, 1'000'000'000, 10'000'000,
                                                   1'000'000,     1'000,         100};
    const std::int64_t off = readBack > set ? readBack - set : set - readBack;
    for (const std::int64_t step : steps)
        if (readBack % step == 0 && off < step)
            return step;
    return 1;
}

} // namespace trelvani::platform
