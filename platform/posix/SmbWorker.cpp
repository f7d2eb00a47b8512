/*
 * Starts the helper program on one end of a socket pair and carries file operations to it, one
 * request and one reply at a time. Start logs in before it hands the worker out; after that the
 * public calls build a request and pass it, holding turn_, to exchange. An errno the helper
 * reports leaves the worker usable. A failed or malformed exchange kills and reaps the process and
 * sets broken_, and later calls then get EIO. Operations return 0 or an errno value, and fill in
 * their results only on success, except that read sets its count to 0 first.
 */
#include "platform/posix/SmbWorker.h"

#include "platform/ProgramFile.h"
#include "platform/posix/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace trelvani::platform::posix {

namespace {

using Clock = std::chrono::steady_clock;

// How long an ending worker may take to free its context before it is killed.
constexpr auto EndingGrace = std::chrono::seconds(2);

// Glibc 2.36 declares these without C linkage for C++; the system calls themselves are there.
int PidfdOpen(pid_t pid) {
    // Gives -1 when the call fails; the worker then falls back to its process number.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// A pidfd stays bound to its process, so the signal cannot reach another one that got the same
// number later.
void PidfdKill(int pidfd) {
    syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

// A directory can pass the X_OK test as well, hence the check for a regular file. Symbolic links
// are followed.
bool Executable(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Milliseconds left until deadline, rounded up; 0 once it has passed.
int Left(Clock::time_point deadline) {
    // Rounding up keeps a last 0.3 ms as 1, so that Ready does not give up early. The lower clamp
    // matters too: poll takes a negative time as no limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 1 << 30));
}

// Waits for the socket; false at the deadline or on an error of the wait.
bool Ready(int socket, short events, Clock::time_point deadline) {
    // A signal or a poll that ran out comes round again with the time left worked out anew, so
    // interruptions do not stretch the wait. A hang-up or socket error also counts as ready; the
    // send or recv that follows reports it.
    for (;;) {
        const int left = Left(deadline);
        if (left == 0)
            return false;
        pollfd p{socket, events, 0};
        const int n = poll(&p, 1, left);
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

wire::Request Asking(wire::Op op) {
    wire::Request request;
    request.op = op;
    return request;
}

wire::Request Asking(wire::Op op, SmbHandle handle) {
    wire::Request request = Asking(op);
    request.handle = handle;
    return request;
}

// Keeps a view of url, not a copy: the string must live until the request is encoded.
wire::Request Asking(wire::Op op, std::string_view url) {
    wire::Request request = Asking(op);
    request.url = url;
    return request;
}

} // namespace

// Empty when no usable helper is found. The place relative to the running program comes first, the
// build tree second.
std::string SmbHelperPath() {
    const std::string program = ProgramFilePath();
    if (program.empty())
        return {};
    const auto installed = (std::filesystem::path(program).parent_path() / TRELVANI_SMB_FROM_PROGRAMS)
                               .lexically_normal()
                               .string();
    if (Executable(installed))
        return installed;
    // A program of the build tree takes the helper of that tree; an installed one never does.
    if (program.starts_with(TRELVANI_BUILD_TREE "/") && Executable(TRELVANI_SMB_BUILT))
        return TRELVANI_SMB_BUILT;
    return {};
}

// Returns a worker that has accepted the login, or null with error set. Blocks for the whole
// login. Before the worker object exists, each failure has to clean up by itself; afterwards its
// destructor does.
std::unique_ptr<SmbWorker> SmbWorker::Start(const std::string& program, const std::string& address,
                                            const SmbCredentials& credentials,
                                            std::chrono::milliseconds timeout, int& error) {
    int ends[2];
    // Close-on-exec keeps both ends out of other children started meanwhile. A stray copy of an
    // end would hide the closing of the connection from the other side.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = errno;
        return nullptr;
    }
    UniqueFd ours(ends[0]);
    UniqueFd theirs(ends[1]);
    // Not one of the standard files, so that moving it to standard input always clears its close-on-exec.
    if (theirs.get() <= STDERR_FILENO)
        theirs.adopt(fcntl(theirs.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    // Also catches a failed copy, which gives -1.
    if (theirs.get() < 0) {
        error = errno;
        return nullptr;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 does not have close-on-exec, so the helper finds its socket as
    // standard input.
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);
    // The library's own messages never mix with the program's output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A spawned process inherits the signal mask of the calling thread; without this, signals
    // blocked here would stay blocked in the helper.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals stay ignored in a new program, so these are put back to their default
    // actions.
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A group of its own: a Ctrl-C at the terminal goes to the program, which still needs its workers to
    // end its run in order (temporary files removed). Its socket's end ends the worker.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The attributes set above take effect only through these flags.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    char name[] = "trelvani-smb";
    char* arguments[] = {name, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Must be closed on this side: while a copy is open here, recv would not see the end of the
    // stream when the helper dies, and would wait until the deadline.
    theirs.reset();
    // posix_spawn returns its error instead of setting errno.
    if (spawned != 0) {
        error = spawned;
        return nullptr;
    }
    if (fcntl(ours.get(), F_SETFL, O_NONBLOCK) != 0) {
        error = errno;
        // No worker object owns the process yet, so it is killed and reaped here; otherwise it
        // would stay behind.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return nullptr;
    }
    // The library's limit for each request, as NewSmbContext sets it.
    const auto limit =
        std::clamp<std::chrono::milliseconds>(timeout, std::chrono::seconds(1), std::chrono::minutes(10));
    // Reaped by the worker object from here on, whatever happens.
    std::unique_ptr<SmbWorker> worker(new SmbWorker(pid, PidfdOpen(pid), ours.release(), 2 * limit));

    wire::Hello hello;
    // At most 600000, so the cast loses nothing. The helper is told the simple limit while this
    // side waits twice as long: with 30 seconds there, an answer has 60 seconds to arrive here
    // before the worker is given up.
    hello.timeoutMs = static_cast<std::uint32_t>(limit.count());
    hello.address = address;
    hello.domain = credentials.domain;
    hello.user = credentials.user;
    hello.password = credentials.password;
    wire::Reply reply;
    // Declared after worker, so on a failed login it unlocks before the worker is destroyed; the
    // destructor takes the same mutex in hangUp.
    const std::lock_guard<std::mutex> turn(worker->turn_);
    // The frame is a temporary, so the password in it is wiped as soon as this statement ends.
    const int failed = worker->exchange(wire::EncodeHello(hello), wire::Op::Hello, 0, reply);
    if (failed || reply.error) {
        error = failed ? failed : reply.error;
        return nullptr;
    }
    return worker;
}

// Takes over the process, the pidfd (which may be -1) and the socket.
SmbWorker::SmbWorker(pid_t pid, int pidfd, int socket, std::chrono::milliseconds bound)
    : pid_(pid)
    , pidfd_(pidfd)
    , socket_(socket)
    , bound_(bound) {}

// The socket closes first, which tells the helper to end; only then does the grace make sense.
// After a breakDown nothing is left to do here.
SmbWorker::~SmbWorker() {
    hangUp();
    reap(EndingGrace);
}

// Waits for a call in progress, as that holds turn_. The process is left running for the
// destructor to reap. Calling it again does nothing more.
void SmbWorker::hangUp() {
    const std::lock_guard<std::mutex> turn(turn_);
    broken_ = true;
    if (socket_ >= 0)
        ::close(std::exchange(socket_, -1));
}

bool SmbWorker::idleAndAlive() {
    // A worker in the middle of a call counts as not idle; this does not wait for it.
    const std::unique_lock<std::mutex> turn(turn_, std::try_to_lock);
    if (!turn || broken_)
        return false;
    // An idle worker has nothing to say: anything to read is its end or garbage.
    pollfd p{socket_, POLLIN, 0};
    // A time of 0 only looks. A closed connection shows up here too, as a hang-up.
    if (poll(&p, 1, 0) > 0) {
        breakDown();
        return false;
    }
    return true;
}

// The caller holds turn_. Kills without grace, since the helper may be stuck inside a request, and
// leaves the worker unusable for good.
void SmbWorker::breakDown() {
    broken_ = true;
    if (pidfd_ >= 0)
        PidfdKill(pidfd_);
    else if (!reaped_)
        kill(pid_, SIGKILL);
    if (socket_ >= 0)
        ::close(std::exchange(socket_, -1));
    reap(std::chrono::milliseconds(0));
}

// Gives the process up to grace to end by itself, then kills it and collects its exit status.
// Later calls return at once.
void SmbWorker::reap(std::chrono::milliseconds grace) {
    if (reaped_)
        return;
    const auto deadline = Clock::now() + grace;
    if (pidfd_ >= 0) {
        // Readable once the process has ended.
        Ready(pidfd_, POLLIN, deadline);
    } else {
        // A result of 0 means still running. Anything else ends the loop, and may already have
        // collected the process.
        while (waitpid(pid_, nullptr, WNOHANG) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The signal does no harm to a process that has ended but is not collected yet. Without a
    // pidfd, a process collected above makes waitpid give -1, so no signal goes to its old number.
    if (pidfd_ >= 0)
        PidfdKill(pidfd_);
    else if (waitpid(pid_, nullptr, WNOHANG) == 0)
        kill(pid_, SIGKILL);
    // If the process is collected already, this fails with ECHILD and the loop ends.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (pidfd_ >= 0)
        ::close(std::exchange(pidfd_, -1));
}

// Sends the whole frame or returns false. One send may take just a part, so the rest follows from
// there, waiting when the socket is full.
bool SmbWorker::sendAll(const wire::Frame& frame, Clock::time_point deadline) {
    const char* data = frame.data();
    std::size_t size = frame.size();
    while (size > 0) {
        // Never SIGPIPE: a worker that went away is an error of this call.
        const ssize_t n = send(socket_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!Ready(socket_, POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Fills all of size or returns false. The stream keeps no message borders, so the length and the
// body arrive in pieces of any size.
bool SmbWorker::receive(char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        const ssize_t n = recv(socket_, data, size, MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!Ready(socket_, POLLIN, deadline))
                return false;
        } else {
            return false; // its end, or an error of the socket
        }
    }
    return true;
}

// The caller holds turn_. Returns 0 once a valid reply is in, even one that carries an error; the
// caller looks at reply.error itself. Sending and receiving share one deadline.
int SmbWorker::exchange(const wire::Frame& request, wire::Op op, std::size_t readSize, wire::Reply& reply) {
    if (broken_)
        return EIO;
    const auto deadline = Clock::now() + bound_;
    char length[wire::LengthBytes];
    std::optional<std::size_t> size;
    // The order matters: the length is checked before the buffer is sized by it.
    if (sendAll(request, deadline) && receive(length, sizeof length, deadline) &&
        (size = wire::BodyLength(length))) {
        buffer_.resize(*size);
        if (receive(buffer_.data(), *size, deadline))
            if (const auto parsed = wire::ParseReply(op, std::string_view(buffer_.data(), *size), readSize)) {
                // reply.data points into buffer_ and is overwritten by the next exchange.
                reply = *parsed;
                return 0;
            }
    }
    // After a failure the stream may stop in the middle of a message, or a late reply could be
    // taken for the answer to the next request. So the worker is ended, not reused.
    breakDown();
    return EIO;
}

// Encodes before taking the turn, to hold it for less time. The turn is given up on return, so
// reply.data must not be used by callers; read does its own locking for that reason.
int SmbWorker::call(const wire::Request& request, wire::Reply& reply, std::size_t readSize) {
    const wire::Frame frame = wire::EncodeRequest(request);
    const std::lock_guard<std::mutex> turn(turn_);
    const int failed = exchange(frame, request.op, readSize, reply);
    return failed ? failed : reply.error;
}

int SmbWorker::open(const std::string& url, int flags, unsigned mode, SmbHandle& handle) {
    wire::Request request = Asking(wire::Op::Open);
    request.flags = flags;
    request.mode = mode;
    request.url = url;
    wire::Reply reply;
    const int error = call(request, reply);
    if (!error)
        handle = reply.handle;
    return error;
}

int SmbWorker::write(SmbHandle handle, const char* data, std::size_t size, std::int64_t offset) {
    // 2.5 MiB go as pieces of 1048576, 1048576 and 524288 bytes. A size of 0 still sends one empty
    // write, so a bad handle can be reported. After an error, earlier pieces stay written. Other
    // calls may come in between the pieces, as each takes its own turn.
    do {
        const std::size_t piece = std::min(size, wire::MaxData);
        wire::Request request = Asking(wire::Op::Write, handle);
        request.offset = offset;
        request.data = std::string_view(data, piece);
        wire::Reply reply;
        if (const int error = call(request, reply))
            return error;
        data += piece;
        size -= piece;
        offset += static_cast<std::int64_t>(piece);
    } while (size > 0);
    return 0;
}

// Asks for one piece at most: for 3 MiB, got is 1048576 or less, and the caller has to ask again
// for the rest.
int SmbWorker::read(SmbHandle handle, char* buffer, std::size_t size, std::int64_t offset, std::size_t& got) {
    got = 0;
    const std::size_t asked = std::min(size, wire::MaxData);
    wire::Request request = Asking(wire::Op::Read, handle);
    request.offset = offset;
    request.size = static_cast<std::uint32_t>(asked);
    const wire::Frame frame = wire::EncodeRequest(request);
    wire::Reply reply;
    // The data lies in the worker's buffer until the next call: taken while holding the turn.
    const std::lock_guard<std::mutex> turn(turn_);
    if (const int failed = exchange(frame, request.op, asked, reply))
        return failed;
    if (reply.error)
        return reply.error;
    // ParseReply has refused more than asked bytes, so this stays within the caller's buffer.
    std::memcpy(buffer, reply.data.data(), reply.data.size());
    got = reply.data.size();
    return 0;
}

int SmbWorker::truncate(SmbHandle handle, std::int64_t size) {
    wire::Request request = Asking(wire::Op::Truncate, handle);
    // The new size travels as the offset, so ParseRequest refuses a negative one.
    request.offset = size;
    wire::Reply reply;
    return call(request, reply);
}

int SmbWorker::fileState(SmbHandle handle, SmbState& state) {
    wire::Reply reply;
    const int error = call(Asking(wire::Op::FileState, handle), reply);
    if (!error)
        state = reply.state;
    return error;
}

int SmbWorker::close(SmbHandle handle) {
    wire::Reply reply;
    return call(Asking(wire::Op::Close, handle), reply);
}

int SmbWorker::state(const std::string& url, SmbState& state) {
    wire::Reply reply;
    const int error = call(Asking(wire::Op::State, url), reply);
    if (!error)
        state = reply.state;
    return error;
}

// Both times are sent, so a caller changing one must pass the current value of the other.
int SmbWorker::setTimes(const std::string& url, const SmbTime& accessed, const SmbTime& modified) {
    wire::Request request = Asking(wire::Op::SetTimes, url);
    request.accessed = accessed;
    request.modified = modified;
    wire::Reply reply;
    return call(request, reply);
}

int SmbWorker::remove(const std::string& url) {
    wire::Reply reply;
    return call(Asking(wire::Op::Remove, url), reply);
}

int SmbWorker::rename(const std::string& from, const std::string& to) {
    wire::Request request = Asking(wire::Op::Rename, from);
    // A view, like the address in from: both strings need to live until call has encoded them.
    request.to = to;
    wire::Reply reply;
    return call(request, reply);
}

// Tells whether the listing worked, by its errno; the reply carries no names.
int SmbWorker::list(const std::string& url) {
    wire::Reply reply;
    return call(Asking(wire::Op::List, url), reply);
}

} // namespace trelvani::platform::posix
