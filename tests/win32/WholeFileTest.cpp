/*
 * Runs the whole-file functions and InputFile against real files, folders, links and a named pipe.
 * Each test works in its own scratch folder, so names can repeat between tests and leftovers can
 * be counted. The reading tests compare result codes and content for plain files and for things
 * that only look like files by path. The replacing tests look at content, attributes and links
 * afterwards, since a replacement can lose these while the new text is right.
 */
#include "platform/WholeFile.h"
#include "platform/InputFile.h"
#include "tests/win32/Scratch.h"

#include <gtest/gtest.h>

namespace trelvani::platform {
namespace {

using test::Names;
using test::Pattern;
using test::ReadBytes;
using test::ScratchFolder;
using test::WriteBytes;

// A pipe no one writes into: a read of it would wait for ever.
class IdlePipe {
public:
    // The process id keeps parallel runs apart, the counter keeps pipes within one run apart. The
    // pipe is outbound, so a client opens it for reading, as the code under test would.
    IdlePipe()
        : name_("\\\\.\\pipe\\trelvani-whole-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++count_))
        , server_(CreateNamedPipeW(win32::Wide(name_).c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE,
                                   PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr)) {}
    const std::string& name() const { return name_; }

private:
    static inline int count_ = 0;
    // Must stay declared before server_: members are initialised in this order, and server_ is
    // created from the name.
    std::string name_;
    win32::Handle server_;
};

// Ends both at the end of the file (0) and on an error (negative), so the caller has to look at
// in.error() to tell a full read from a broken one.
std::string ReadAll(InputFile& in) {
    std::string out;
    // One byte more than 4096, so that full reads drift away from 4096-byte boundaries: the second
    // starts at 4097, the third at 8194.
    char buffer[4097];
    for (std::ptrdiff_t n; (n = in.read(buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

TEST(Win32WholeFile, ReadsOnlyPlainFilesOfAllowedSize) {
    const ScratchFolder dir;
    WriteBytes(dir / "ten.txt", "0123456789");
    test::MakeFolder(dir / "folder");
    const IdlePipe pipe;
    const struct {
        std::string path;
        // The limit is exclusive: the 10 bytes of ten.txt pass with 11 and are too large with 10.
        std::size_t limit;
        ReadResult result;
    } cases[] = {
        {dir / "ten.txt", 11, ReadResult::Read},    {dir / "ten.txt", 10, ReadResult::TooLarge},
        {dir / "missing", 11, ReadResult::Missing}, {dir / "folder", 11, ReadResult::NotAFile},
        {pipe.name(), 11, ReadResult::NotAFile},
    };
    for (const auto& c : cases) {
        std::string content;
        std::error_code ec;
        EXPECT_EQ(ReadWholeFile(c.path, content, ec, c.limit), c.result) << c.path << " " << c.limit;
        // A refused file must also leave content empty, not partly filled.
        EXPECT_EQ(content, c.result == ReadResult::Read ? "0123456789" : "") << c.path;
    }
    EXPECT_TRUE(FileExists(dir / "ten.txt"));
    EXPECT_FALSE(FileExists(dir / "folder"));
    EXPECT_FALSE(FileExists(dir / "missing"));
}

TEST(Win32WholeFile, ReplaceKeepsTheOldFilesAttributesAndRefusesAReadOnlyOne) {
    const ScratchFolder dir;
    WriteBytes(dir / "hidden.ini", "old");
    test::SetAttributes(dir / "hidden.ini", FILE_ATTRIBUTE_HIDDEN);
    WriteBytes(dir / "locked.ini", "old");
    test::SetAttributes(dir / "locked.ini", FILE_ATTRIBUTE_READONLY);

    std::error_code ec;
    EXPECT_TRUE(ReplaceFileContent(dir / "hidden.ini", "new", ec)) << ec.message();
    EXPECT_EQ(ReadBytes(dir / "hidden.ini"), "new");
    EXPECT_TRUE(test::Attributes(dir / "hidden.ini") & FILE_ATTRIBUTE_HIDDEN);

    EXPECT_FALSE(ReplaceFileContent(dir / "locked.ini", "new", ec));
    // Compares the system's error with a portable kind, so the test does not depend on the exact
    // Windows code.
    EXPECT_EQ(ec, std::errc::permission_denied);
    EXPECT_EQ(ReadBytes(dir / "locked.ini"), "old");

    EXPECT_TRUE(ReplaceFileContent(dir / "fresh.ini", "made", ec, NewFileAccess::Private)) << ec.message();
    EXPECT_EQ(ReadBytes(dir / "fresh.ini"), "made");
    // The three are hidden.ini, locked.ini and fresh.ini; a leftover from the refused replacement
    // would be a fourth.
    EXPECT_EQ(Names(dir.path()).size(), 3u)
        << "no temporary file stays: " << ::testing::PrintToString(Names(dir.path()));
}

TEST(Win32WholeFile, AFileReachedThroughALinkIsReplacedAtItsTarget) {
    const ScratchFolder dir;
    WriteBytes(dir / "real.ini", "old");
    if (!test::MakeLink(dir / "link.ini", dir / "real.ini", false))
        GTEST_SKIP() << "no file links here";
    std::error_code ec;
    ASSERT_TRUE(ReplaceFileContent(dir / "link.ini", "new", ec)) << ec.message();
    // This is the check that matters: had the link itself been replaced by a plain file, link.ini
    // would read "new" while real.ini still held "old".
    EXPECT_EQ(ReadBytes(dir / "real.ini"), "new");
    EXPECT_EQ(ReadBytes(dir / "link.ini"), "new") << "the link is still a link to it";
}

TEST(Win32InputFile, ReadsTheSameFromTheMediumAsFromTheCache) {
    const ScratchFolder dir;
    // 1,052,679 bytes, a multiple of neither 512 nor 4096, so the last piece is a partial one for
    // both sources.
    const std::string content = Pattern(1024 * 1024 + 4096 + 7);
    WriteBytes(dir / "data.bin", content);
    for (const auto source : {InputFile::Source::Cache, InputFile::Source::Medium}) {
        InputFile in(dir / "data.bin", source, dir.path());
        ASSERT_TRUE(in.isOpen()) << in.error().message();
        // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of text twice.
        EXPECT_TRUE(ReadAll(in) == content);
        EXPECT_FALSE(in.error());
    }
}

TEST(Win32InputFile, RefusesWhatIsNoPlainFile) {
    const ScratchFolder dir;
    test::MakeFolder(dir / "folder");
    const IdlePipe pipe;
    const struct {
        std::string path;
        std::errc kind;
    } cases[] = {{dir / "folder", std::errc::is_a_directory},
                 {pipe.name(), std::errc::invalid_argument},
                 {dir / "missing", std::errc::no_such_file_or_directory}};
    for (const auto& c : cases) {
        // A refusal is no exception: the object exists, is not open and carries the reason in
        // error(). For the pipe it must also come at once, without waiting for data.
        const InputFile in(c.path);
        EXPECT_FALSE(in.isOpen()) << c.path;
        EXPECT_EQ(in.error(), c.kind) << c.path << ": " << in.error().message();
    }
}

} // namespace
} // namespace trelvani::platform
