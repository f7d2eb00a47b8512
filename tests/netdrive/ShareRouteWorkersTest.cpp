// The share route's worker processes against the real smbd: what a worker that ends or hangs leaves,
// and the route's fallback to contexts of its own process, which must answer as the workers do.
#include "tests/netdrive/ShareRouteSupport.h"

#include "platform/posix/SmbPool.h"

#include <csignal>
#include <fstream>
#include <functional>
#include <sys/types.h>
#include <thread>

using namespace trelvani;
using namespace trelvani::test::route;
using platform::posix::SmbCalls;
using platform::posix::SmbHandle;
using platform::posix::SmbState;
using platform::posix::SmbTime;

namespace {

struct Child {
    pid_t pid;
    char state;
};

// This process's workers (trelvani-smb), ended ones that were not reaped yet included.
std::vector<Child> Workers() {
    std::vector<Child> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // PID (NAME) STATE PARENT ...
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size())
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (line.substr(open + 1, close - open - 1) == "trelvani-smb" && parent == getpid())
            out.push_back({std::stoi(name), state});
    }
    return out;
}

// Signals every worker; for SIGKILL, waits until each has ended (a zombie until the route reaps it),
// for SIGSTOP until each has stopped, so that the route's next call meets what the signal did.
void SignalWorkers(int signal) {
    const auto workers = Workers();
    ASSERT_FALSE(workers.empty()) << "the route's calls go to worker processes";
    for (const Child& worker : workers)
        ASSERT_EQ(kill(worker.pid, signal), 0);
    const char done = signal == SIGKILL ? 'Z' : 'T';
    for (int i = 0; i < 1000; ++i) {
        const auto now = Workers();
        if (std::all_of(now.begin(), now.end(), [&](const Child& c) { return c.state == done; }))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the workers did not take the signal";
}

TEST_F(ShareRouteCopy, AWorkerThatEndsOrHangsFailsItsCopyAndLeavesNothingBehind) {
    enum class When { WhileFilling, BeforeTheCommit, BetweenCopies };
    struct Case {
        const char* name;
        When when;
        int signal;
        // Time limit of the route: a worker that hangs is given up after twice that.
        std::chrono::milliseconds timeout;
        // The route goes right after the failed copy; else it makes another copy first.
        bool routeGoes;
    };
    const std::vector<Case> cases = {
        {"killed while filling", When::WhileFilling, SIGKILL, Timeout, false},
        {"killed while filling, then the route goes", When::WhileFilling, SIGKILL, Timeout, true},
        {"killed before the commit", When::BeforeTheCommit, SIGKILL, Timeout, false},
        {"stopped while filling", When::WhileFilling, SIGSTOP, std::chrono::milliseconds(1000), false},
        {"stopped before the commit", When::BeforeTheCommit, SIGSTOP, std::chrono::milliseconds(1000), true},
        {"killed while idle between two copies", When::BetweenCopies, SIGKILL, Timeout, false},
    };
    const std::string content = Pattern(16 << 20, 11);
    // Only the routes of this test have workers.
    route.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(shareDir))
            fs::remove_all(entry.path());
        std::string why;
        auto through = platform::OpenShareRoute(url, user, password, {shareDir}, c.timeout, &why);
        ASSERT_TRUE(through) << why;
        auto watched = control(*through);
        bool signalled = false;
        if (c.when == When::WhileFilling)
            watched.moved = [&](std::int64_t) {
                if (!std::exchange(signalled, true))
                    SignalWorkers(c.signal);
            };
        {
            platform::SafeCopy copy(source("gross.bin", content, 1400000000), target("gross.bin"), watched);
            ASSERT_FALSE(copy.error());
            bool changed = false;
            std::error_code error = copy.fill(changed);
            if (c.when != When::WhileFilling) {
                ASSERT_FALSE(error) << error.message();
                if (c.when == When::BeforeTheCommit)
                    SignalWorkers(c.signal);
                error = copy.commit();
            }
            if (c.when == When::BetweenCopies)
                EXPECT_FALSE(error) << error.message();
            else
                EXPECT_EQ(error, std::errc::io_error) << error.message();
        }
        if (c.when == When::BetweenCopies)
            SignalWorkers(c.signal);
        std::map<std::string, std::string> expected;
        if (c.when == When::BetweenCopies)
            expected["gross.bin"] = content;
        if (!c.routeGoes) {
            // The next copy finds a worker that answers; what the lost one left goes first.
            platform::SafeCopy copy(source("danach.bin", "wieder da", 1400000000), target("danach.bin"),
                                    control(*through));
            EXPECT_FALSE(copyWhole(copy, "wieder da"));
            expected["danach.bin"] = "wieder da";
        }
        through.reset();
        EXPECT_EQ(Held(shareDir), expected);
        // Every worker ended with its route and was reaped: none is left, not even as a zombie.
        EXPECT_TRUE(Workers().empty());
    }
}

// The calls of one connection, each with what it answers: a table that contexts of this process and
// workers must both give.
struct Step {
    std::string what;
    std::function<int(SmbCalls&)> call;
    int expected;
};

TEST_F(ShareRoute, ContextsOfThisProcessAnswerAsTheWorkersDo) {
    // Only the pools of this test have workers.
    route.reset();
    const platform::posix::SmbCredentials credentials("", user, password);
    const std::string large = Pattern(3 << 20, 12);
    const FileState times = SourceTimes(1500000000);
    for (const bool workers : {true, false}) {
        SCOPED_TRACE(workers ? "workers" : "contexts of this process");
        for (const auto& entry : fs::directory_iterator(shareDir))
            fs::remove_all(entry.path());
        // A worker program that cannot be started leaves the calls to this process.
        platform::posix::SmbPool pool(url, credentials, Timeout,
                                      workers ? platform::posix::SmbHelperPath() : "/nicht/da/trelvani-smb");
        int error = 0;
        auto lease = pool.lease(error);
        ASSERT_TRUE(lease) << error;
        EXPECT_EQ(Workers().size(), workers ? 1u : 0u);

        SmbHandle handle = 0;
        SmbState state;
        std::string back;
        const SmbTime accessed{times.accessed.seconds, std::uint32_t(times.accessed.nanoseconds)};
        const SmbTime modified{times.modified.seconds, std::uint32_t(times.modified.nanoseconds)};
        const std::vector<Step> steps = {
            {"list the share", [&](SmbCalls& c) { return c.list(url); }, 0},
            {"list a folder that is not there", [&](SmbCalls& c) { return c.list(url + "/fehlt"); }, ENOENT},
            {"make a file",
             [&](SmbCalls& c) { return c.open(url + "/a", O_RDWR | O_CREAT | O_EXCL, 0600, handle); }, 0},
            {"make it again",
             [&](SmbCalls& c) {
                 SmbHandle again = 0;
                 return c.open(url + "/a", O_RDWR | O_CREAT | O_EXCL, 0600, again);
             },
             EEXIST},
            {"write", [&](SmbCalls& c) { return c.write(handle, "Inhalt", 6, 0); }, 0},
            {"write more than one message holds",
             [&](SmbCalls& c) { return c.write(handle, large.data(), large.size(), 6); }, 0},
            {"its size",
             [&](SmbCalls& c) {
                 const int e = c.fileState(handle, state);
                 return e ? e
                          : (state.size == std::int64_t(6 + large.size()) && S_ISREG(state.mode) ? 0 : -1);
             },
             0},
            {"read it back",
             [&](SmbCalls& c) {
                 std::vector<char> buffer(2 << 20);
                 for (std::size_t got = 1; got > 0;) {
                     if (const int e =
                             c.read(handle, buffer.data(), buffer.size(), std::int64_t(back.size()), got))
                         return e;
                     back.append(buffer.data(), got);
                 }
                 return back == "Inhalt" + large ? 0 : -1;
             },
             0},
            {"truncate",
             [&](SmbCalls& c) {
                 const int e = c.truncate(handle, 0);
                 return e ? e : (c.fileState(handle, state) ? -1 : int(state.size));
             },
             0},
            {"a handle that is not open", [&](SmbCalls& c) { return c.truncate(handle + 7, 0); }, EBADF},
            {"close", [&](SmbCalls& c) { return c.close(handle); }, 0},
            {"close again", [&](SmbCalls& c) { return c.close(handle); }, EBADF},
            {"set its time by name", [&](SmbCalls& c) { return c.setTimes(url + "/a", accessed, modified); },
             0},
            {"its time by name",
             [&](SmbCalls& c) {
                 const int e = c.state(url + "/a", state);
                 return e ? e
                          : (state.modified == SmbTime{modified.seconds, modified.nanoseconds / 1000 * 1000}
                                 ? 0
                                 : -1);
             },
             0},
            {"rename", [&](SmbCalls& c) { return c.rename(url + "/a", url + "/b"); }, 0},
            {"the old name", [&](SmbCalls& c) { return c.state(url + "/a", state); }, ENOENT},
            {"a name the server refuses",
             [&](SmbCalls& c) { return c.open(url + "/Frage%3F", O_RDWR | O_CREAT | O_EXCL, 0600, handle); },
             EINVAL},
            {"remove", [&](SmbCalls& c) { return c.remove(url + "/b"); }, 0},
            {"remove again", [&](SmbCalls& c) { return c.remove(url + "/b"); }, ENOENT},
        };
        for (const Step& step : steps)
            EXPECT_EQ(step.call(*lease), step.expected) << step.what;
        EXPECT_TRUE(Held(shareDir).empty());
    }
}

} // namespace
