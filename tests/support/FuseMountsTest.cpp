#include "tests/support/FuseMounts.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using trelvani::test::FatMount;
using trelvani::test::SlowMount;
using trelvani::test::TempTree;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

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
