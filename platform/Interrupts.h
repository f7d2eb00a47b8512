#pragma once

#include <atomic>

namespace trelvani::platform {

// From now on an interrupt or termination request (Ctrl+C, Ctrl+Break, a request to end the
// program, the console window closed) sets flag instead of ending the process, so a run can stop in
// order; a second request while flag is set ends the process. Where the system allows it, a waiting
// call returns early instead of being resumed. A closed console window gives the run the few seconds
// the system allows before it ends the process.
void CancelOnInterrupt(std::atomic<bool>& flag);

// For a program with an event loop: from now on an interrupt or termination request (Ctrl+C, a
// request to end the program, the end of the session) makes the returned handle readable instead of
// ending the process, so the loop can end the program in order. -1 where there is no such handle
// (Windows, so far).
int NotifyOnInterrupt();
// Takes one pending request off the handle; false when none is left.
bool TakeInterruptNotice();

// Back to the system's handling of those requests; flag is no longer touched.
void StopCancelOnInterrupt();

// Whether standard error goes to a terminal (where a status line can be rewritten in place).
bool StandardErrorIsTerminal();

} // namespace trelvani::platform
