/*
 * Turns a command line into a mounted folder and back. The constructors of FatMount and SlowMount
 * check what they need, prepare an image or a backing folder and hand a command to
 * FuseMount::mount(), which spawns the daemon and polls the kernel's mount table until the folder
 * appears there. A step that fails leaves its reason in why_ and mounted_ false, and the
 * constructor goes no further. unmount() works in the opposite order: the folder first, then the
 * daemon, whose id in daemon_ stays positive only while there is a process to reap.
 */
#include "tests/support/FuseMounts.h"

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program; Spawn() hands the environment on to the child
// unchanged.
extern char** environ;

namespace trelvani::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Generous bounds: a run that needs more is broken, not slow.
constexpr int ToolTimeoutMs = 30000;
// The limit for one fusermount run, not for the whole unmount: five tries that all time out take
// 25 s, plus four pauses of 100 ms.
constexpr int UnmountTimeoutMs = 5000;
constexpr int DaemonExitTimeoutMs = 5000;
constexpr int FatMountTimeoutMs = 5000;
constexpr int PythonMountTimeoutMs = 10000;
constexpr int UnmountTries = 5;

// mkfs.vfat lives in /usr/sbin, which is not always in PATH.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // The fixed folders come last, so a program found through PATH wins. An unset PATH becomes
    // empty text, since a std::string must not be built from null.
    std::istringstream dirs(std::string(path ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / name;
        // An empty entry, as in "/a::/b", would turn the name into a relative path and find
        // programs in the current folder.
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

std::string Fusermount() {
    const std::string three = FindProgram("fusermount3");
    return three.empty() ? FindProgram("fusermount") : three;
}

// Empty when a mount can be tried. The fusermount check belongs here because unmount() looks the
// program up again and has no way to report it missing.
std::string MissingBasics() {
    if (geteuid() != 0)
        return "needs root";
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return "no usable /dev/fuse";
    if (Fusermount().empty())
        return "fusermount not found (package fuse3)";
    return {};
}

// Reads /proc/self/mountinfo rather than the folder itself, which would hang on a hung daemon.
bool IsMountPoint(const fs::path& folder) {
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, escaped;
        // The fifth field is the mount point; the fields after it are not needed.
        if (!(fields >> id >> parent >> device >> root >> escaped))
            continue;
        std::string mountPoint; // space, tab, newline and backslash come as octal escapes
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            // A backslash needs three digits after it: "/mnt/a\040b" gives octal 40, that is 32, a
            // space, so "/mnt/a b". Skipping 3 here and 1 in the loop header lands on the "b".
            if (escaped[i] == '\\' && i + 3 < escaped.size()) {
                mountPoint += static_cast<char>(std::stoi(escaped.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                mountPoint += escaped[i];
            }
        }
        // Compared as text, so the folder must be canonical: a symbolic link or a trailing slash
        // in it would never match. mount() sees to that.
        if (mountPoint == folder.string())
            return true;
    }
    return false;
}

// A started program: its id and the read end of a pipe carrying its standard error.
struct Child {
    pid_t pid = -1;
    // Whoever called Spawn() owns this descriptor and closes it; it stays -1 when nothing was
    // started.
    int errors = -1;
};

// Standard input and output go to /dev/null. In the foreground fusefat also logs every call on
// standard error, so that pipe is closed once mounted; SIGPIPE stays blocked in the child, so this
// costs it those messages, not its life.
Child Spawn(const std::vector<std::string>& command) {
    // The first element of command must be a full path, as posix_spawn does not search PATH. A pid
    // of -1 reports failure, and then no descriptor is left open.
    Child child;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return child;
    // Lets Drain() return when the pipe is empty though the child still runs. Only the read end
    // changes; the child's writes still block as usual.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::vector<char*> argv;
    for (const auto& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The copy made as descriptor 2 loses the close-on-exec flag and so survives the start. It
    // must be made before the closing below, which takes the original away.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // A daemon holding the test's descriptors could keep a pipe from ever ending or a mount busy.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t mask;
    // With no new set given this only reads the caller's mask, so the child gets that mask plus
    // SIGPIPE and this thread's own stays as it was.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    sigaddset(&mask, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    if (posix_spawn(&child.pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy. With this one open the pipe would never report its end.
    close(fds[1]);
    if (child.pid < 0)
        close(fds[0]);
    else
        child.errors = fds[0];
    return child;
}

// Takes what is there now and stops at an empty pipe, at its end or on an error; a negative fd
// reads nothing.
void Drain(int fd, std::string& into) {
    char buf[4096];
    for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;)
        into.append(buf, static_cast<std::size_t>(n));
}

// The wait status, or nothing when the process still runs after timeoutMs.
std::optional<int> WaitExit(pid_t pid, int timeoutMs, int errors = -1, std::string* messages = nullptr) {
    // A timeout of 0 still checks once, which mount() uses to ask whether the daemon is alive.
    // Once a status has been returned the process is reaped, and its id must not be used again
    // because the system may give it to another.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Emptied on each round, since a child that fills the pipe would block in its write and
        // never exit.
        if (messages)
            Drain(errors, *messages);
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || done < 0) {
            // The child may have written its last message between the first reading and its exit.
            if (messages)
                Drain(errors, *messages);
            // A failing waitpid gives -1 instead of a status, so callers stop waiting and do not
            // take it for success.
            return done == pid ? status : -1;
        }
        if (Clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

void KillAndReap(pid_t pid) {
    kill(pid, SIGKILL);
    WaitExit(pid, DaemonExitTimeoutMs);
}

// Status 256 from "/usr/sbin/mkfs.vfat" with the message "disk full\n" becomes "mkfs.vfat exited
// with status 1: disk full".
std::string Failure(const std::string& program, int status, std::string messages) {
    while (!messages.empty() && std::isspace(static_cast<unsigned char>(messages.back())))
        messages.pop_back();
    std::string text = fs::path(program).filename().string();
    if (WIFEXITED(status))
        text += " exited with status " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        text += " was killed by signal " + std::to_string(WTERMSIG(status));
    else
        text += " failed";
    return messages.empty() ? text : text + ": " + messages;
}

// Runs a program to its end; empty when it succeeded, else what went wrong.
std::string RunTool(const std::vector<std::string>& command, int timeoutMs) {
    const Child child = Spawn(command);
    if (child.pid < 0)
        return command.front() + " could not be started";
    std::string messages;
    const auto status = WaitExit(child.pid, timeoutMs, child.errors, &messages);
    close(child.errors);
    if (!status) {
        KillAndReap(child.pid);
        return command.front() + " did not finish";
    }
    return *status == 0 ? std::string() : Failure(command.front(), *status, messages);
}

} // namespace

// The derived destructors have already unmounted; this second call then finds daemon_ at -1 and
// returns at once.
FuseMount::~FuseMount() {
    unmount();
}

void FuseMount::mount(const fs::path& folder, const std::vector<std::string>& command, int timeoutMs) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // On failure canonical() sets ec too, so the check below covers both steps.
    path_ = ec ? folder : fs::canonical(folder, ec);
    if (ec) {
        why_ = "cannot make " + folder.string() + ": " + ec.message();
        return;
    }
    // Otherwise the loop below would take the older mount for the new one and report success
    // before the daemon had done anything.
    if (IsMountPoint(path_)) {
        why_ = path_.string() + " is already a mount point";
        return;
    }
    const Child child = Spawn(command);
    if (child.pid < 0) {
        why_ = command.front() + " could not be started";
        return;
    }
    daemon_ = child.pid;
    std::string messages;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!IsMountPoint(path_)) {
        // The daemon has to stay in the foreground, so an exit counts as failure even with status
        // 0. It is reaped by now, and daemon_ is cleared so that unmount() never signals that id.
        if (const auto status = WaitExit(daemon_, 0, child.errors, &messages)) {
            daemon_ = -1;
            why_ = Failure(command.front(), *status, messages);
            break;
        }
        if (Clock::now() >= end) {
            why_ = fs::path(command.front()).filename().string() + " did not mount " + path_.string() +
                   " within " + std::to_string(timeoutMs) + " ms";
            // Also covers a mount that appears just after the last check, as unmount() looks at
            // the table itself; it leaves daemon_ at -1.
            unmount();
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    close(child.errors);
    // Both failures above clear daemon_, so it is positive only when the loop ended because the
    // folder was mounted.
    mounted_ = daemon_ > 0;
}

void FuseMount::unmount() {
    if (daemon_ <= 0)
        return;
    const std::string fusermount = Fusermount();
    for (int i = 0; i < UnmountTries && IsMountPoint(path_); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(100ms);
        // The result is dropped on purpose: the mount table decides whether another try is needed.
        RunTool({fusermount, "-u", path_.string()}, UnmountTimeoutMs);
    }
    // Unmounted, the daemon ends by itself; while still mounted (busy) it never will. Killing it
    // also fails the calls waiting on it.
    if (!WaitExit(daemon_, IsMountPoint(path_) ? 0 : DaemonExitTimeoutMs)) {
        kill(daemon_, SIGTERM);
        if (!WaitExit(daemon_, 1000))
            KillAndReap(daemon_);
    }
    // A killed daemon can leave its dead mount in the table, so this comes after the kill.
    if (IsMountPoint(path_))
        RunTool({fusermount, "-u", "-z", path_.string()}, UnmountTimeoutMs);
    daemon_ = -1;
    mounted_ = false;
}

FatMount::FatMount(const fs::path& folder, int sizeMiB) {
    if (why_ = MissingBasics(); !why_.empty())
        return;
    const std::string mkfs = FindProgram("mkfs.vfat");
    const std::string fusefat = FindProgram("fusefat");
    if (mkfs.empty() || fusefat.empty()) {
        why_ =
            mkfs.empty() ? "mkfs.vfat not found (package dosfstools)" : "fusefat not found (package fusefat)";
        return;
    }
    std::error_code ec;
    fs::path base = fs::absolute(folder).lexically_normal();
    // "/tmp/fat/" has an empty last name; without this the image would become "/tmp/fat/.img",
    // inside the folder to be mounted over.
    if (base.filename().empty())
        base = base.parent_path();
    fs::create_directories(base, ec);
    image_ = base;
    image_ += ".img";
    // resize_file needs an existing file, and truncating first drops the content of an earlier
    // image, so the new one is all zeros.
    std::ofstream(image_, std::ios::binary | std::ios::trunc).close();
    // Widened before the shift: 16 gives 16777216 bytes, while 2048 would already overflow an int.
    fs::resize_file(image_, static_cast<std::uintmax_t>(sizeMiB) << 20, ec);
    if (ec) {
        why_ = "cannot make the image " + image_.string() + ": " + ec.message();
        return;
    }
    if (why_ = RunTool({mkfs, image_.string()}, ToolTimeoutMs); !why_.empty())
        return;
    mount(base, {fusefat, "-f", "-o", "rw+", image_.string(), base.string()}, FatMountTimeoutMs);
}

FatMount::~FatMount() {
    // The base destructor runs only after this body, so without this call the image would be
    // removed under a running daemon.
    unmount();
    std::error_code ec;
    if (!image_.empty())
        fs::remove(image_, ec);
}

SlowMount::SlowMount(const fs::path& backing, const fs::path& folder, int writeDelayMs, int openBlockMs)
    : SlowMount(backing, folder, SlowMountOptions{.writeDelayMs = writeDelayMs, .openBlockMs = openBlockMs}) {
}

SlowMount::SlowMount(const fs::path& backing, const fs::path& folder, const SlowMountOptions& options)
    : holdFile_(options.holdFile.empty() ? fs::path() : fs::absolute(options.holdFile)) {
    if (why_ = MissingBasics(); !why_.empty())
        return;
    if (access(TRELVANI_TEST_PYTHON, X_OK) != 0) {
        why_ = TRELVANI_TEST_PYTHON " not found";
        return;
    }
    std::error_code ec;
    fs::create_directories(backing, ec);
    if (ec) {
        why_ = "cannot make " + backing.string() + ": " + ec.message();
        return;
    }
    std::vector<std::string> command{TRELVANI_TEST_PYTHON,
                                     TRELVANI_TEST_SLOW_FUSE,
                                     fs::absolute(backing).string(),
                                     fs::absolute(folder).string(),
                                     "--write-delay-ms",
                                     std::to_string(options.writeDelayMs),
                                     "--open-block-ms",
                                     std::to_string(options.openBlockMs)};
    if (options.flipWrites)
        command.insert(command.end(),
                       {"--flip-writes", "--flip-writes-limit", std::to_string(options.flipLimit)});
    if (!holdFile_.empty())
        command.insert(command.end(), {"--hold-file", holdFile_.string()});
    if (!options.callLog.empty())
        command.insert(command.end(), {"--call-log", fs::absolute(options.callLog).string()});
    // The start of a name, not a path, so unlike the files above it is not made absolute.
    if (!options.refuseRenamesTo.empty())
        command.insert(command.end(), {"--refuse-renames-to", options.refuseRenamesTo});
    mount(folder, command, PythonMountTimeoutMs);
}

// The daemon reads the control file on every call, so it must never see half of one: a new file
// renamed into place, or none at all.
bool SlowMount::hold(const std::vector<std::string>& operations) {
    if (holdFile_.empty())
        return false;
    std::error_code ec;
    if (operations.empty()) {
        // A file that is already gone is no error, so releasing twice returns true both times.
        fs::remove(holdFile_, ec);
        return !ec;
    }
    fs::path next = holdFile_;
    // Beside the control file, hence on the same file system, where a rename replaces the old file
    // in one step.
    next += ".new";
    {
        std::ofstream out(next, std::ios::binary | std::ios::trunc);
        for (const auto& operation : operations)
            out << operation << '\n';
        // Flushed before the rename, so a failed write is noticed while the previous list is still
        // in force.
        if (!out.flush())
            return false;
    }
    fs::rename(next, holdFile_, ec);
    return !ec;
}

SlowMount::~SlowMount() {
    // Leaves a control file that still exists where it is; only an empty hold() removes it.
    unmount();
}

} // namespace trelvani::test
