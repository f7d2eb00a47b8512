// The run records' Windows cases; what they promise everywhere is tested in
// tests/platform/RunRecordsTest.cpp.
#include "platform/RunRecords.h"
#include "tests/win32/Scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

// A second process holds a run's records: this same program started with "--hold FOLDER DEST". It
// takes the lock of DEST and makes a mark, tells the tag and whether the lock was taken on a line,
// then waits until it is killed.

namespace trelvani::platform {
namespace {

using test::ScratchFolder;

// The length returned by Windows is used to cut the path, and the buffer is four times MAX_PATH to
// leave room for a deep build folder.
std::string Self() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return win32::Utf8(std::wstring_view(path, n));
}

// Another process that holds a mark and a destination's lock until it is killed.
class Holder {
public:
    // Starts this program again with its standard output going into a pipe. If the pipe or the
    // process cannot be made, the object stays without a process and started() is false. The
    // arguments are wrapped in quotes as they are, so neither may end in a backslash, which would
    // escape the closing quote.
    Holder(const std::string& folder, const std::string& destination) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
            return;
        out_.reset(readEnd);
        // Owns the parent's copy of the write end and closes it when the constructor returns.
        // While that copy were open, line() would wait forever on a child that died without
        // writing.
        const win32::Handle childEnd(writeEnd);
        // The security attributes made both ends inheritable, but the child needs just the write
        // end.
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdOutput = writeEnd;
        start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        std::string line = "\"";
        line.append(Self())
            .append("\" --hold \"")
            .append(folder)
            .append("\" \"")
            .append(destination)
            .append("\"");
        // CreateProcessW may write into its command line, so it needs a buffer of its own that can
        // be changed.
        std::wstring command = win32::Wide(line);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                            &info))
            return;
        process_.reset(info.hProcess);
        CloseHandle(info.hThread);
    }
    ~Holder() { kill(); }
    // The child's line: "TAG taken|busy|failed".
    std::string line() {
        std::string text;
        char c = 0;
        DWORD n = 0;
        while (ReadFile(out_.get(), &c, 1, &n, nullptr) && n == 1 && c != '\n')
            if (c != '\r')
                text += c;
        return text;
    }
    // The wait matters: termination is only begun by TerminateProcess, and the child's locks may
    // be held until the process is really gone. Calling it again does nothing, so the destructor
    // may follow an explicit kill.
    void kill() {
        if (!process_)
            return;
        TerminateProcess(process_.get(), 9);
        WaitForSingleObject(process_.get(), INFINITE);
        process_.reset();
    }
    bool started() const { return static_cast<bool>(process_); }

private:
    win32::Handle process_;
    win32::Handle out_;
};

// The child's side of Holder. The line is flushed because output to a pipe is buffered and the
// parent waits for it. The endless sleep keeps lock and mark alive, and since the process is
// killed there, their destructors do not run, as in a run that crashes.
int Hold(const std::string& folder, const std::string& destination) {
    DestinationLock lock;
    const auto outcome = lock.take(folder, destination);
    const RunMark mark(folder);
    std::printf("%s %s\n", mark.tag().c_str(),
                outcome == DestinationLock::Outcome::Taken  ? "taken"
                : outcome == DestinationLock::Outcome::Busy ? "busy"
                                                            : "failed");
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}

TEST(Win32RunRecords, OneRunPerDestinationWhateverTheLetterCase) {
    const ScratchFolder dir;
    const std::string records = dir / "records";
    DestinationLock first;
    ASSERT_EQ(first.take(records, "E:\\Sicherung\\Fotos"), DestinationLock::Outcome::Taken);
    const struct {
        std::string destination;
        DestinationLock::Outcome outcome;
    } cases[] = {
        {"E:\\Sicherung\\Fotos", DestinationLock::Outcome::Busy},
        {"e:\\SICHERUNG\\fotos", DestinationLock::Outcome::Busy},
        {"e:\\sicherung\\fötos", DestinationLock::Outcome::Taken},
        {"E:\\Sicherung\\Filme", DestinationLock::Outcome::Taken},
    };
    for (const auto& c : cases) {
        // A new lock for each case, destroyed at the end of the round, so one that was taken does
        // not stand in the way of the next.
        DestinationLock second;
        EXPECT_EQ(second.take(records, c.destination), c.outcome) << c.destination;
    }
    first.release();
    DestinationLock third;
    EXPECT_EQ(third.take(records, "E:\\Sicherung\\Fotos"), DestinationLock::Outcome::Taken);
    // A released lock object cannot be used again, even though the destination is open to others.
    // The result is Failed, not Busy, which would point to another run.
    EXPECT_EQ(first.take(records, "E:\\Sicherung\\Fotos"), DestinationLock::Outcome::Failed)
        << "released for good";
}

TEST(Win32RunRecords, AnotherProcessesRunIsLiveUntilItIsKilled) {
    const ScratchFolder dir;
    const std::string records = dir / "records";
    const std::string destination = "E:\\Sicherung";
    Holder holder(records, destination);
    ASSERT_TRUE(holder.started());
    const std::string line = holder.line();
    // The six characters of the tag, one space and the five of "taken" make 12. "busy" or "failed"
    // would give another length, so this stops the test before the line is cut up.
    ASSERT_EQ(line.size(), 6u + 1 + 5) << line;
    EXPECT_EQ(line.substr(7), "taken");
    const std::string tag = line.substr(0, 6);

    EXPECT_EQ(StateOfMark(records, tag), MarkState::Live);
    DestinationLock mine;
    EXPECT_EQ(mine.take(records, destination), DestinationLock::Outcome::Busy);

    holder.kill();
    EXPECT_EQ(StateOfMark(records, tag), MarkState::Ended) << "a killed run's mark stays, no longer held";
    // The same object that was told Busy can take the lock now: a refused attempt, unlike a
    // release, does not use it up.
    EXPECT_EQ(mine.take(records, destination), DestinationLock::Outcome::Taken);
}

} // namespace
} // namespace trelvani::platform

// The hold mode must branch off before GoogleTest starts, or the child would run the tests and
// start children of its own. The count of 4 is the program name, "--hold", the folder and the
// destination.
int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--hold")
        return trelvani::platform::Hold(argv[2], argv[3]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
