#include "platform/Machine.h"

#include <sched.h>
#include <thread>

namespace trelvani::platform {

int UsableCores() {
    // A process limited to some cores (taskset, a container) sees them here; the machine's count would
    // start threads that only wait for each other.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? static_cast<int>(all) : 1;
}

} // namespace trelvani::platform
