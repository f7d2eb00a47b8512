/*
 * Runs the callback in a forked child without root's rights and carries its string back through a
 * pipe. The parent reads until the pipe ends and only then waits, because a child with more output
 * than the pipe holds would otherwise block for ever.
 */
#include "tests/support/Unprivileged.h"

#include <grp.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace trelvani::test {

std::string RunUnprivileged(const std::function<std::string()>& body) {
    if (geteuid() != 0)
        return body();

    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(fds[0]);
        constexpr uid_t nobody = 65534;
        // The order matters: after setuid the process may no longer change its groups.
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(3);
        std::string out;
        try {
            out = body();
        } catch (...) {
            _exit(4);
        }
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0)
                _exit(5);
            done += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    // While the parent held a write end, its read would never see the end.
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // This is the raw wait status: a body that threw exits with 4, which Linux reports as 1024.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("unprivileged child failed with status " + std::to_string(status));
    return out;
}

} // namespace trelvani::test
