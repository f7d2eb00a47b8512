#include "platform/FileCopy.h"
#include "tests/win32/Scratch.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trelvani::platform {
namespace {

using test::Attributes;
using test::Names;
using test::Pattern;
using test::ReadBytes;
using test::ScratchFolder;
using test::SetAttributes;
using test::WriteBytes;

// 100 ns units since 1601, with a last digit a copy to whole microseconds would lose.
constexpr std::uint64_t OddTime = 133000000001234567ull;

void SetWriteTime(const std::string& path, std::uint64_t time) {
    win32::Handle h(CreateFileW(win32::ApiPath(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h);
    const FILETIME t{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    ASSERT_TRUE(SetFileTime(h.get(), nullptr, nullptr, &t));
}

std::uint64_t WriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(win32::ApiPath(path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

std::string ReadBack(SafeCopy& copy) {
    std::string out;
    char buffer[70000]; // not a multiple of any sector size
    for (;;) {
        const std::ptrdiff_t n = copy.read(buffer, sizeof buffer);
        if (n <= 0) {
            EXPECT_EQ(n, 0) << copy.readError().message();
            return out;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

TEST(Win32FileCopy, KeepsContentAndTimeToTheTickAndReadsBackWhatWasWritten) {
    const ScratchFolder dir;
    // More than one piece and a tail that fills no sector.
    const std::string content = Pattern(3 * 1024 * 1024 + 1234);
    WriteBytes(dir / "source.bin", content);
    SetWriteTime(dir / "source.bin", OddTime);
    WriteBytes(dir / "target.bin", "old");

    std::int64_t moved = 0;
    CopyControl control;
    control.root = dir.path();
    control.moved = [&](std::int64_t n) { moved += n; };
    SafeCopy copy(dir / "source.bin", dir / "target.bin", control);
    ASSERT_FALSE(copy.error()) << copy.error().message();
    bool changed = true;
    ASSERT_FALSE(copy.fill(changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(moved, static_cast<std::int64_t>(content.size()));
    // Until the commit the target is the old one; a second read-back starts at the beginning again.
    for (int round = 0; round < 2; ++round) {
        ASSERT_FALSE(copy.startReadBack());
        EXPECT_TRUE(ReadBack(copy) == content) << "round " << round;
    }
    EXPECT_EQ(ReadBytes(dir / "target.bin"), "old");
    ASSERT_FALSE(copy.commit());

    EXPECT_TRUE(ReadBytes(dir / "target.bin") == content);
    EXPECT_EQ(WriteTime(dir / "target.bin"), OddTime);
    EXPECT_EQ(Names(dir.path()).size(), 2u) << "no temporary file stays";
}

TEST(Win32FileCopy, ACancelInTheMiddleLeavesTheTargetAndNoTemporaryFile) {
    const ScratchFolder dir;
    WriteBytes(dir / "source.bin", Pattern(8 * 1024 * 1024));
    WriteBytes(dir / "target.bin", "old");
    std::int64_t moved = 0;
    {
        CopyControl control;
        control.root = dir.path();
        control.moved = [&](std::int64_t n) { moved += n; };
        control.cancelled = [&] { return moved > 0; };
        SafeCopy copy(dir / "source.bin", dir / "target.bin", control);
        bool changed = false;
        EXPECT_EQ(copy.fill(changed), std::errc::operation_canceled);
    }
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, 8 * 1024 * 1024);
    EXPECT_EQ(ReadBytes(dir / "target.bin"), "old");
    EXPECT_EQ(Names(dir.path()).size(), 2u);
}

TEST(Win32FileCopy, AClosedGateWritesNothing) {
    const ScratchFolder dir;
    WriteBytes(dir / "source.txt", "new");
    CallGate gate;
    gate.close();
    CopyControl control;
    control.gate = &gate;
    const SafeCopy copy(dir / "source.txt", dir / "target.txt", control);
    EXPECT_EQ(copy.error(), std::errc::operation_canceled);
    EXPECT_EQ(Names(dir.path()).size(), 1u);
}

TEST(Win32FileCopy, OnlyAPlainFileIsCopied) {
    const ScratchFolder dir;
    test::MakeFolder(dir / "folder");
    // A pipe with no one writing into it: a read would wait for ever.
    const std::string pipe = "\\\\.\\pipe\\trelvani-copy-" + std::to_string(GetCurrentProcessId());
    const win32::Handle server(CreateNamedPipeW(win32::Wide(pipe).c_str(), PIPE_ACCESS_OUTBOUND,
                                                PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr));
    ASSERT_TRUE(server);
    const struct {
        std::string source;
        std::errc kind;
    } cases[] = {
        {dir / "folder", std::errc::is_a_directory},
        {pipe, std::errc::invalid_argument},
        {dir / "missing", std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        const SafeCopy copy(c.source, dir / "target", CopyControl{});
        EXPECT_EQ(copy.error(), c.kind) << c.source << ": " << copy.error().message();
    }
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"folder"}) << "no temporary file was made";
}

TEST(Win32FileCopy, AReadOnlyTargetIsReplacedAndTheCopyTakesTheSourcesVisibleAttributes) {
    const ScratchFolder dir;
    WriteBytes(dir / "source.txt", "new");
    SetAttributes(dir / "source.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    WriteBytes(dir / "target.txt", "old");
    SetAttributes(dir / "target.txt", FILE_ATTRIBUTE_READONLY);

    const SafeCopy probe(dir / "source.txt", dir / "other.txt", CopyControl{});
    EXPECT_TRUE(probe.sourceHasAttributesToClear());
    ASSERT_FALSE(CopyFileReplacing(dir / "source.txt", dir / "target.txt", {}, dir.path()));

    EXPECT_EQ(ReadBytes(dir / "target.txt"), "new");
    const DWORD attributes = Attributes(dir / "target.txt");
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_READONLY);
}

TEST(Win32FileCopy, PathsLongerThanMaxPath) {
    const ScratchFolder dir;
    std::string folder = dir.path();
    while (folder.size() < MAX_PATH + 40) {
        folder += std::string(50, 'd') + "\\";
        test::MakeFolder(folder);
    }
    WriteBytes(dir / "source.txt", "deep");
    ASSERT_FALSE(CopyFileReplacing(dir / "source.txt", folder + "target.txt", {}, dir.path()));
    EXPECT_EQ(ReadBytes(folder + "target.txt"), "deep");

    std::error_code error;
    ASSERT_TRUE(WriteFileReplacing(
        folder + "report.txt", [](const ContentWriter& write) { return write("line\r\n"); }, error));
    EXPECT_EQ(ReadBytes(folder + "report.txt"), "line\r\n");
}

TEST(Win32FileCopy, NothingBelowTheRootIsWrittenThroughALink) {
    const ScratchFolder dir;
    test::MakeFolder(dir / "root");
    test::MakeFolder(dir / "elsewhere");
    WriteBytes(dir / "source.txt", "new");
    if (!test::MakeLink(dir / "root\\link", dir / "elsewhere", true))
        GTEST_SKIP() << "no folder links here";

    const std::string root = dir / "root";
    EXPECT_EQ(CopyFileReplacing(dir / "source.txt", dir / "root\\link\\target.txt", {}, root),
              std::errc::too_many_symbolic_link_levels);
    EXPECT_TRUE(Names(dir / "elsewhere\\").empty());
    // The root itself may be a link the user chose.
    EXPECT_FALSE(
        CopyFileReplacing(dir / "source.txt", dir / "root\\link\\target.txt", {}, dir / "root\\link"));
    EXPECT_EQ(ReadBytes(dir / "elsewhere\\target.txt"), "new");
}

TEST(Win32FileCopy, WriteFileReplacingChangesNothingWhenTheContentFails) {
    const ScratchFolder dir;
    WriteBytes(dir / "report.txt", "old");
    const struct {
        bool produced;
        std::string expected;
    } cases[] = {{false, "old"}, {true, "first second"}};
    for (const auto& c : cases) {
        std::error_code error;
        const bool written = WriteFileReplacing(
            dir / "report.txt",
            [&](const ContentWriter& write) { return write("first ") && write("second") && c.produced; },
            error, nullptr, "ABC123");
        EXPECT_EQ(written, c.produced);
        EXPECT_EQ(ReadBytes(dir / "report.txt"), c.expected);
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"report.txt"});
    }
}

TEST(Win32FileCopy, RemoveStaleCopyTempsTakesOnlyEndedRunsFiles) {
    const ScratchFolder dir;
    for (const char* name :
         {".a.txt.trelvani-ENDED1", ".b.txt.trelvani-LIVE01", "c.txt.trelvani-ENDED1", "d.txt"})
        WriteBytes(dir / name, "x");
    test::MakeFolder(dir / ".e.trelvani-ENDED1");
    const int removed =
        RemoveStaleCopyTemps(dir.path(), dir.path(), [](const std::string& tag) { return tag == "ENDED1"; });
    EXPECT_EQ(removed, 1);
    auto names = Names(dir.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".b.txt.trelvani-LIVE01", ".e.trelvani-ENDED1",
                                               "c.txt.trelvani-ENDED1", "d.txt"}));
}

} // namespace
} // namespace trelvani::platform
