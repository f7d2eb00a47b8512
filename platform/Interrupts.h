#pragma once

#include <atomic>

namespace trelvani::platform {

// From now on an interrupt or termination request (Ctrl+C, kill) sets flag instead of ending the
// process, so a run can stop in order; a second request while flag is set ends the process. A
// waiting system call is interrupted, not restarted.
void CancelOnInterrupt(std::atomic<bool>& flag);

// For a program with an event loop: from now on an interrupt or termination request (Ctrl+C, kill,
// the end of the session) makes the returned descriptor readable instead of ending the process, so
// the loop can end the program in order. -1 where there is no such descriptor.
int NotifyOnInterrupt();
// Takes one pending request off the descriptor; false when none is left.
bool TakeInterruptNotice();

// Back to the system's handling of those requests; flag is no longer touched.
void StopCancelOnInterrupt();

// Whether standard error goes to a terminal (where a status line can be rewritten in place).
bool StandardErrorIsTerminal();

} // namespace trelvani::platform
