// Run by interrupt-test.sh under Wine: says when it is ready, reports the first interrupt through the
// cancel flag, and is ended by the second.
#include "platform/Interrupts.h"
#include "platform/win32/Win32.h"

#include <cstdio>

int main() {
    std::atomic<bool> cancel{false};
    trelvani::platform::CancelOnInterrupt(cancel);
    std::printf("bereit\n");
    std::fflush(stdout);
    // Bounded, so that a lost interrupt fails the test instead of holding it.
    for (int i = 0; i < 3000 && !cancel.load(); ++i)
        Sleep(10);
    if (!cancel.load())
        return 2;
    std::printf("abgebrochen\n");
    std::fflush(stdout);
    for (int i = 0; i < 3000; ++i)
        Sleep(10);
    return 3; // the second interrupt did not end the process
}
