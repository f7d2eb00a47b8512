// The safe copy's Windows cases; what it promises everywhere is tested in tests/platform/SafeCopyTest.cpp.
#include "platform/FileCopy.h"
#include "tests/win32/Scratch.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trelvani::platform {
namespace {

using test::Attributes;
using test::Names;
using test::ReadBytes;
using test::ScratchFolder;
using test::SetAttributes;
using test::WriteBytes;

TEST(Win32FileCopy, APipeIsNotCopied) {
    const ScratchFolder dir;
    // A pipe with no one writing into it: a read would wait for ever.
    const std::string pipe = "\\\\.\\pipe\\trelvani-copy-" + std::to_string(GetCurrentProcessId());
    // Outbound means the server end writes, so a client may open the pipe for reading and only the
    // data is missing. The handle must stay open until the copy has been tried, or the name would
    // be gone.
    const win32::Handle server(CreateNamedPipeW(win32::Wide(pipe).c_str(), PIPE_ACCESS_OUTBOUND,
                                                PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr));
    ASSERT_TRUE(server);
    const SafeCopy copy(pipe, dir / "target", CopyControl{});
    EXPECT_EQ(copy.error(), std::errc::invalid_argument) << copy.error().message();
    EXPECT_TRUE(Names(dir.path()).empty()) << "no temporary file was made";
}

TEST(Win32FileCopy, AReadOnlyTargetIsReplacedAndTheCopyTakesTheSourcesVisibleAttributes) {
    const ScratchFolder dir;
    WriteBytes(dir / "source.txt", "new");
    SetAttributes(dir / "source.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    WriteBytes(dir / "target.txt", "old");
    SetAttributes(dir / "target.txt", FILE_ATTRIBUTE_READONLY);

    // The probe only tells whether the source has attributes to clear; the copy under test is the
    // next call, with its own target.
    const SafeCopy probe(dir / "source.txt", dir / "other.txt", CopyControl{});
    EXPECT_TRUE(probe.sourceHasAttributesToClear());
    // An error code that is false means success.
    ASSERT_FALSE(CopyFileReplacing(dir / "source.txt", dir / "target.txt", {}, dir.path()));

    EXPECT_EQ(ReadBytes(dir / "target.txt"), "new");
    const DWORD attributes = Attributes(dir / "target.txt");
    // The old target was read-only but not hidden, so this attribute can only come from the
    // source. Read-only was on both files and must be on neither side of the result.
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_READONLY);
}

TEST(Win32FileCopy, NothingBelowTheRootIsWrittenThroughALink) {
    const ScratchFolder dir;
    test::MakeFolder(dir / "root");
    test::MakeFolder(dir / "elsewhere");
    WriteBytes(dir / "source.txt", "new");
    if (!test::MakeLink(dir / "root\\link", dir / "elsewhere", true))
        GTEST_SKIP() << "no folder links here";

    const std::string root = dir / "root";
    // The root ends at "root", so "link" lies below it and the copy is refused. The second call
    // passes "root\link" as the root for the same target; nothing below that is a link, and the
    // file arrives in "elsewhere".
    EXPECT_EQ(CopyFileReplacing(dir / "source.txt", dir / "root\\link\\target.txt", {}, root),
              std::errc::too_many_symbolic_link_levels);
    EXPECT_TRUE(Names(dir / "elsewhere\\").empty());
    // The root itself may be a link the user chose.
    EXPECT_FALSE(
        CopyFileReplacing(dir / "source.txt", dir / "root\\link\\target.txt", {}, dir / "root\\link"));
    EXPECT_EQ(ReadBytes(dir / "elsewhere\\target.txt"), "new");
}

} // namespace
} // namespace trelvani::platform
