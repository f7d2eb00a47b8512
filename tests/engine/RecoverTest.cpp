// Getting files back from a backup on real trees: a copy first, then a loss, then the recover, which maps
// the copy's way exactly backwards.
#include "engine/Recover.h"
#include "engine/BackupListing.h"
#include "engine/BackupPlace.h"
#include "engine/ReportTexts.h"
#include "platform/DirectorySearch.h"
#include "platform/FileStatus.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"
#include "platform/RunRecords.h"

#include "tests/engine/TreeDrives.h"
#include "tests/support/Files.h"
#include "tests/support/TempTree.h"
#include "tests/support/WriteTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace trelvani;
using namespace trelvani::test;
using engine::LocalState;
using engine::OverwritePolicy;
namespace fs = std::filesystem;

namespace {

// Sets up a small source tree, has the engine copy it onto a pretend medium, then damages the
// source and checks what a recover brings back. The fixture's setup makes the backup and keeps a
// snapshot of the contents; tests then go through the helper that runs a recover and compare
// folders, counters and report lines. The engine pointer is shared state that is replaced before a
// run starts, so reports and counters must be read before the next one. Some tests skip the full
// run and put listing, collecting, refusing or time comparison to the engine directly.
constexpr char Sep = platform::PathSeparator;

// Every file below root with its content, by its path below root with "/" between folders.
std::map<std::string, std::string> Files(const fs::path& root) {
    std::map<std::string, std::string> out;
    // The directory iterator throws on a missing root, so a folder that was never made reads as an
    // empty map and can still be compared.
    if (!fs::exists(root))
        return out;
    // Only files enter the map: an empty folder left behind does not show here, so tests that care
    // about one ask fs::exists as well. The generic UTF-8 form of the keys lets literals such as
    // "Briefe/alt/2019.txt" match whatever the platform's separator is.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[Utf8(fs::relative(e.path(), root).generic_u8string())] = ReadFile(e.path());
    return out;
}

class RecoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be set before the first place(), which dereferences it. It is set only once, so the
        // tests rely on NextRun handing the drives and the record folder on to each new engine.
        engine->Drives = TreeDrives(tree);
        engine->RecordFolder = Utf8(tree.path("runs"));
        tree.file("Dokumente/notiz.txt", "Notiz");
        tree.file("Dokumente/Briefe/an Jörg.txt", "Lieber Jörg");
        tree.file("Dokumente/Briefe/alt/2019.txt", std::string(70000, 'x'));
        tree.file("Dokumente/Fotos/Straße €.jpg", "JPEG");
        tree.folder("Stick");
        // The backup as the copy makes it.
        engine::RunRequest copy;
        copy.source = quelle();
        copy.destination = ziel();
        copy.filter = "*.*";
        next();
        const engine::RunResult copied = engine::Run(engine, copy, {});
        // A fatal failure in SetUp keeps the test body from running, where counts such as a total
        // of 4 would otherwise fail without telling why.
        ASSERT_EQ(copied.copied, 4) << report();
        engine->EndRun();
        // Taken from the source, not from the medium, so comparing the medium with it later also
        // proves that the copy was faithful.
        backup = Files(tree.path("Dokumente"));
    }

    std::string quelle() const { return Utf8(tree.path("Dokumente")); }
    std::string ziel() const { return Utf8(tree.path("Stick")); }
    engine::BackupPlace place() const { return engine::BackupPlaceOf(*engine->Drives, quelle(), ziel()); }
    // A file of the backup by its path below the source folder ("/" between folders).
    fs::path inBackup(const std::string& relative) const {
        // The relative part must not begin with a separator: joining an absolute path with "/"
        // would drop the backup root.
        return FromUtf8(place().backupRoot) / FromUtf8(relative);
    }
    std::string backupPath(const std::string& relative) const {
        // Report lines are compared as whole strings, so the "/" used in the tests has to become
        // the platform's own separator first.
        return Utf8(inBackup(relative).make_preferred());
    }
    std::string localPath(const std::string& relative) const {
        return Utf8(tree.path("Dokumente/" + relative).make_preferred());
    }
    void next() { engine = engine::NextRun(*engine); }

    // Takes the request by value, so filling in the folders leaves the caller's request as it was.
    // An empty quelle or ziel is replaced by the fixture's, which means a request without a source
    // cannot be tried through here; such a case goes to RecoverRefusal directly.
    engine::RunResult recover(engine::RecoverRequest request) {
        request.quelle = request.quelle.empty() ? quelle() : request.quelle;
        request.ziel = request.ziel.empty() ? ziel() : request.ziel;
        next();
        const engine::RunResult result = engine::Recover(engine, request, {});
        outcome = engine::ConcludeRecover(engine, request, result);
        engine->EndRun();
        return result;
    }
    bool hasLine(const std::string& line) const {
        const auto lines = engine->Report.lines();
        // Equality, not a search within the line: a line with a reason appended does not match the
        // text without it.
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::string report() const {
        std::string out;
        for (const auto& line : engine->Report.lines())
            out += line + "\n";
        return out;
    }
    // Makes the local file newer than its backup by a minute, or older.
    void shiftLocal(const std::string& relative, int seconds) {
        // The offset counts from the backup's time, not from now: 60 is a minute newer, -60 a
        // minute older, 0 equal to the nanosecond. The backup file must exist, and the call must
        // come after the local file's last write, which would set a new time. A failed ASSERT
        // leaves only this helper; the calling test goes on.
        const auto backupTime = platform::StatusOf(backupPath(relative))->lastWrite;
        ASSERT_TRUE(SetWriteTime(tree.path("Dokumente/" + relative),
                                 {backupTime.seconds + seconds, backupTime.nanoseconds}));
    }

    // Declared first and so destroyed last: the folders outlive the engine that works in them.
    TempTree tree;
    std::shared_ptr<engine::BackupRoutinen> engine = std::make_shared<engine::BackupRoutinen>();
    std::map<std::string, std::string> backup;
    engine::RunOutcome outcome;
};

} // namespace

TEST_F(RecoverTest, TheBackupLiesWhereTheCopyPutItAndMapsBackExactly) {
    const engine::BackupPlace p = place();
    // Both roots end in a separator; the place built by hand in the listing test keeps to the same
    // form.
    EXPECT_EQ(p.ziel, ziel() + Sep);
    EXPECT_EQ(p.originalRoot, quelle() + Sep);
    EXPECT_EQ(Files(FromUtf8(p.backupRoot)), backup);
    // Either spelling of a path leads to the same place below the backup; nothing climbs out of it.
    EXPECT_EQ(p.RelativeOf(backupPath("Briefe/alt")), "Briefe" + std::string(1, Sep) + "alt");
    EXPECT_EQ(p.RelativeOf(localPath("Briefe/alt")), "Briefe" + std::string(1, Sep) + "alt");
    // The source folder itself is the empty path, which differs from nullopt, the answer for a
    // path outside.
    EXPECT_EQ(p.RelativeOf(quelle()), "");
    // From Briefe the first ".." leads to Dokumente and the second to its parent, so x lies
    // outside although the text begins with the source folder.
    EXPECT_EQ(p.RelativeOf(localPath("Briefe") + Sep + ".." + Sep + ".." + Sep + "x"), std::nullopt);
    EXPECT_EQ(p.RelativeOf(Utf8(tree.path("Anderes"))), std::nullopt);
}

// The lost folder comes back byte for byte where it was, the file changed since stays as it is, and
// nothing else is written into the source folder.
TEST_F(RecoverTest, ADeletedFolderComesBackAndANewerFileStays) {
    fs::remove_all(tree.path("Dokumente/Briefe"));
    tree.file("Dokumente/notiz.txt", "Notiz, seither ergänzt");
    shiftLocal("notiz.txt", 60);
    auto expected = backup;
    expected["notiz.txt"] = "Notiz, seither ergänzt";

    const engine::RunResult r = recover({});
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.cancelled);
    // Of the four files the two below Briefe are missing and copied, notiz.txt is newer and
    // skipped, and the photo is unchanged, which counts as neither.
    EXPECT_EQ(r.copied, 2) << report();
    EXPECT_EQ(r.total, 4);
    EXPECT_EQ(r.failed, 0) << report();
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(Files(tree.path("Dokumente")), expected);
    EXPECT_TRUE(TempLeftovers(tree.root()).empty());
    // The copies carry the backup's times: the next copy finds them unchanged.
    for (const char* relative : {"Briefe/an Jörg.txt", "Briefe/alt/2019.txt"})
        EXPECT_EQ(platform::StatusOf(localPath(relative))->lastWrite,
                  platform::StatusOf(backupPath(relative))->lastWrite)
            << relative;

    EXPECT_TRUE(
        hasLine("Kopiert: " + backupPath("Briefe/an Jörg.txt") + " -> " + localPath("Briefe/an Jörg.txt")))
        << report();
    EXPECT_TRUE(hasLine("Übersprungen: " + backupPath("notiz.txt") + " -> " + localPath("notiz.txt") + ": " +
                        engine::NewerKeptReason))
        << report();
    // The report goes to the medium's destination folder, as every run's does; none into the source.
    ASSERT_TRUE(outcome.reportWritten());
    EXPECT_EQ(outcome.reportFile, Utf8(tree.path("Stick/Tolvrin.txt").make_preferred()));
    EXPECT_EQ(outcome.resultSentence, "Kopieren beendet, 2 von 4 Dateien kopiert/überschrieben.");
    // The backup is as it was.
    EXPECT_EQ(Files(FromUtf8(place().backupRoot)), backup);
}

// What the local state and the overwrite policy write, one line per case.
TEST_F(RecoverTest, TheLocalStateAndThePolicyDecideWhatIsWritten) {
    struct Case {
        OverwritePolicy policy;
        LocalState local;
        bool written;
    };
    // Same is not written even under Always, NoneSelected overwrites a newer file as Always does,
    // and Never still fills in a missing one.
    const Case cases[] = {
        {OverwritePolicy::OlderByNewer, LocalState::Missing, true},
        {OverwritePolicy::OlderByNewer, LocalState::Older, true},
        {OverwritePolicy::OlderByNewer, LocalState::Same, false},
        {OverwritePolicy::OlderByNewer, LocalState::Newer, false},
        {OverwritePolicy::Always, LocalState::Missing, true},
        {OverwritePolicy::Always, LocalState::Older, true},
        {OverwritePolicy::Always, LocalState::Same, false},
        {OverwritePolicy::Always, LocalState::Newer, true},
        {OverwritePolicy::NoneSelected, LocalState::Newer, true},
        {OverwritePolicy::Never, LocalState::Missing, true},
        {OverwritePolicy::Never, LocalState::Older, false},
        {OverwritePolicy::Never, LocalState::Newer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.policy) << "/" << int(c.local));
        const std::string original = backup.at("notiz.txt");
        // Each case starts without the file, so nothing the previous one wrote or dated carries
        // over.
        fs::remove(tree.path("Dokumente/notiz.txt"));
        if (c.local != LocalState::Missing) {
            // The text differs from the backup's "Notiz" in length too, yet with equal times the
            // file counts as Same: the time decides, not the content.
            tree.file("Dokumente/notiz.txt", "hier");
            shiftLocal("notiz.txt", c.local == LocalState::Older   ? -60
                                    : c.local == LocalState::Newer ? 60
                                                                   : 0);
        }
        engine::RecoverRequest request;
        request.only = {localPath("notiz.txt")};
        request.overwrite = c.policy;
        const engine::RunResult r = recover(request);
        EXPECT_EQ(r.copied, c.written ? 1 : 0) << report();
        EXPECT_EQ(ReadFile(tree.path("Dokumente/notiz.txt")),
                  c.written ? original : std::string(c.local == LocalState::Missing ? "" : "hier"));
        // Skipped counts newer files that the policy kept, not every file left alone: Never with
        // Older gives copied 0 and skipped 0, Never with Newer gives skipped 1.
        EXPECT_EQ(r.skipped, c.local == LocalState::Newer && !c.written ? 1 : 0) << report();
    }
}

TEST_F(RecoverTest, ATestWritesNothingAndTellsWhatAndHowMuch) {
    fs::remove_all(tree.path("Dokumente/Briefe"));
    const auto before = Files(tree.path("Dokumente"));
    engine::RecoverRequest request;
    request.testOnly = true;
    const engine::RunResult r = recover(request);
    // In a test run this counts the files that would be written.
    EXPECT_EQ(r.copied, 2) << report();
    // Sizes are in bytes, not characters: "Lieber Jörg" has 12 because of the ö, which makes
    // 70,012 together with the 70,000 of 2019.txt.
    EXPECT_EQ(r.bytesToCopy, static_cast<std::int64_t>(backup.at("Briefe/an Jörg.txt").size() +
                                                       backup.at("Briefe/alt/2019.txt").size()));
    ASSERT_TRUE(r.freeBytes.has_value());
    EXPECT_EQ(Files(tree.path("Dokumente")), before);
    EXPECT_FALSE(fs::exists(tree.path("Dokumente/Briefe")));
    EXPECT_TRUE(hasLine("Verändert: " + backupPath("Briefe/alt/2019.txt") + " -> " +
                        localPath("Briefe/alt/2019.txt")))
        << report();
    EXPECT_EQ(outcome.resultSentence, "Verleich beendet, 2 von 4 Dateien sind unterschiedlich.");
}

// A path of the backup and a path at the original place name the same entry; what lies below a chosen
// folder is taken once.
TEST_F(RecoverTest, OnlyTheChosenEntriesComeBackByEitherOfTheirPaths) {
    fs::remove_all(tree.path("Dokumente/Briefe"));
    fs::remove_all(tree.path("Dokumente/Fotos"));
    engine::RecoverRequest request;
    // The second path lies below the first and is given in the other spelling, so it must be
    // recognised as already covered. Three paths thus yield two files.
    request.only = {backupPath("Briefe/alt"), localPath("Briefe/alt/2019.txt"),
                    localPath("Fotos/Straße €.jpg")};
    const engine::RunResult r = recover(request);
    EXPECT_EQ(r.total, 2) << report();
    EXPECT_EQ(r.copied, 2);
    EXPECT_EQ(Files(tree.path("Dokumente")),
              (std::map<std::string, std::string>{{"notiz.txt", "Notiz"},
                                                  {"Briefe/alt/2019.txt", backup.at("Briefe/alt/2019.txt")},
                                                  {"Fotos/Straße €.jpg", "JPEG"}}));
    // One search line per path asked for.
    int searches = 0;
    for (const auto& line : engine->Report.lines())
        searches +=
            line.find(": Suche Dateien mit Filter: *.* für Backup/Synchronisieren in ") != std::string::npos;
    // The path nested in Briefe/alt gets no search of its own, which leaves one for that folder
    // and one for the photo.
    EXPECT_EQ(searches, 2) << report();
}

TEST_F(RecoverTest, IntoAnotherFolderTheBackupsTreeComesBack) {
    engine::RecoverRequest request;
    request.to = Utf8(tree.path("Zurück"));
    request.only = {localPath("Briefe")};
    const engine::RunResult r = recover(request);
    // Both are copied though the originals are intact: the comparison is with the files in the
    // target folder, where there are none yet.
    EXPECT_EQ(r.copied, 2) << report();
    // Paths stay relative to the backup's root, not to the chosen folder, so "Briefe/" is kept.
    EXPECT_EQ(Files(tree.path("Zurück")), (std::map<std::string, std::string>{
                                              {"Briefe/an Jörg.txt", "Lieber Jörg"},
                                              {"Briefe/alt/2019.txt", backup.at("Briefe/alt/2019.txt")}}));
    EXPECT_EQ(Files(tree.path("Dokumente")), backup);
}

TEST_F(RecoverTest, WhatCannotBeAskedForIsRefusedBeforeAnythingRuns) {
    const engine::BackupPlace p = place();
    struct Case {
        engine::RecoverRequest request;
        std::string refusal;
    };
    engine::RecoverRequest into;
    into.quelle = quelle();
    into.ziel = ziel();
    into.to = Utf8(tree.path("Stick/Rückholung"));
    // The variants start from the request whose target lies on the medium; each clears or replaces
    // that target, so that only its own reason can apply.
    engine::RecoverRequest outside = into;
    outside.to.clear();
    outside.only = {Utf8(tree.path("Anderes/x.txt"))};
    engine::RecoverRequest noSource = into;
    noSource.quelle.clear();
    noSource.to.clear();
    engine::RecoverRequest fine = into;
    fine.to = Utf8(tree.path("Rückholung"));
    const Case cases[] = {
        {into, engine::IntoBackupReason},
        {outside, Utf8(tree.path("Anderes/x.txt")) + ": " + engine::OutsideBackupReason},
        {noSource, "kein Quellverzeichnis angegeben"},
        {fine, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::RecoverRefusal(p, c.request), c.refusal);
    // Asked for anyway, the run writes nothing there and says why.
    const engine::RunResult r = recover(into);
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(r.failed, 1) << report();
    EXPECT_FALSE(fs::exists(tree.path("Stick/Rückholung/Briefe")));
}

// The report, the versions and our temporary files are no part of a backup, in the destination folder
// itself (where a backup lies whose source was a drive's root); a user's files of those names deeper
// down are.
TEST_F(RecoverTest, TheReportVersionsAndTemporaryFilesAreNeverOffered) {
    tree.file("Wurzel/Tolvrin.txt", "ein Bericht");
    tree.file("Wurzel/Tolvrin (Bericht).txt", "ein Bericht");
    tree.file("Wurzel/Tolvrin (Bericht 12).txt", "ein Bericht");
    tree.file("Wurzel/Trelvani-Versionen/2026-01-01 10-00-00/a.txt", "alt");
    tree.file("Wurzel/.a.txt.trelvani-AbC123", "halb");
    tree.file("Wurzel/a.txt", "a");
    tree.file("Wurzel/Tolvrin (Bericht x).txt", "dem Benutzer");
    tree.file("Wurzel/tief/Tolvrin.txt", "dem Benutzer");
    tree.file("Wurzel/tief/Trelvani-Versionen/b.txt", "dem Benutzer");
    tree.file("Wurzel/tief/.b.txt.trelvani-XyZ789", "halb");
    engine::BackupPlace root;
    // Equal ziel and backupRoot give the shape of a drive root's backup, where the engine's own
    // files lie beside the user's.
    root.ziel = root.backupRoot = Utf8(tree.path("Wurzel")) + Sep;
    root.originalRoot = Utf8(tree.path("Laufwerk")) + Sep;
    const auto names = [&](const std::string& relative) {
        std::vector<std::string> out;
        for (const auto& e : engine::ListBackupFolder(root, relative).entries)
            out.push_back(e.name + (e.folder ? "/" : ""));
        return out;
    };
    // Folders come first, then files without regard to letter case, which puts "a.txt" before
    // "Tolvrin". A number after "Bericht" marks a report; the x does not, so that file is listed.
    EXPECT_EQ(names(""), (std::vector<std::string>{"tief/", "a.txt", "Tolvrin (Bericht x).txt"}));
    // Unlike reports and versions, a temporary file is left out at this depth as well:
    // .b.txt.trelvani-XyZ789 is missing here.
    EXPECT_EQ(names(std::string("tief") + Sep),
              (std::vector<std::string>{"Trelvani-Versionen/", "Tolvrin.txt"}));

    // Asked for by name, they are not in the backup either.
    engine::RecoverRequest request;
    request.quelle = Utf8(tree.path("Laufwerk"));
    request.only = {Utf8(tree.path("Wurzel/Trelvani-Versionen")), Utf8(tree.path("Wurzel/Tolvrin.txt")),
                    Utf8(tree.path("Wurzel/.a.txt.trelvani-AbC123"))};
    next();
    // Hides the fixture's place(), which would describe the Stick backup instead of this tree.
    const auto place = root;
    EXPECT_EQ(engine->CollectBackup(place, request.only, request.quelle), 0);
    EXPECT_EQ(engine->FailedCount, 3);
    for (const auto& line : engine->Report.lines()) {
        if (line.rfind(engine::ErrorLinePrefix, 0) == 0) {
            EXPECT_NE(line.find(engine::NotInBackupReason), std::string::npos) << line;
        }
    }
    // With no paths chosen, everything listed is collected: a.txt and "Tolvrin (Bericht x).txt" at
    // the top, Tolvrin.txt and Trelvani-Versionen/b.txt below tief.
    EXPECT_EQ(engine->CollectBackup(place, {}, request.quelle), 4);
}

TEST_F(RecoverTest, TimesCompareToTheMediumsStepAsTheCopyComparesThem) {
    const auto day = [](std::int64_t seconds, std::int32_t ns) {
        return platform::LocalDayCount({1'700'000'000 + seconds, ns});
    };
    // Steps are in nanoseconds, so Fat is two seconds.
    constexpr std::int64_t Exact = 1, Fat = 2'000'000'000, Second = 1'000'000'000;
    struct Case {
        double local, backup;
        std::int64_t step;
        LocalState state;
    };
    // With the Fat step, 11.5 may be stored as 10 or 12, so either is Same. 13 can become 12 or 14
    // but not 10, hence Newer; 11.5 reaches 12 at most, hence Older than 14. With the Second step,
    // 10.999 falls back to 10, while 11 stays a step ahead.
    const Case cases[] = {
        {day(10, 500'000'000), day(10, 500'000'000), Exact, LocalState::Same},
        {day(10, 500'000'000), day(10, 499'000'000), Exact, LocalState::Newer},
        {day(10, 500'000'000), day(10, 501'000'000), Exact, LocalState::Older},
        // FAT keeps two-second steps, rounded down or up: both are the same file.
        {day(11, 500'000'000), day(10, 0), Fat, LocalState::Same},
        {day(11, 500'000'000), day(12, 0), Fat, LocalState::Same},
        {day(13, 0), day(10, 0), Fat, LocalState::Newer},
        {day(11, 500'000'000), day(14, 0), Fat, LocalState::Older},
        {day(10, 999'000'000), day(10, 0), Second, LocalState::Same},
        {day(11, 0), day(10, 0), Second, LocalState::Newer},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::CompareWithBackup(c.local, c.backup, c.step), c.state)
            << c.local << " " << c.backup << " " << c.step;
}

TEST_F(RecoverTest, ACopyIntoTheMediumKeepsARecoverOut) {
    // The lock is found by its key, so the test has to form it as the run does, from the resolved
    // path; another spelling would not collide.
    const std::string key = platform::ResolvedPath(ziel()).value_or(ziel());
    platform::DestinationLock copying;
    ASSERT_EQ(copying.take(engine->RecordFolder, key), platform::DestinationLock::Outcome::Taken);
    // Gives the recover something to write, so the file's absence at the end shows that it was
    // kept out.
    fs::remove(tree.path("Dokumente/notiz.txt"));
    const engine::RunResult r = recover({});
    EXPECT_FALSE(r.started);
    EXPECT_TRUE(r.busy);
    EXPECT_EQ(outcome.refusal, engine::BusySentence(ziel()));
    EXPECT_FALSE(fs::exists(tree.path("Dokumente/notiz.txt")));
}

TEST_F(RecoverTest, ACancelBeforeThePassWritesNothing) {
    fs::remove_all(tree.path("Dokumente/Briefe"));
    engine::RecoverRequest request;
    request.quelle = quelle();
    request.ziel = ziel();
    next();
    engine::RunCallbacks callbacks;
    // Set up after next(), since the flag has to land in the engine that runs. The helper passes
    // no callbacks, which is why Recover is called directly here.
    callbacks.status = [this](const std::string& text) {
        if (text.ends_with("Dateien gefunden."))
            engine->CancelRequested = true;
    };
    const engine::RunResult r = engine::Recover(engine, request, callbacks);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.copied, 0);
    // The full total shows that collecting had finished when the cancel took hold; only the
    // writing was prevented.
    EXPECT_EQ(r.total, 4);
    EXPECT_FALSE(fs::exists(tree.path("Dokumente/Briefe")));
}
