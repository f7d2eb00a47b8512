// Versions of replaced files on real trees: a copy keeps what it replaces in a folder of its run's start,
// a later copy removes what is older than the kept days, every walk leaves the versions out, a test run
// says what they take, and a recover takes a version back where its file was.
#include "engine/BackupListing.h"
#include "engine/BackupPlace.h"
#include "engine/Recover.h"
#include "engine/ReportTexts.h"
#include "engine/Run.h"
#include "engine/RunOutcome.h"
#include "engine/Versions.h"
#include "platform/FileStatus.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"

#include "tests/engine/TreeDrives.h"
#include "tests/support/Files.h"
#include "tests/support/TempTree.h"
#include "tests/support/WriteTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace trelvani;
using namespace trelvani::test;
using engine::OverwritePolicy;
namespace fs = std::filesystem;

namespace {

constexpr char Sep = platform::PathSeparator;
using Clock = std::chrono::system_clock;

// Every file below root with its content, by its path below root with "/" between folders.
std::map<std::string, std::string> Files(const fs::path& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[Utf8(fs::relative(e.path(), root).generic_u8string())] = ReadFile(e.path());
    return out;
}

// A moment some days after a fixed one, at noon local time so that no change of the clock moves its day.
Clock::time_point Day(int days, int seconds = 0) {
    std::tm noon{};
    noon.tm_year = 2027 - 1900;
    noon.tm_mon = 2;
    noon.tm_mday = 1 + days;
    noon.tm_hour = 12;
    noon.tm_sec = seconds;
    noon.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&noon));
}

std::string StampOf(Clock::time_point when) {
    return engine::VersionStamp(*platform::LocalCalendar(when));
}

class VersionsRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine->Drives = TreeDrives(tree);
        engine->RecordFolder = Utf8(tree.path("runs"));
        tree.file("Dokumente/notiz.txt", "Notiz");
        tree.file("Dokumente/Briefe/an Jörg.txt", "Lieber Jörg");
        tree.file("Dokumente/Fotos/Straße €.jpg", "JPEG");
        tree.folder("Stick");
        ASSERT_EQ(copy(Day(0)).copied, 3) << report();
    }

    std::string quelle() const { return Utf8(tree.path("Dokumente")); }
    std::string ziel() const { return Utf8(tree.path("Stick")); }
    engine::BackupPlace place() const { return engine::BackupPlaceOf(*engine->Drives, quelle(), ziel()); }
    // A file of the backup, and of a run's versions, by its path below the source folder.
    fs::path inBackup(const std::string& relative) const {
        return FromUtf8(place().backupRoot) / FromUtf8(relative);
    }
    fs::path inVersions(const std::string& stamp, const std::string& relative = {}) const {
        return FromUtf8(engine::VersionPlaceOf(place(), stamp).backupRoot) / FromUtf8(relative);
    }
    fs::path versionsFolder() const { return tree.path("Stick/Trelvani-Versionen"); }
    std::string localPath(const std::string& relative) const {
        return Utf8(tree.path("Dokumente/" + relative).make_preferred());
    }
    // The source file changed (its content and, a minute after its backup, its time).
    void change(const std::string& relative, const std::string& content) {
        tree.file("Dokumente/" + relative, content);
        const auto backupTime = platform::StatusOf(Utf8(inBackup(relative)))->lastWrite;
        ASSERT_TRUE(SetWriteTime(tree.path("Dokumente/" + relative), {backupTime.seconds + 60, 0}));
    }

    engine::RunResult run(engine::RunRequest request, Clock::time_point when) {
        engine = engine::NextRun(*engine);
        engine->Clock = [when] { return when; };
        const engine::RunResult result = engine::Run(engine, request, {});
        outcome = engine::ConcludeRun(engine, request, result, ziel());
        engine->EndRun();
        return result;
    }
    engine::RunRequest request(OverwritePolicy policy = OverwritePolicy::OlderByNewer, bool keep = true,
                               int days = engine::DefaultVersionDays) const {
        engine::RunRequest r;
        r.source = quelle();
        r.destination = ziel();
        r.filter = "*.*";
        r.overwrite = policy;
        r.keepVersions = keep;
        r.versionDays = days;
        return r;
    }
    engine::RunResult copy(Clock::time_point when, OverwritePolicy policy = OverwritePolicy::OlderByNewer,
                           bool keep = true, int days = engine::DefaultVersionDays) {
        return run(request(policy, keep, days), when);
    }
    engine::RunResult recover(engine::RecoverRequest r) {
        r.quelle = quelle();
        r.ziel = ziel();
        engine = engine::NextRun(*engine);
        const engine::RunResult result = engine::Recover(engine, r, {});
        outcome = engine::ConcludeRecover(engine, r, result);
        engine->EndRun();
        return result;
    }

    std::vector<std::string> lines() const { return engine->Report.lines(); }
    std::string report() const {
        std::string out;
        for (const auto& line : lines())
            out += line + "\n";
        return out;
    }
    bool hasLine(const std::string& line) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    std::size_t count(const std::string& part) const {
        const auto all = lines();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
    }
    std::vector<std::string> runsOnMedium() const {
        std::vector<std::string> names;
        for (const engine::VersionRun& r : engine::VersionRuns(Utf8(versionsFolder()), ziel()))
            names.push_back(r.name);
        return names;
    }

    TempTree tree;
    std::shared_ptr<engine::BackupRoutinen> engine = std::make_shared<engine::BackupRoutinen>();
    engine::RunOutcome outcome;
};

} // namespace

// The good file copied over by a spoiled one is kept byte for byte in the run's folder, under its path
// below the destination; the report's lines of the copy are those of every copy, and one more line
// says how many replaced files went where.
TEST_F(VersionsRunTest, AReplacedFileIsKeptInTheFolderOfTheRunsStart) {
    const std::string good = ReadFile(tree.path("Dokumente/Briefe/an Jörg.txt"));
    change("Briefe/an Jörg.txt", std::string("Li\0ber J\xC3\xB6rg?", 13));
    const Clock::time_point when = Day(1);
    const engine::RunResult r = copy(when, OverwritePolicy::Always);
    EXPECT_EQ(r.copied, 3) << report();
    EXPECT_EQ(r.failed, 0) << report();
    const std::string stamp = StampOf(when);
    EXPECT_EQ(runsOnMedium(), std::vector<std::string>{stamp});
    // Mode 1 replaced all three: each is kept, the spoiled one's good old content among them.
    EXPECT_EQ(Files(inVersions(stamp)),
              (std::map<std::string, std::string>{
                  {"Briefe/an Jörg.txt", good}, {"Fotos/Straße €.jpg", "JPEG"}, {"notiz.txt", "Notiz"}}));
    EXPECT_EQ(ReadFile(inBackup("Briefe/an Jörg.txt")), std::string("Li\0ber J\xC3\xB6rg?", 13));
    EXPECT_TRUE(hasLine("Kopiert: " + localPath("Briefe/an Jörg.txt") + " -> " +
                        Utf8(inBackup("Briefe/an Jörg.txt").make_preferred())))
        << report();
    EXPECT_TRUE(
        hasLine(engine::VersionsKeptLine(3, Utf8((versionsFolder() / FromUtf8(stamp)).make_preferred()))))
        << report();
    EXPECT_EQ(count("Version"), 1u) << report();
    // The kept file keeps its time: it is the backup as it was.
    EXPECT_EQ(platform::StatusOf(Utf8(inVersions(stamp, "notiz.txt")))->lastWrite,
              platform::StatusOf(Utf8(inBackup("notiz.txt")))->lastWrite);
}

// Only a real copy that replaces a file keeps one, and only with versions on: one line per case.
TEST_F(VersionsRunTest, OnlyACopyThatReplacesKeepsAVersion) {
    struct Case {
        const char* name;
        OverwritePolicy policy;
        bool keep;
        bool testOnly;
        std::map<std::string, std::string> kept;
    };
    const Case cases[] = {
        {"older by newer, newer source",
         OverwritePolicy::OlderByNewer,
         true,
         false,
         {{"notiz.txt", "Notiz"}}},
        {"never overwrite", OverwritePolicy::Never, true, false, {}},
        {"versions off", OverwritePolicy::Always, false, false, {}},
        {"test run", OverwritePolicy::Always, true, true, {}},
    };
    int day = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        change("notiz.txt", std::string("Notiz ") + c.name);
        engine::RunRequest r = request(c.policy, c.keep);
        r.testOnly = c.testOnly;
        const Clock::time_point when = Day(day++);
        EXPECT_EQ(run(r, when).failed, 0) << report();
        EXPECT_EQ(Files(inVersions(StampOf(when))), c.kept) << report();
        EXPECT_EQ(fs::exists(versionsFolder()), !c.kept.empty());
        EXPECT_EQ(count(" ersetzte Datei"), c.kept.size()) << report();
        // Put back for the next case: the backup as the first copy made it.
        tree.file("Dokumente/notiz.txt", "Notiz");
        fs::remove_all(versionsFolder());
        ASSERT_EQ(copy(Day(0), OverwritePolicy::Always, false).failed, 0);
    }
}

// Two runs within the same second get two folders, so that a file replaced by both keeps both of its
// versions; a file the table names twice (two patterns, always overwrite) is kept once, as it was
// before the run.
TEST_F(VersionsRunTest, EveryRunHasItsOwnFolderAndAFileIsKeptOncePerRun) {
    const Clock::time_point when = Day(2);
    change("notiz.txt", "zwei");
    copy(when, OverwritePolicy::Always);
    change("notiz.txt", "drei");
    copy(when, OverwritePolicy::Always);
    const std::vector<std::string> runs = runsOnMedium();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], StampOf(when));
    EXPECT_EQ(runs[1], StampOf(when + std::chrono::seconds(1)));
    EXPECT_EQ(ReadFile(inVersions(runs[0], "notiz.txt")), "Notiz");
    EXPECT_EQ(ReadFile(inVersions(runs[1], "notiz.txt")), "zwei");

    change("notiz.txt", "vier");
    engine::RunRequest twice = request(OverwritePolicy::Always);
    twice.filter = "*.txt;notiz.*";
    const Clock::time_point later = Day(3);
    const engine::RunResult r = run(twice, later);
    EXPECT_EQ(r.failed, 0) << report();
    EXPECT_EQ(count("Kopiert: " + localPath("notiz.txt")), 2u) << report();
    EXPECT_EQ(ReadFile(inVersions(StampOf(later), "notiz.txt")), "drei");
    EXPECT_EQ(ReadFile(inBackup("notiz.txt")), "vier");
}

// At the start of a later copy the runs older than the kept days go, a line for each version; younger
// runs, a folder of the user's in the versions folder, and everything while versions are off stay.
TEST_F(VersionsRunTest, VersionsOlderThanTheKeptDaysGoAtTheStartOfALaterCopy) {
    change("notiz.txt", "Tag 1");
    copy(Day(1));
    change("Briefe/an Jörg.txt", "Tag 20");
    copy(Day(20));
    tree.file("Stick/Trelvani-Versionen/Eigenes/liste.txt", "dem Benutzer");
    const std::string first = StampOf(Day(1)), second = StampOf(Day(20));
    ASSERT_EQ(runsOnMedium(), (std::vector<std::string>{first, second}));

    // Off: nothing goes, however old.
    copy(Day(60), OverwritePolicy::OlderByNewer, false);
    EXPECT_EQ(runsOnMedium(), (std::vector<std::string>{first, second}));
    EXPECT_EQ(count("Version entfernt"), 0u) << report();

    struct Case {
        int day;
        int days;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {31, 30, {first, second}}, // a second less than 30 days
        {32, 30, {second}},
        {32, 100, {second}},
        {41, 20, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "day " << c.day << ", " << c.days << " days");
        const std::vector<std::string> before = runsOnMedium();
        const engine::RunResult r = copy(Day(c.day, -1), OverwritePolicy::OlderByNewer, true, c.days);
        EXPECT_EQ(r.failed, 0) << report();
        EXPECT_EQ(runsOnMedium(), c.left);
        // What each run kept: one line per version that went, right after the start line.
        const std::map<std::string, std::string> keptBy{{first, "notiz.txt"}, {second, "Briefe/an Jörg.txt"}};
        std::size_t gone = 0;
        for (const std::string& stamp : before) {
            if (std::find(c.left.begin(), c.left.end(), stamp) != c.left.end())
                continue;
            EXPECT_TRUE(hasLine(
                engine::VersionGoneLine(Utf8(inVersions(stamp, keptBy.at(stamp)).make_preferred()), c.days)))
                << report();
            ++gone;
        }
        EXPECT_EQ(count("Version entfernt: "), gone) << report();
        if (gone > 0) {
            EXPECT_NE(lines().at(1).find(": Start Backup/Synchronisieren"), std::string::npos) << report();
            EXPECT_EQ(lines().at(2).rfind("Version entfernt: ", 0), 0u) << report();
        }
    }
    EXPECT_EQ(ReadFile(tree.path("Stick/Trelvani-Versionen/Eigenes/liste.txt")), "dem Benutzer");
    EXPECT_TRUE(fs::is_directory(versionsFolder()));
}

// The restore walks the destination, whose versions folder is no backup of anything: left out with one
// line, however many patterns walk it. A copy and a test of a medium that holds versions (its root's
// versions folder) leave it out the same way.
TEST_F(VersionsRunTest, EveryWalkLeavesTheVersionsFolderOutWithOneLine) {
    change("notiz.txt", "neu");
    copy(Day(1));
    ASSERT_FALSE(runsOnMedium().empty());
    const std::string versions = Utf8(versionsFolder()) + Sep;
    struct Case {
        const char* name;
        bool testOnly;
        bool restore;
        const char* filter;
    };
    const Case cases[] = {
        {"restore", false, true, "*.*"},
        {"restore of two patterns", false, true, "*.txt;*.jpg"},
        {"copy of the medium", false, false, "*.*"},
        {"test of the medium", true, false, "*.*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::RunRequest r;
        r.filter = c.filter;
        r.testOnly = c.testOnly;
        if (c.restore) {
            r.source = ziel();
            r.destination = quelle();
        } else {
            // The medium copied elsewhere, as a backup of the stick.
            r.source = ziel();
            r.destination = Utf8(tree.path("Zweitsicherung"));
            r.keepVersions = true;
        }
        const engine::RunResult result = run(r, Day(2));
        EXPECT_EQ(result.failed, 0) << report();
        EXPECT_EQ(result.skipped, 1) << report();
        const std::string destination = engine->MakeDestName(versions);
        EXPECT_TRUE(
            hasLine("Übersprungen: " + versions + " -> " + destination + ": " + engine::VersionsReason))
            << report();
        EXPECT_FALSE(fs::exists(FromUtf8(destination)));
        EXPECT_EQ(count(engine::VersionsReason), 1u) << report();
        // Nothing of the versions was collected.
        for (std::size_t i = 0; i < engine->FileTable.size(); ++i)
            EXPECT_EQ(engine->FileTable.FileName(i).find("Trelvani-Versionen"), std::string::npos)
                << engine->FileTable.FileName(i);
    }
}

// A test run says, after its result, what the versions on the medium take; without a versions folder
// it says nothing of them.
TEST_F(VersionsRunTest, ATestRunSaysWhatTheKeptVersionsTake) {
    engine::RunRequest test = request();
    test.testOnly = true;
    engine::RunResult r = run(test, Day(1));
    EXPECT_FALSE(r.versionBytes.has_value());
    EXPECT_EQ(outcome.versionsSentence, "");

    change("notiz.txt", "Notiz, länger als vorher");
    change("Briefe/an Jörg.txt", "Liebe Grüße");
    copy(Day(2));
    tree.file("Stick/Trelvani-Versionen/Eigenes/x.bin", std::string(2000, 'x'));
    r = run(test, Day(3));
    const std::uint64_t kept = std::string("Notiz").size() + std::string("Lieber Jörg").size() + 2000;
    ASSERT_TRUE(r.versionBytes.has_value());
    EXPECT_EQ(*r.versionBytes, kept);
    EXPECT_EQ(outcome.versionsSentence, "Die aufbewahrten Versionen ersetzter Dateien belegen auf dem Ziel " +
                                            engine::ByteText(kept) + ".");
    EXPECT_EQ(engine::VersionsSentence(r), outcome.versionsSentence);
    EXPECT_EQ(outcome.resultSentence, "Verleich beendet, 0 von 3 Dateien sind unterschiedlich.");
    EXPECT_FALSE(outcome.sizeSentence.empty());
    // A copy's outcome says nothing of them.
    copy(Day(4));
    EXPECT_EQ(outcome.versionsSentence, "");
}

// A version asked for comes back where its file was, byte for byte, over the newer spoiled file; into
// another folder as well; with "never" only where nothing is there. A version of no run is refused.
TEST_F(VersionsRunTest, AKeptVersionComesBackWhereItsFileWas) {
    const std::string good = ReadFile(tree.path("Dokumente/Briefe/an Jörg.txt"));
    change("Briefe/an Jörg.txt", "verdorben");
    const Clock::time_point when = Day(1);
    copy(when, OverwritePolicy::Always);
    const std::string stamp = StampOf(when);
    const auto before = Files(tree.path("Dokumente"));

    engine::RecoverRequest preview;
    preview.versions = {{stamp, localPath("Briefe/an Jörg.txt")}};
    preview.testOnly = true;
    engine::RunResult r = recover(preview);
    EXPECT_EQ(r.copied, 1) << report();
    EXPECT_EQ(Files(tree.path("Dokumente")), before);

    // Named by its path among the versions, the backup's or the original's: the same file.
    for (const std::string& path :
         {Utf8(inVersions(stamp, "Briefe/an Jörg.txt").make_preferred()),
          Utf8(inBackup("Briefe/an Jörg.txt").make_preferred()), localPath("Briefe/an Jörg.txt")}) {
        SCOPED_TRACE(path);
        tree.file("Dokumente/Briefe/an Jörg.txt", "verdorben");
        ASSERT_TRUE(SetWriteTime(tree.path("Dokumente/Briefe/an Jörg.txt"),
                                 platform::StatusOf(Utf8(inBackup("Briefe/an Jörg.txt")))->lastWrite));
        engine::RecoverRequest back;
        back.versions = {{stamp, path}};
        r = recover(back);
        EXPECT_EQ(r.copied, 1) << report();
        EXPECT_EQ(r.failed, 0) << report();
        auto expected = before;
        expected["Briefe/an Jörg.txt"] = good;
        EXPECT_EQ(Files(tree.path("Dokumente")), expected);
        EXPECT_TRUE(hasLine("Kopiert: " + Utf8(inVersions(stamp, "Briefe/an Jörg.txt").make_preferred()) +
                            " -> " + localPath("Briefe/an Jörg.txt")))
            << report();
    }
    // The versions and the backup are as they were.
    EXPECT_EQ(ReadFile(inVersions(stamp, "Briefe/an Jörg.txt")), good);
    EXPECT_EQ(ReadFile(inBackup("Briefe/an Jörg.txt")), "verdorben");

    // All the run kept, into another folder.
    engine::RecoverRequest elsewhere;
    elsewhere.versions = {{stamp, quelle()}};
    elsewhere.to = Utf8(tree.path("Zurück"));
    r = recover(elsewhere);
    EXPECT_EQ(r.copied, 3) << report();
    EXPECT_EQ(Files(tree.path("Zurück")), Files(inVersions(stamp)));

    // "Never" writes only what is missing.
    tree.file("Dokumente/Briefe/an Jörg.txt", "verdorben");
    fs::remove(tree.path("Dokumente/notiz.txt"));
    engine::RecoverRequest never;
    never.versions = {{stamp, quelle()}};
    never.overwrite = OverwritePolicy::Never;
    r = recover(never);
    EXPECT_EQ(r.copied, 1) << report();
    EXPECT_EQ(ReadFile(tree.path("Dokumente/notiz.txt")), "Notiz");
    EXPECT_EQ(ReadFile(tree.path("Dokumente/Briefe/an Jörg.txt")), "verdorben");

    engine::RecoverRequest wrong;
    wrong.quelle = quelle();
    wrong.ziel = ziel();
    wrong.versions = {{"2027-02-30 10.00.00", quelle()}};
    EXPECT_EQ(engine::RecoverRefusal(place(), wrong),
              "2027-02-30 10.00.00: " + std::string(engine::NoVersionRunReason));
    wrong.versions = {{stamp, Utf8(tree.path("Anderswo/x.txt"))}};
    EXPECT_EQ(engine::RecoverRefusal(place(), wrong),
              Utf8(tree.path("Anderswo/x.txt")) + ": " + engine::OutsideBackupReason);
    // A run of that form that kept nothing there: a line, nothing written.
    engine::RecoverRequest none;
    none.versions = {{StampOf(Day(9)), quelle()}};
    r = recover(none);
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(r.failed, 1) << report();
    EXPECT_EQ(count(engine::NotInBackupReason), 1u) << report();
}
