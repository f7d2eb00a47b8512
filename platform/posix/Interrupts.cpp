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
    action.sa_flags = SA_RESTART; // a copy in progress goes on; the flag is looked at between files
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

} // namespace trelvani::platform
