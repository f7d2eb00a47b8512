#pragma once

#include <atomic>

namespace trelvani::platform {

// From now on an interrupt or termination request (Ctrl+C, kill) sets flag instead of ending the
// process, so a run can stop in order; a second request while flag is set ends the process. A
// waiting system call is interrupted, not restarted.
void CancelOnInterrupt(std::atomic<bool>& flag);

// Whether standard error goes to a terminal (where a status line can be rewritten in place).
bool StandardErrorIsTerminal();

} // namespace trelvani::platform
