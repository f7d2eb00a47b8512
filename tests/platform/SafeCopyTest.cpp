// What the safe copy promises on every system: the target is the whole new copy or the old one, a
// copy that stops leaves nothing behind, and nothing below the root is written through a link.
#include "platform/CallGate.h"
#include "platform/FileCopy.h"
#include "platform/FileStatus.h"

#include "tests/support/Files.h"
#include "tests/support/TempTree.h"
#include "tests/support/WriteTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace trelvani::platform {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempTree;
using test::Utf8;

// Names in the folder, so a leftover temporary file shows.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(Utf8(e.path().filename()));
    // directory_iterator gives entries in no fixed order, so the names are sorted; the tests
    // compare them with lists written in sorted order.
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes that differ from piece to piece, so a piece written twice or out of place shows.
std::string Pattern(std::size_t size) {
    std::string out(size, '\0');
    // The first term repeats every 256 bytes, the second shifts the run by one for each block of
    // 4096: byte 0 is 0, byte 1 is 7, and byte 4096 is 1 instead of 0. Two neighbouring blocks
    // therefore never look alike.
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    return out;
}

// The stream is a temporary, so it is flushed and closed before the function returns; whoever
// looks at the file next sees the longer size.
void Append(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

// A time with a fraction that a copy to whole seconds or microseconds would lose, which both systems
// keep (Windows counts 100 ns).
constexpr FileTime OddTime{1'600'000'123, 123'456'700};

// A path without a status gives a zero FileTime, which is not OddTime, so the comparison fails in
// the test instead of dereferencing nothing.
FileTime WriteTime(const fs::path& path) {
    const auto status = StatusOf(Utf8(path));
    return status ? status->lastWrite : FileTime{};
}

// Collects pieces until read() returns 0, the end of the copy. A negative count is an error: it
// fails the test with the reason and returns what came so far. The caller must have called
// startReadBack() first, as this function does not rewind.
std::string ReadBack(SafeCopy& copy) {
    std::string out;
    std::vector<char> buffer(70000); // not a multiple of any sector size
    for (;;) {
        const std::ptrdiff_t n = copy.read(buffer.data(), buffer.size());
        if (n <= 0) {
            EXPECT_EQ(n, 0) << copy.readError().message();
            return out;
        }
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

TEST(SafeCopy, KeepsContentAndTimeAndReadsBackWhatWasWritten) {
    TempTree tree;
    // More than one piece and a tail that fills no sector.
    const std::string content = Pattern(3 * 1024 * 1024 + 1234);
    const fs::path source = tree.file("source.bin", content);
    // Set after the content is written, because writing would move the time again, and before the
    // copy is made, which is to carry it over.
    ASSERT_TRUE(test::SetWriteTime(source, OddTime));
    const fs::path target = tree.file("target.bin", "old");

    std::int64_t moved = 0;
    CopyControl control;
    control.root = tree.rootText();
    // The callback gets the size of each step, not a running total, so the sum after one fill must
    // equal the size of the source, 3146962 bytes.
    control.moved = [&](std::int64_t n) { moved += n; };
    SafeCopy copy(Utf8(source), Utf8(target), control);
    ASSERT_FALSE(copy.error()) << copy.error().message();
    // Starts with the value that is not expected, so the check below also shows that fill() sets
    // it in either case.
    bool changed = true;
    ASSERT_FALSE(copy.fill(changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(moved, static_cast<std::int64_t>(content.size()));
    // Until the commit the target is the old one; a second read-back starts at the beginning again.
    for (int round = 0; round < 2; ++round) {
        ASSERT_FALSE(copy.startReadBack());
        EXPECT_TRUE(ReadBack(copy) == content) << "round " << round;
    }
    // Filling and reading back twice must not have touched the target; only commit() puts the new
    // content in its place.
    EXPECT_EQ(ReadFile(target), "old");
    ASSERT_FALSE(copy.commit());

    EXPECT_TRUE(ReadFile(target) == content);
    EXPECT_EQ(WriteTime(target), OddTime);
    // Only the two files of the test remain: the commit used up its temporary file.
    EXPECT_EQ(Names(tree.root()), (std::vector<std::string>{"source.bin", "target.bin"}));
}

// Copies that replace their targets, flushed together: nothing lands before each one's commit, which
// a cancel no longer stops; a copy that could not join is left to its own commit, and a closed gate
// keeps every old target.
TEST(SafeCopy, CopiesFlushedTogetherLandAtTheirCommitsWhichACancelNoLongerStops) {
    TempTree tree;
    for (const bool gateClosed : {false, true}) {
        SCOPED_TRACE(gateClosed ? "gate closed" : "gate open");
        const std::string round = gateClosed ? "2" : "1";
        std::vector<fs::path> sources, targets;
        for (int i = 0; i < 3; ++i) {
            sources.push_back(tree.file("s" + round + "/" + std::to_string(i), Pattern(1000 + i * 70000)));
            ASSERT_TRUE(test::SetWriteTime(sources.back(), OddTime));
            // The last one is new: it has nothing to lose and is not flushed.
            targets.push_back(i < 2 ? tree.file("t" + round + "/" + std::to_string(i), "old")
                                    : tree.path("t" + round + "/" + std::to_string(i)));
        }
        bool cancel = false;
        CallGate gate;
        std::vector<std::unique_ptr<SafeCopy>> copies;
        for (std::size_t i = 0; i < 3; ++i) {
            CopyControl control;
            control.root = tree.rootText();
            control.gate = &gate;
            control.cancelled = [&] { return cancel; };
            control.replaces = i < 2;
            copies.push_back(std::make_unique<SafeCopy>(Utf8(sources[i]), Utf8(targets[i]), control));
            bool changed = true;
            ASSERT_FALSE(copies.back()->fill(changed));
            EXPECT_EQ(copies.back()->canFlushTogether(), i < 2);
        }
        if (gateClosed)
            gate.close();
        FlushTogether({copies[0].get(), copies[1].get(), copies[2].get()});
        EXPECT_EQ(ReadFile(targets[0]), "old");
        EXPECT_EQ(ReadFile(targets[1]), "old");
        cancel = true;
        for (std::size_t i = 0; i < 3; ++i) {
            const std::error_code error = copies[i]->commit();
            if (i < 2 && !gateClosed) {
                EXPECT_FALSE(error) << i << ": " << error.message();
                EXPECT_TRUE(ReadFile(targets[i]) == ReadFile(sources[i])) << i;
                EXPECT_EQ(WriteTime(targets[i]), OddTime) << i;
            } else {
                EXPECT_EQ(error, std::errc::operation_canceled) << i;
                EXPECT_EQ(ReadFile(targets[i]), i < 2 ? "old" : "") << i;
            }
        }
        copies.clear();
        if (!gateClosed) {
            EXPECT_EQ(Names(tree.path("t" + round)), (std::vector<std::string>{"0", "1"}));
        }
    }
}

// The callback changes the source while fill() is at work. The first fill must report that, and a
// second fill of the same object must start from the beginning and take the longer source.
TEST(SafeCopy, ASourceThatChangesIsToldAndTheNextFillTakesItAnew) {
    TempTree tree;
    const std::string content = Pattern(3 * 1024 * 1024);
    const fs::path source = tree.file("source.bin", content);
    bool grow = true;
    CopyControl control;
    control.moved = [&](std::int64_t) {
        // exchange hands out true once and leaves false, so only the first piece triggers the
        // append. Without that the second fill would find a changing source too.
        if (std::exchange(grow, false))
            Append(source, "more");
    };
    SafeCopy copy(Utf8(source), Utf8(tree.path("target.bin")), control);
    bool changed = false;
    ASSERT_FALSE(copy.fill(changed));
    EXPECT_TRUE(changed);
    ASSERT_FALSE(copy.fill(changed));
    EXPECT_FALSE(changed);
    ASSERT_FALSE(copy.commit());
    // The text is there exactly once, 3145732 bytes in all: nothing of the first fill is kept in
    // front of or behind the second.
    EXPECT_TRUE(ReadFile(tree.path("target.bin")) == content + "more");
}

TEST(SafeCopy, ACancelInTheMiddleLeavesTheTargetAndNoTemporaryFile) {
    TempTree tree;
    const fs::path source = tree.file("source.bin", Pattern(8 * 1024 * 1024));
    const fs::path target = tree.file("target.bin", "old");
    std::int64_t moved = 0;
    {
        // The inner scope ends the life of the copy before the folder is looked at, so the checks
        // below see what its destructor leaves.
        CopyControl control;
        control.root = tree.rootText();
        control.moved = [&](std::int64_t n) { moved += n; };
        // False until the first bytes are reported, true from then on. The cancel thus falls after
        // the start and, with a source of 8 MiB, well before the end, which the two checks on
        // moved confirm.
        control.cancelled = [&] { return moved > 0; };
        SafeCopy copy(Utf8(source), Utf8(target), control);
        bool changed = false;
        EXPECT_EQ(copy.fill(changed), std::errc::operation_canceled);
    }
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, 8 * 1024 * 1024);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(Names(tree.root()), (std::vector<std::string>{"source.bin", "target.bin"}));
}

TEST(SafeCopy, AClosedGateWritesNothing) {
    TempTree tree;
    const fs::path source = tree.file("source.txt", "new");
    CallGate gate;
    // Closed before the copy is made, so the constructor already meets the closed gate; error()
    // tells it and no fill() is needed.
    gate.close();
    CopyControl control;
    control.gate = &gate;
    const SafeCopy copy(Utf8(source), Utf8(tree.path("target.txt")), control);
    EXPECT_EQ(copy.error(), std::errc::operation_canceled);
    // Neither the target nor a temporary file was created, so the refusal came before anything was
    // written.
    EXPECT_EQ(Names(tree.root()), std::vector<std::string>{"source.txt"});
}

TEST(SafeCopy, OnlyAPlainFileIsCopiedAndAFailureLeavesTheFolderAsItWas) {
    TempTree tree;
    const fs::path source = tree.file("a/x", "new");
    tree.folder("a/folder");
    tree.folder("b/x/inner"); // a folder where the file should go
    // Two cases fail because of the source and two because of the target. Where the kind of error
    // is given it must match; the other two only have to fail, as their error may differ between
    // systems.
    const struct {
        fs::path source;
        std::string target;
        std::errc kind; // {}: any failure
    } cases[] = {
        {tree.path("a/folder"), "b/y", std::errc::is_a_directory},
        {tree.path("a/missing"), "b/y", std::errc::no_such_file_or_directory},
        {source, "b/x", {}},
        {source, "nofolder/x", {}},
    };
    for (const auto& c : cases) {
        const std::error_code error = CopyFileReplacing(Utf8(c.source), Utf8(tree.path(c.target)));
        EXPECT_TRUE(error) << c.target;
        if (c.kind != std::errc{}) {
            EXPECT_EQ(error, c.kind) << Utf8(c.source) << ": " << error.message();
        }
    }
    // Folder b held only x before the loop. A y or a temporary name here would be left over from
    // one of the failed copies.
    EXPECT_EQ(Names(tree.path("b")), std::vector<std::string>{"x"});
    EXPECT_TRUE(fs::is_directory(tree.path("b/x/inner")));
}

TEST(SafeCopy, AReadOnlyTargetIsReplacedAndAnEmptySourceGivesAnEmptyCopy) {
    TempTree tree;
    const fs::path source = tree.file("a/x", "");
    const fs::path target = tree.file("b/x", "old content");
    // All three write bits go, so that nobody has write permission left; the copy has to replace
    // the file nevertheless.
    fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ASSERT_FALSE(CopyFileReplacing(Utf8(source), Utf8(target), {}, tree.rootText()));
    // ReadFile also gives an empty text for a file it cannot read, so the list of names below is
    // needed to show that the target exists.
    EXPECT_EQ(ReadFile(target), "");
    EXPECT_EQ(Names(tree.path("b")), std::vector<std::string>{"x"});
}

TEST(SafeCopy, ATargetTheRunDidNotLookForIsReplacedOnlyWhenTheRunSaysSo) {
    TempTree tree;
    const fs::path source = tree.file("source.txt", "new");
    const fs::path target = tree.file("target.txt", "came meanwhile");
    // The copy gets only a pointer to it, so it is declared first and outlives the copy.
    CopyMemo memo;
    CopyControl control;
    control.memo = &memo;
    // Together the two flags stand for a run that neither expects a target nor has checked for
    // one. The file found at the commit must then stop it with file_exists.
    control.replaces = false;
    control.lookedAt = false;
    SafeCopy copy(Utf8(source), Utf8(target), control);
    bool changed = true;
    ASSERT_FALSE(copy.fill(changed));
    EXPECT_EQ(copy.commit(), std::errc::file_exists);
    EXPECT_EQ(ReadFile(target), "came meanwhile");
    // A refused commit keeps the filled copy: after the permission a second commit() is enough,
    // without another fill().
    copy.replaceExisting();
    ASSERT_FALSE(copy.commit());
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(Names(tree.root()), (std::vector<std::string>{"source.txt", "target.txt"}));
}

TEST(SafeCopy, PathsLongerThanTheSystemsLimit) {
    TempTree tree;
    const fs::path source = tree.file("source.txt", "deep");
    // Beyond MAX_PATH's 260 characters on Windows (Wine's own paths end at 4096 bytes), beyond
    // PATH_MAX's 4096 bytes elsewhere.
#ifdef _WIN32
    constexpr int levels = 6;
#else
    // At 60 characters a level this makes 4200, past the 4096 bytes; the 6 levels on Windows make
    // 360, past 260 but far below Wine's end.
    constexpr int levels = 70;
#endif
    const std::string target = Utf8(tree.path(tree.deepFile("d", levels, 60, "old")));
    ASSERT_FALSE(CopyFileReplacing(Utf8(source), target, {}, tree.rootText()));
    // Keeps everything up to and including the last separator of either kind, so "d/e/old" would
    // become "d/e/report.txt", a new file beside the deep target.
    const std::string report = target.substr(0, target.find_last_of("/\\") + 1) + "report.txt";
    std::error_code error;
    ASSERT_TRUE(WriteFileReplacing(
        report, [](const ContentWriter& write) { return write("line\r\n"); }, error))
        << error.message();
    // Read back through the safe copy: the standard library may not reach so deep.
    const auto readThrough = [&](const std::string& path) {
        // Copies the deep file to a short path that ReadFile can open. The second call replaces
        // the out.txt of the first.
        SafeCopy copy(path, Utf8(tree.path("out.txt")), CopyControl{});
        bool changed = false;
        // EXPECT instead of ASSERT, because ASSERT returns without a value and this lambda returns
        // a string.
        EXPECT_FALSE(copy.fill(changed));
        EXPECT_FALSE(copy.commit());
        return ReadFile(tree.path("out.txt"));
    };
    EXPECT_EQ(readThrough(target), "deep");
    // The line end must come back as the same two bytes, so no step may translate it.
    EXPECT_EQ(readThrough(report), "line\r\n");
}

TEST(SafeCopy, NothingBelowTheRootIsWrittenThroughALink) {
    TempTree tree;
    tree.folder("root");
    tree.folder("elsewhere");
    const fs::path source = tree.file("source.txt", "new");
    std::error_code made;
    // Making links can be refused, on Windows for want of a privilege, so a failure skips the test
    // instead of failing it.
    fs::create_directory_symlink(tree.path("elsewhere"), tree.path("root/link"), made);
    if (made || !fs::is_symlink(tree.path("root/link")))
        GTEST_SKIP() << "no folder links here " << made.message();

    // The path lies below root by its text but leads into elsewhere through the link. With root as
    // the limit it is refused; with the link itself as the root the same path is allowed.
    const std::string target = Utf8(tree.path("root/link/target.txt"));
    EXPECT_EQ(CopyFileReplacing(Utf8(source), target, {}, Utf8(tree.path("root"))),
              std::errc::too_many_symbolic_link_levels);
    EXPECT_TRUE(Names(tree.path("elsewhere")).empty());
    // The root itself may be a link the user chose.
    EXPECT_FALSE(CopyFileReplacing(Utf8(source), target, {}, Utf8(tree.path("root/link"))));
    EXPECT_EQ(ReadFile(tree.path("elsewhere/target.txt")), "new");
}

// The folders reached for one copy stay open for the next: each copy still lands in the folder its
// path names, wherever the one before it went (deeper, higher, beside it, another root).
TEST(SafeCopy, CopiesOneAfterAnotherLandWhereTheirPathsName) {
    TempTree tree;
    for (const char* folder : {"root/a/b/c", "root/a/d", "root/e", "other/a/b"})
        tree.folder(folder);
    const fs::path source = tree.file("source.txt", "x");
    const std::string root = Utf8(tree.path("root"));
    const std::string other = Utf8(tree.path("other"));
    const struct {
        const char* target;
        const std::string& root;
    } copies[] = {{"root/a/b/c/1.txt", root}, {"root/a/b/2.txt", root},   {"root/a/d/3.txt", root},
                  {"other/a/b/4.txt", other}, {"root/a/b/c/5.txt", root}, {"root/6.txt", root},
                  {"root/e/7.txt", root},     {"root/a/8.txt", root},     {"other/a/9.txt", other}};
    for (const auto& copy : copies)
        EXPECT_FALSE(CopyFileReplacing(Utf8(source), Utf8(tree.path(copy.target)), {}, copy.root))
            << copy.target;
    for (const auto& copy : copies)
        EXPECT_EQ(ReadFile(tree.path(copy.target)), "x") << copy.target;
    EXPECT_EQ(Names(tree.path("root/a/b")), (std::vector<std::string>{"2.txt", "c"}));
    EXPECT_EQ(Names(tree.path("root/a")), (std::vector<std::string>{"8.txt", "b", "d"}));
}

// A folder swapped for a link between two copies: the second is not written through the link, neither
// into the folder kept open from the first copy's path nor into one beside it.
TEST(SafeCopy, AFolderSwappedForALinkBetweenCopiesLeadsNowhereElse) {
    TempTree tree;
    tree.folder("root/a/b");
    tree.folder("root/a/c");
    tree.folder("elsewhere");
    const fs::path source = tree.file("source.txt", "new");
    const std::string root = Utf8(tree.path("root"));
    ASSERT_FALSE(CopyFileReplacing(Utf8(source), Utf8(tree.path("root/a/b/1.txt")), {}, root));
    std::error_code made;
    fs::rename(tree.path("root/a/c"), tree.path("root/c-was-here"), made);
    ASSERT_FALSE(made) << made.message();
    fs::create_directory_symlink(tree.path("elsewhere"), tree.path("root/a/c"), made);
    if (made || !fs::is_symlink(tree.path("root/a/c")))
        GTEST_SKIP() << "no folder links here " << made.message();
    EXPECT_EQ(CopyFileReplacing(Utf8(source), Utf8(tree.path("root/a/c/2.txt")), {}, root),
              std::errc::too_many_symbolic_link_levels);
    // The folder of the first copy, now a link too.
    fs::rename(tree.path("root/a/b"), tree.path("root/b-was-here"), made);
    ASSERT_FALSE(made) << made.message();
    fs::create_directory_symlink(tree.path("elsewhere"), tree.path("root/a/b"), made);
    ASSERT_FALSE(made) << made.message();
    // Refused, or written into the folder where it went (still open from the first copy).
    if (!CopyFileReplacing(Utf8(source), Utf8(tree.path("root/a/b/3.txt")), {}, root)) {
        EXPECT_EQ(ReadFile(tree.path("root/b-was-here/3.txt")), "new");
    }
    EXPECT_TRUE(Names(tree.path("elsewhere")).empty());
    EXPECT_EQ(ReadFile(tree.path("root/b-was-here/1.txt")), "new");
}

TEST(SafeCopy, WriteFileReplacingChangesNothingWhenTheContentFails) {
    TempTree tree;
    const fs::path report = tree.file("report.txt", "old");
    const struct {
        bool produced;
        std::string expected;
    } cases[] = {{false, "old"}, {true, "first second"}};
    // The failing case must come first: it needs the old text still in place, which the second
    // case replaces.
    for (const auto& c : cases) {
        std::error_code error;
        const bool written = WriteFileReplacing(
            Utf8(report),
            [&](const ContentWriter& write) { return write("first ") && write("second") && c.produced; },
            error, nullptr, "ABC123");
        // In the failing case both pieces are already written when the producer returns false, so
        // this covers the late failure, where a partial file has to be thrown away.
        EXPECT_EQ(written, c.produced);
        EXPECT_EQ(ReadFile(report), c.expected);
        EXPECT_EQ(Names(tree.root()), std::vector<std::string>{"report.txt"});
    }
}

TEST(SafeCopy, RemoveStaleCopyTempsTakesOnlyEndedRunsFiles) {
    TempTree tree;
    for (const char* name :
         {".a.txt.trelvani-ENDED1", ".b.txt.trelvani-LIVE01", "c.txt.trelvani-ENDED1", "d.txt"})
        tree.file(name, "x");
    // Right name and ended tag, but a folder, so it stays.
    tree.folder(".e.trelvani-ENDED1");
    const int removed = RemoveStaleCopyTemps(tree.rootText(), tree.rootText(),
                                             [](const std::string& tag) { return tag == "ENDED1"; });
    // Only .a.txt goes. The others each miss one condition: .b.txt has a tag the callback does not
    // call ended, c.txt lacks the leading dot, d.txt has no tag, and .e is a folder.
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(Names(tree.root()), (std::vector<std::string>{".b.txt.trelvani-LIVE01", ".e.trelvani-ENDED1",
                                                            "c.txt.trelvani-ENDED1", "d.txt"}));
}

// A replaced target is kept where the run says, with its content and time, its folders made; a taken
// place fails the copy and leaves the target as it was.
TEST(SafeCopy, AReplacedTargetIsKeptWhereTheRunSays) {
    TempTree tree;
    const fs::path source = tree.file("a/x.txt", "new");
    const fs::path target = tree.path("b/x.txt");
    tree.file("v/taken/x.txt", "someone else's");
    const struct {
        const char* keepAt;
        bool lands;
    } cases[] = {{"v/2027-01-03 10.00.00/b/x.txt", true}, {"v/taken/x.txt", false}};
    for (const auto& c : cases) {
        tree.file("b/x.txt", "old");
        ASSERT_TRUE(test::SetWriteTime(target, OddTime));
        CopyMemo memo;
        CopyControl control;
        control.root = tree.rootText();
        control.memo = &memo;
        control.replaces = true;
        control.keepReplacedAt = Utf8(tree.path(c.keepAt));
        std::error_code committed;
        {
            SafeCopy copy(Utf8(source), Utf8(target), control);
            bool changed = true;
            ASSERT_FALSE(copy.fill(changed));
            committed = copy.commit();
        }
        if (c.lands) {
            EXPECT_FALSE(committed) << committed.message();
            EXPECT_EQ(ReadFile(target), "new");
            EXPECT_EQ(ReadFile(tree.path(c.keepAt)), "old");
            EXPECT_EQ(WriteTime(tree.path(c.keepAt)), OddTime);
        } else {
            EXPECT_EQ(committed, std::errc::file_exists);
            EXPECT_EQ(ReadFile(target), "old");
            EXPECT_EQ(ReadFile(tree.path(c.keepAt)), "someone else's");
        }
        EXPECT_EQ(Names(tree.path("b")), std::vector<std::string>{"x.txt"}) << c.keepAt;
    }
}

} // namespace
} // namespace trelvani::platform
