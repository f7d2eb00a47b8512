#include "tests/support/FuseMounts.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using trelvani::test::FatMount;
using trelvani::test::SlowMount;
using trelvani::test::SlowMountOptions;
using trelvani::test::TempTree;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One write call per chunk.
void WriteInCalls(const fs::path& file, const std::string& data, std::size_t chunk) {
    const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << file << ": " << std::strerror(errno);
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = write(fd, data.data() + done, std::min(chunk, data.size() - done));
        ASSERT_GT(n, 0) << std::strerror(errno);
        done += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(close(fd), 0) << std::strerror(errno);
}

bool IsMountPoint(const fs::path& folder) {
    struct stat self {
    }, parent{};
    return stat(folder.c_str(), &self) == 0 && stat(folder.parent_path().c_str(), &parent) == 0 &&
           self.st_dev != parent.st_dev;
}

// A system call on a thread of its own, so that a test can see it wait. A call that a test
// forgets to let go would keep the join waiting for ever, so letGo runs first when it ends.
class InBackground {
public:
    InBackground(std::function<int()> call, std::function<void()> letGo)
        : letGo_(std::move(letGo))
        , thread_([this, call = std::move(call)] {
            result_ = call();
            error_ = errno;
            done_ = true;
        }) {}
    ~InBackground() {
        letGo_();
        thread_.join();
    }

    bool doneWithin(Clock::duration limit) const {
        const auto end = Clock::now() + limit;
        while (!done_ && Clock::now() < end)
            std::this_thread::sleep_for(5ms);
        return done_;
    }
    // Valid once done.
    int result() const { return result_; }
    int error() const { return error_; }

private:
    std::function<void()> letGo_;
    std::atomic<bool> done_ = false;
    int result_ = 0;
    int error_ = 0;
    std::thread thread_;
};

} // namespace

TEST(FuseMountsTest, FatFoldsCaseRoundsTimesAndHasNoModes) {
    TempTree tree;
    FatMount fat(tree.path("fat"));
    if (!fat.ok())
        GTEST_SKIP() << fat.why();

    const auto file = fat.path() / "a.txt";
    std::ofstream(file) << "abc";
    struct stat st {};
    ASSERT_EQ(stat((fat.path() / "A.TXT").c_str(), &st), 0) << std::strerror(errno);
    EXPECT_EQ(st.st_size, 3);

    const timespec times[2] = {{1600000001, 123456789}, {1600000001, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << std::strerror(errno);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);

    const int fd = open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(fchmod(fd, 0600), -1);
    EXPECT_EQ(errno, ENOSYS);
    close(fd);
}

TEST(FuseMountsTest, SlowWritesArriveLateAndBlockedOpensHoldOnlyThemselves) {
    constexpr int writeDelayMs = 50;
    constexpr int openBlockMs = 400;
    TempTree tree;
    tree.file("backing/block-x", "x");
    SlowMount slow(tree.path("backing"), tree.path("slow"), writeDelayMs, openBlockMs);
    if (!slow.ok())
        GTEST_SKIP() << slow.why();

    std::string data(1 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 % 251);
    const int fd = open((slow.path() / "f").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const auto start = Clock::now();
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        ASSERT_GT(n, 0) << std::strerror(errno);
        done += static_cast<std::size_t>(n);
    }
    const auto took = Clock::now() - start;
    close(fd);
    // At most 128 KiB per write call: at least 8 delays.
    EXPECT_GE(took, 8 * std::chrono::milliseconds(writeDelayMs));
    EXPECT_EQ(ReadAll(tree.path("backing/f")), data);

    std::atomic<bool> opened = false;
    Clock::duration openTook{};
    std::thread opener([&] {
        const auto begin = Clock::now();
        const int blocked = open((slow.path() / "block-x").c_str(), O_RDONLY);
        openTook = Clock::now() - begin;
        opened = true;
        if (blocked >= 0)
            close(blocked);
    });
    std::this_thread::sleep_for(100ms);
    // An open always reaches the daemon; a stat might be answered from the kernel's cache.
    const int other = open((slow.path() / "f").c_str(), O_RDONLY);
    EXPECT_GE(other, 0) << std::strerror(errno);
    close(other);
    EXPECT_FALSE(opened) << "a blocked open must not hold up other calls";
    opener.join();
    EXPECT_GE(openTook, std::chrono::milliseconds(openBlockMs));
}

// Each write call to a file whose name contains "flip-" lands with its first byte inverted, and a
// fresh open reads back what landed; with a limit, the calls after it are written as given.
TEST(FuseMountsTest, FlipFilesAreSpoiledPerWriteCallUpToTheLimit) {
    constexpr std::size_t chunk = 4096;
    std::string data(2 * chunk, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 13 % 251);
    const auto spoiled = [&](std::initializer_list<std::size_t> calls) {
        std::string s = data;
        for (const std::size_t call : calls)
            s[call * chunk] = static_cast<char>(s[call * chunk] ^ 0xFF);
        return s;
    };
    struct Write {
        std::string name;
        std::string landed;
    };
    struct Case {
        int limit;
        std::vector<Write> writes; // in this order, two write calls each
    };
    const Case cases[] = {
        {0,
         {{"flip-a.bin", spoiled({0, 1})},
          {".flip-a.bin.trelvani-AB12cd", spoiled({0, 1})},
          {"flip.bin", data},           // no dash
          {"flip-dir/plain.bin", data}, // the name counts, not its folder
          {"flip-a.bin", spoiled({0, 1})}}},
        {3,
         {{"flip-a.bin", spoiled({0, 1})},
          {".flip-b.bin.trelvani-AB12cd", spoiled({0})},
          {"plain.bin", data}, // not counted
          {"flip-a.bin", data}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        TempTree tree;
        tree.folder("backing/flip-dir");
        SlowMount slow(tree.path("backing"), tree.path("slow"), {.flipWrites = true, .flipLimit = c.limit});
        if (!slow.ok())
            GTEST_SKIP() << slow.why();
        for (const auto& w : c.writes) {
            SCOPED_TRACE(w.name);
            WriteInCalls(slow.path() / w.name, data, chunk);
            EXPECT_EQ(ReadAll(tree.path("backing") / w.name), w.landed);
            EXPECT_EQ(ReadAll(slow.path() / w.name), w.landed);
        }
    }
}

// A medium that holds renames: a held call waits until its name is no longer listed (or the list
// is gone), while calls of other names go on.
TEST(FuseMountsTest, AHeldCallWaitsUntilReleasedWhileOthersGoOn) {
    TempTree tree;
    tree.file("backing/a/x", "x");
    tree.file("backing/b/f", "f");
    SlowMount slow(tree.path("backing"), tree.path("slow"), {.holdFile = tree.path("hold")});
    if (!slow.ok())
        GTEST_SKIP() << slow.why();
    const auto letGo = [&] { slow.release(); };
    const auto renaming = [&](const char* from, const char* to) {
        return
            [&, from, to] { return std::rename((slow.path() / from).c_str(), (slow.path() / to).c_str()); };
    };

    ASSERT_TRUE(slow.hold({"mkdir", "unlink"}));
    {
        InBackground unlisted(renaming("a/x", "a/y"), letGo);
        ASSERT_TRUE(unlisted.doneWithin(5s));
        EXPECT_EQ(unlisted.result(), 0) << std::strerror(unlisted.error());
    }

    ASSERT_TRUE(slow.hold({"rename", "mkdir"}));
    InBackground rename(renaming("a/y", "a/z"), letGo);
    EXPECT_FALSE(rename.doneWithin(300ms));
    EXPECT_TRUE(fs::exists(tree.path("backing/a/y")));
    EXPECT_FALSE(fs::exists(tree.path("backing/a/z")));
    {
        // In another folder: the kernel locks the renaming folder against its own lookups.
        InBackground other([&] { return ReadAll(slow.path() / "b/f") == "f" ? 0 : -1; }, letGo);
        EXPECT_TRUE(other.doneWithin(5s)) << "a held rename must not hold up other calls";
        EXPECT_EQ(other.result(), 0);
    }

    ASSERT_TRUE(slow.hold({"mkdir"}));
    ASSERT_TRUE(rename.doneWithin(5s));
    EXPECT_EQ(rename.result(), 0) << std::strerror(rename.error());
    EXPECT_TRUE(fs::exists(tree.path("backing/a/z")));

    InBackground mkdir([&] { return ::mkdir((slow.path() / "b/neu").c_str(), 0755); }, letGo);
    EXPECT_FALSE(mkdir.doneWithin(300ms));
    EXPECT_FALSE(fs::exists(tree.path("backing/b/neu")));
    ASSERT_TRUE(slow.release());
    ASSERT_TRUE(mkdir.doneWithin(5s));
    EXPECT_EQ(mkdir.result(), 0) << std::strerror(mkdir.error());
    EXPECT_FALSE(fs::exists(tree.path("hold")));
}

// Unmounting never waits for a hold: the held call fails with EIO, given up by the daemon itself
// (a killed daemon would leave ECONNABORTED), and the folder is a plain folder again.
TEST(FuseMountsTest, UnmountingGivesUpAHeldCall) {
    TempTree tree;
    tree.file("backing/a/x", "x");
    std::optional<SlowMount> slow(std::in_place, tree.path("backing"), tree.path("slow"),
                                  SlowMountOptions{.holdFile = tree.path("hold")});
    if (!slow->ok())
        GTEST_SKIP() << slow->why();
    ASSERT_TRUE(slow->hold({"rename"}));
    const fs::path from = slow->path() / "a/x", to = slow->path() / "a/y";
    InBackground rename([&] { return std::rename(from.c_str(), to.c_str()); },
                        [&] {
                            if (slow)
                                slow->release();
                        });
    EXPECT_FALSE(rename.doneWithin(200ms));

    slow.reset();
    ASSERT_TRUE(rename.doneWithin(5s));
    EXPECT_EQ(rename.result(), -1);
    EXPECT_EQ(rename.error(), EIO) << std::strerror(rename.error());
    EXPECT_FALSE(IsMountPoint(tree.path("slow")));
    EXPECT_TRUE(fs::exists(tree.path("backing/a/x")));
}

// The log names what the daemon did, in order, and only that: an fsync reaches it, a syncfs of the
// mount does not (FUSE sends nothing for it), and a refused rename is not there.
TEST(FuseMountsTest, TheCallLogNamesWhatReachedTheMediumAndRefusedRenamesFail) {
    TempTree tree;
    tree.folder("backing");
    SlowMount slow(tree.path("backing"), tree.path("slow"),
                   {.callLog = tree.path("calls.log"), .refuseRenamesTo = "nein-"});
    if (!slow.ok())
        GTEST_SKIP() << slow.why();
    const int fd = open((slow.path() / "a").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    ASSERT_EQ(syncfs(fd), 0) << std::strerror(errno);
    ASSERT_EQ(fsync(fd), 0) << std::strerror(errno);
    close(fd);
    ASSERT_EQ(std::rename((slow.path() / "a").c_str(), (slow.path() / "b").c_str()), 0);
    EXPECT_NE(std::rename((slow.path() / "b").c_str(), (slow.path() / "nein-b").c_str()), 0);
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(fs::exists(tree.path("backing/b")));
    ASSERT_EQ(unlink((slow.path() / "b").c_str()), 0);
    EXPECT_EQ(ReadAll(tree.path("calls.log")), "create\t/a\n"
                                               "write\t/a\n"
                                               "fsync\t/a\n"
                                               "rename\t/a\t/b\n"
                                               "unlink\t/b\n");
}
