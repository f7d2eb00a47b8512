#include "platform/Interrupts.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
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

// The self-pipe of an event loop: the handler only writes a byte, which is all it may do.
int notifyPipe[2] = {-1, -1};

extern "C" void OnInterruptNotify(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(notifyPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

int NotifyOnInterrupt() {
    if (notifyPipe[0] >= 0)
        return notifyPipe[0];
    if (pipe2(notifyPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    struct sigaction action {};
    action.sa_handler = OnInterruptNotify;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return notifyPipe[0];
}

bool TakeInterruptNotice() {
    char byte = 0;
    return notifyPipe[0] >= 0 && read(notifyPipe[0], &byte, 1) == 1;
}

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

void StopCancelOnInterrupt() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    cancelFlag = nullptr;
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

} // namespace trelvani::platform
