#include "platform/Machine.h"

#include <bit>
#include <windows.h>

namespace trelvani::platform {

int UsableCores() {
    // The process's affinity within its processor group: a process limited to some cores sees them here.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return std::popcount(static_cast<unsigned long long>(process));
    const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return all > 0 ? static_cast<int>(all) : 1;
}

} // namespace trelvani::platform
