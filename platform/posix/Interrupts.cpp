#include "platform/Interrupts.h"

#include <csignal>
#include <unistd.h>

namespace trelvani::platform {

namespace {

std::atomic<bool>* cancelFlag = nullptr;

extern "C" void OnInterrupt(int signal) {
    if (cancelFlag->load()) {
        // Asked twice: the user wants out now.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    cancelFlag->store(true);
}

} // namespace

void CancelOnInterrupt(std::atomic<bool>& flag) {
    cancelFlag = &flag;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No restart: a system call that waits (an open, a read from a slow medium) returns with EINTR,
    // so the run sees the flag at once instead of after the call.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

} // namespace trelvani::platform
