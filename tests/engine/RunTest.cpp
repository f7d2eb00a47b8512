// Whole runs on real trees: every file of the source is copied, found unchanged, or named in the
// report with the reason.
#include "engine/Run.h"
#include "platform/FileStatus.h"
#include "platform/Paths.h"
#include "platform/RunRecords.h"

#include "tests/support/Files.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace trelvani;
using namespace trelvani::test;
namespace fs = std::filesystem;

namespace {

constexpr char Sep = platform::PathSeparator;

// Each test gets its own tree and engine. run() puts a new engine into the same member, so
// hasLine() and report() read the lines of the last run and nothing older.
class RunTest : public ::testing::Test {
protected:
    // Run records go into the tree, where the tests also put marks of their own for the run to
    // find.
    void SetUp() override { engine->RecordFolder = records(); }
    std::string records() const { return Utf8(tree.path("runs")); }
    std::string src() const { return Utf8(tree.path("Quelle")); }
    std::string dst() const { return Utf8(tree.path("Ziel")); }
    // Where dest mirrors a source file given relative to the tree: its whole path without the drive.
    std::string mirrored(const std::string& dest, const std::string& relative) const {
        const std::string source = Utf8(tree.path(relative));
        // The drive part is measured by the engine's own drive model, and Sep joins the rest to
        // dest. Ziel therefore holds the tree's whole path again, not just what lies below Quelle.
        return dest + Sep + source.substr(engine->Drives->DrivePartLength(source));
    }
    std::string destOf(const std::string& relative) const { return mirrored(dst(), relative); }
    // A path in the tree as TempTree takes it.
    std::string inTree(const fs::path& p) const {
        // The generic form has forward slashes on each platform. The bytes are then copied one by
        // one, because a u8string does not convert to a std::string.
        const std::u8string relative = fs::relative(p, tree.root()).generic_u8string();
        return std::string(relative.begin(), relative.end());
    }
    // An empty source or dest stands for Quelle or Ziel. The mode is the raw overwrite byte, cast
    // without a check.
    engine::RunResult run(bool testOnly = false, std::uint8_t mode = 0, std::string source = {},
                          std::string dest = {}) {
        engine::RunRequest request;
        request.source = source.empty() ? src() : source;
        request.destination = dest.empty() ? dst() : dest;
        request.filter = "*.*";
        request.overwrite = static_cast<engine::OverwritePolicy>(mode);
        request.testOnly = testOnly;
        // The old engine has to go before the new run starts, since the report and the run's mark
        // belong to the engine object.
        engine = engine::NextRun(*engine);
        return engine::Run(engine, request, {});
    }
    bool hasLine(const std::string& line) const {
        // The lines are held in a local so that begin and end come from the same container. A line
        // must match as a whole, not in part.
        const auto lines = engine->Report.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::string report() const {
        std::string out;
        for (const auto& line : engine->Report.lines())
            out += line + "\n";
        return out;
    }

    // The tree is declared before the engine and so destroyed after it: the engine can still reach
    // its record folder while it is taken down.
    TempTree tree;
    std::shared_ptr<engine::BackupRoutinen> engine = std::make_shared<engine::BackupRoutinen>();
};

} // namespace

TEST_F(RunTest, ADestinationInsideTheSourceIsLeftOut) {
    tree.file("Quelle/a.txt", "a");
    tree.folder("Quelle/Sicherung");
    const std::string dest = src() + Sep + "Sicherung";
    engine::RunResult r = run(false, 0, src(), dest);
    EXPECT_EQ(r.copied, 1);
    // Folders are reported with a separator at the end of both paths, files without one.
    EXPECT_TRUE(hasLine("Übersprungen: " + src() + Sep + "Sicherung" + Sep + " -> " +
                        mirrored(dest, "Quelle/Sicherung") + Sep +
                        ": übersprungen, Zielordner liegt im Quellordner"))
        << report();
    // The second run finds the first one's copy unchanged and nests nothing.
    r = run(false, 0, src(), dest);
    EXPECT_EQ(r.copied, 0) << report();
    // Had the walk entered Sicherung, the copy of a.txt made by the first run would count as a
    // second file and the total would be 2.
    EXPECT_EQ(r.total, 1);
    EXPECT_FALSE(fs::exists(FromUtf8(mirrored(dest, "Quelle/Sicherung"))));

    // The destination the same as the source: its copy of the source is left out likewise.
    fs::remove_all(dest);
    // The copy now lands below Quelle itself, in folders named after the tree's path. The first
    // run creates it, and only the second can show that it is not collected.
    r = run(false, 0, src(), src());
    EXPECT_EQ(r.total, 1) << report();
    r = run(false, 0, src(), src());
    EXPECT_EQ(r.total, 1) << report();
    EXPECT_EQ(r.copied, 0);
}

// Names of the temporary form are the user's unless a run of ours made them: only an ended run's
// leftovers are removed, and the user's own are copied like any other file.
TEST_F(RunTest, OnlyLeftoversOfEndedRunsAreRemovedOrLeftOut) {
    std::string ended;
    {
        // The inner scope ends this mark's object while keep() leaves its file behind. The mark
        // named live stays in scope through the run, so its tag counts as running.
        platform::RunMark killed(records());
        killed.keep(); // as a killed run leaves its mark
        ended = killed.tag();
    }
    platform::RunMark live(records());
    tree.file("Quelle/x.txt", "neu");
    tree.file("Quelle/.notiz.txt.trelvani-ZZZZZZ", "eine Datei des Benutzers");
    tree.file("Quelle/.y.txt.trelvani-" + ended, "halb");
    tree.file("Quelle/.z.txt.trelvani-" + live.tag(), "wird geschrieben");
    const fs::path dest = FromUtf8(destOf("Quelle/x.txt"));
    // An older x.txt makes the run write into this folder, where the three temporary names are
    // placed next. Mode 1 in the call below lets it be overwritten.
    tree.file(inTree(dest), "alt");
    const fs::path stale = dest.parent_path() / (".x.txt.trelvani-" + ended);
    const fs::path writing = dest.parent_path() / (".x.txt.trelvani-" + live.tag());
    // No mark carries this tag, so nothing shows that a run made the file.
    const fs::path users = dest.parent_path() / ".x.txt.trelvani-AbC123";
    for (const auto& p : {stale, writing, users})
        tree.file(inTree(p), "halb");

    const engine::RunResult r = run(false, 1);
    // Of the four source files x.txt and .notiz count. The .y and .z files carry tags of known
    // runs and are skipped, which keeps them out of the total.
    EXPECT_EQ(r.total, 2) << report();
    EXPECT_EQ(r.copied, 2);
    EXPECT_EQ(r.skipped, 2);
    EXPECT_EQ(ReadFile(dest), "neu");
    EXPECT_EQ(ReadFile(FromUtf8(destOf("Quelle/.notiz.txt.trelvani-ZZZZZZ"))), "eine Datei des Benutzers");
    EXPECT_FALSE(fs::exists(stale)) << "an ended run's leftover goes";
    EXPECT_TRUE(fs::exists(writing)) << "a live run's file stays";
    EXPECT_TRUE(fs::exists(users)) << "a file of the user's stays";
    EXPECT_TRUE(hasLine("Übersprungen: " + src() + Sep + ".y.txt.trelvani-" + ended + " -> " +
                        destOf("Quelle/.y.txt.trelvani-" + ended) +
                        ": übersprungen, Zwischendatei eines abgebrochenen Kopiervorgangs"))
        << report();
    EXPECT_TRUE(hasLine("Übersprungen: " + src() + Sep + ".z.txt.trelvani-" + live.tag() + " -> " +
                        destOf("Quelle/.z.txt.trelvani-" + live.tag()) +
                        ": übersprungen, Zwischendatei eines laufenden Kopiervorgangs"));
    // The run's own mark goes with its object; the killed run's stays for its other leftovers.
    engine = engine::NextRun(*engine);
    std::vector<std::string> marks;
    for (const auto& e : fs::directory_iterator(FromUtf8(records())))
        if (Utf8(e.path().filename()).rfind("run-", 0) == 0)
            marks.push_back(Utf8(e.path().filename()));
    // Neither the order of a directory listing nor that of the tags is known, so both lists are
    // sorted.
    std::sort(marks.begin(), marks.end());
    std::vector<std::string> expected{"run-" + ended, "run-" + live.tag()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(marks, expected);
}

// A killed run's temporary file lies in a folder no later run writes to: the next run into that
// destination still removes it, and the killed run's mark with it. What a run elsewhere left stays.
TEST_F(RunTest, WhatAnEndedRunLeftGoesWithTheNextRunIntoItsDestination) {
    tree.file("Quelle/neu.txt", "neu");
    tree.folder("Ziel/alt/tief");
    tree.folder("Anderswo");
    std::string here, elsewhere;
    {
        // These marks also name a destination, unlike those of the test before. It decides which
        // later run looks for the files: one for Ziel, the other for Anderswo.
        platform::RunMark killed(records(), platform::ResolvedPath(dst()).value());
        platform::RunMark other(records(), platform::ResolvedPath(Utf8(tree.path("Anderswo"))).value());
        killed.keep();
        other.keep();
        here = killed.tag();
        elsewhere = other.tag();
    }
    const fs::path left = tree.file("Ziel/alt/tief/.brief.txt.trelvani-" + here, "halb");
    // It lies in the run's destination but carries the tag of the run into Anderswo.
    const fs::path foreign = tree.file("Ziel/alt/.notiz.txt.trelvani-" + elsewhere, "halb");
    const fs::path otherLeft = tree.file("Anderswo/.x.trelvani-" + elsewhere, "halb");

    // A test run counts what it would copy. The real run below copies one file again, so this one
    // wrote nothing.
    ASSERT_EQ(run(true).copied, 1);
    EXPECT_TRUE(fs::exists(left)) << "a test run removes nothing";
    ASSERT_EQ(run().copied, 1) << report();
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(foreign)) << "a run marked for another place: its files here are not looked for";
    EXPECT_TRUE(fs::exists(otherLeft));
    // The run's own mark has to be gone before the folder is listed.
    engine->EndRun();
    std::vector<std::string> marks;
    for (const auto& e : fs::directory_iterator(FromUtf8(records())))
        if (Utf8(e.path().filename()).rfind("run-", 0) == 0)
            marks.push_back(Utf8(e.path().filename()));
    EXPECT_EQ(marks, std::vector<std::string>{"run-" + elsewhere});
}

TEST_F(RunTest, ResultTextsAndTheOverwriteModeByte) {
    engine::RunResult r;
    r.copied = 3;
    r.total = 5;
    EXPECT_EQ(engine::ResultSentence(r, false), "Kopieren beendet, 3 von 5 Dateien kopiert/überschrieben.");
    EXPECT_EQ(engine::ResultSentence(r, true), "Verleich beendet, 3 von 5 Dateien sind unterschiedlich.");
    // A cancel takes precedence over the test run: testOnly is still true here, yet the sentence
    // is the one for copying.
    r.cancelled = true;
    EXPECT_EQ(engine::ResultSentence(r, true),
              "Kopieren abgebrochen, 3 von 5 Dateien kopiert/überschrieben.");
    EXPECT_EQ(engine::FailureSentence(r), "");
    r.failed = 2;
    EXPECT_EQ(engine::FailureSentence(r),
              "Achtung: 2 Dateien oder Ordner konnten nicht gelesen oder kopiert werden (siehe Bericht).");
    EXPECT_EQ(engine::OverwritePolicyOf(-1), engine::OverwritePolicy::NoneSelected);
    EXPECT_EQ(static_cast<int>(engine::OverwritePolicyOf(-1)), 255);
    EXPECT_EQ(engine::OverwritePolicyOf(2), engine::OverwritePolicy::Never);
    // Values move up a unit when rounding would show 1024: 1048575 bytes are 1023.999 KB and
    // become 1,0 MB. PB is the largest unit, so 2^62 bytes give 4096,0 PB.
    const std::pair<std::uint64_t, const char*> bytes[] = {
        {0, "0 Bytes"},         {1, "1 Byte"},
        {1023, "1023 Bytes"},   {1024, "1,0 KB"},
        {1536, "1,5 KB"},       {1048575, "1,0 MB"},
        {1 << 20, "1,0 MB"},    {5368709120ull, "5,0 GB"},
        {1ull << 40, "1,0 TB"}, {1ull << 62, "4096,0 PB"},
    };
    for (const auto& [count, text] : bytes)
        EXPECT_EQ(engine::ByteText(count), text) << count;
    // Without a value in freeBytes the sentence says nothing of free space. With 1024 free for
    // 1536 bytes the warning is added, with 1 MB free it is not.
    r = {};
    r.bytesToCopy = 1536;
    EXPECT_EQ(engine::SizeSentence(r), "Ein Kopieren würde 1,5 KB schreiben.");
    r.freeBytes = 1024;
    EXPECT_EQ(engine::SizeSentence(r),
              "Ein Kopieren würde 1,5 KB schreiben, auf dem Ziel sind 1,0 KB frei. Das reicht nicht.");
    r.freeBytes = 1 << 20;
    EXPECT_EQ(engine::SizeSentence(r), "Ein Kopieren würde 1,5 KB schreiben, auf dem Ziel sind 1,0 MB frei.");
}

TEST_F(RunTest, StatusTextsComeOnTheCallingThreadAndACancelDuringTheCollectionSkipsThePass) {
    for (int i = 0; i < 5; ++i)
        tree.file("Quelle/f" + std::to_string(i), "x");
    engine::RunRequest request;
    request.source = src();
    request.destination = dst();
    // The second mask matches none of the files. The first matches all five, although their names
    // have no dot.
    request.filter = "*.*;f9";
    std::vector<std::string> texts;
    const auto caller = std::this_thread::get_id();
    engine::RunCallbacks callbacks;
    callbacks.status = [&](const std::string& text) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        texts.push_back(text);
        if (text == "5 Dateien gefunden")
            engine->CancelRequested = true; // as a click handled inside the status call
    };
    // Run is called directly, because run() passes no callbacks. The callback sets the flag on the
    // same engine that is running.
    const engine::RunResult r = engine::Run(engine, request, callbacks);
    EXPECT_EQ(texts, (std::vector<std::string>{"Suche nach Dateien...", "5 Dateien gefunden",
                                               "5 Dateien gefunden", "5 Dateien gefunden."}));
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(r.total, 5);
    // Not even the mirrored folder is created once the collection was cancelled.
    EXPECT_FALSE(fs::exists(FromUtf8(destOf("Quelle"))));
}
