/*
 * Appends a short note with the signal number to a report file when the process dies of a fatal
 * signal, then lets the signal take its default course. The installer fills the static path and
 * size limit before it registers the handler, which reads both.
 */
#include "platform/FatalSignals.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvani::platform {

namespace {

// Prepared at install time: a signal handler may not allocate.
char g_reportFile[4096];
long g_maxSize = 0;

void WriteAll(int fd, const char* text) {
    for (size_t left = std::strlen(text); left > 0;) {
        const ssize_t n = write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void OnFatalSignal(int sig) {
    const int fd = open(g_reportFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_size < g_maxSize) {
            // Digits are written from the end backwards: signal 11 fills positions 14 and 13, and
            // the text starts at number + 13.
            char number[16];
            int i = sizeof number - 1;
            number[i] = '\0';
            int value = sig;
            do {
                number[--i] = static_cast<char>('0' + value % 10);
                value /= 10;
            } while (value > 0 && i > 0);
            WriteAll(fd, "----------------------------------------\r\nfatal signal   : ");
            WriteAll(fd, number + i);
            WriteAll(fd, "\r\n");
        }
        close(fd);
    }
    // With the default action restored, the process still ends by this signal, as its parent
    // expects to see.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

void InstallFatalSignalReport(const std::string& reportFile, long maxSize) {
    std::strncpy(g_reportFile, reportFile.c_str(), sizeof g_reportFile - 1);
    g_maxSize = maxSize;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(sig, OnFatalSignal);
}

} // namespace trelvani::platform
