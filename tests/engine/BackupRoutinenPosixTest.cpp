// The run object's cases that need POSIX: a mount table of the test's own, local times through TZ,
// nanosecond times set with utimensat, mode bits, another user, links, tmpfs, Linux drive folders.
#include "engine/BackupRoutinen.h"
#include "engine/NowText.h"
#include "engine/ReportStore.h"
#include "engine/Run.h"
#include "platform/Drives.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"
#include "tests/support/TempTree.h"
#include "tests/support/Unprivileged.h"

#include "tests/support/GivenMounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace trelvani;
using engine::BackupRoutinen;
using trelvani::test::TempTree;
namespace fs = std::filesystem;

namespace {

using test::GivenMounts;

// A file that cannot be opened gives an empty text, just like an empty file; where the difference
// matters, the caller must ask for existence first.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void SetTime(const fs::path& p, std::int64_t seconds, long nanoseconds = 0) {
    // UTIME_OMIT leaves the access time alone; only the modification time is set, down to the
    // nanosecond. A failed assertion leaves just this helper, and the calling test goes on.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Everything about a tree that a run could change: names, kinds, modes, sizes, times, contents.
std::string Listing(const fs::path& root) {
    // The map sorts by relative path, so the order in which the file system lists its entries does
    // not matter. lstat describes a link itself, not its target, and access times are left out
    // because reading may change them.
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        lstat(it->path().c_str(), &st);
        std::ostringstream line;
        line << std::oct << st.st_mode << std::dec << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec;
        if (S_ISREG(st.st_mode))
            line << ' ' << ReadAll(it->path());
        entries[fs::relative(it->path(), root).string()] = line.str();
    }
    std::string out;
    for (const auto& [name, line] : entries)
        out += name + ": " + line + "\n";
    return out;
}

std::size_t CountStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    // A prefix found at position 0 means that the line starts with it; rfind with 0 looks at no
    // later position.
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// An engine with a fixed clock and locale, and a mount table in which the test tree lies on one
// file system of a type the test chooses.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Zone, clock and locale are fixed so that the stamps in the report equal Now on every
        // machine.
        setenv("TZ", "UTC", 1);
        tzset();
        useFileSystem("ext4");
        engine->Clock = [] {
            return std::chrono::system_clock::from_time_t(1'797'308'451);
        }; // 2026-12-15 04:20:51
        engine->Locale = std::locale::classic();
        // The run records go into the temporary tree and not into the state folder of the user who
        // runs the tests.
        engine->RecordFolder = tree.path("runs").string();
    }
    void useFileSystem(const std::string& type) {
        // The longer mount point covers the test tree, so the engine sees the type chosen here,
        // whatever the tree really lies on.
        engine->Drives = platform::DrivesOf(std::make_shared<GivenMounts>(std::vector<platform::MountEntry>{
                                                {"/", "ext4"}, {tree.root().string(), type}}),
                                            platform::DefaultNetworkDrivesFolder());
    }

    std::string src() const { return tree.path("Quelle").string(); }
    std::string dst() const { return tree.path("Ziel").string(); }
    // The destination of a source file given relative to the tree.
    fs::path destOf(const std::string& relative) const {
        // The destination repeats the whole source path without its leading separator: for a tree
        // at /tmp/t, Quelle/f.txt ends up as /tmp/t/Ziel/tmp/t/Quelle/f.txt.
        return tree.path("Ziel/" + tree.path(relative).string().substr(1));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // Keeps the order of the file table, duplicates included, which the collection test
        // depends on.
        for (const auto& rec : engine->FileTable)
            out.push_back(fs::relative(rec.FileName, tree.path("Quelle")).string());
        return out;
    }
    struct Result {
        // No run can count -1 files, so a count that was never filled in shows up in the
        // comparison.
        std::int32_t copied = -1;
        std::int32_t total = -1;
    };
    // A whole run as the window and the command line start it.
    Result run(const std::string& filter, bool testOnly, std::uint8_t mode = 0, bool verify = false) {
        engine::RunRequest request;
        request.source = src();
        request.destination = dst();
        request.filter = filter;
        // The cast lets through numbers without a named policy, which the table of overwrite modes
        // uses with 7 and 255.
        request.overwrite = static_cast<engine::OverwritePolicy>(mode);
        request.verify = verify;
        request.testOnly = testOnly;
        // Every run gets a new object made from the last one, which takes over the clock and the
        // locale. After run(), engine is therefore another object than before, and the report
        // belongs to the run just done. The status texts, in contrast, go on collecting in this
        // fixture.
        engine = engine::NextRun(*engine);
        const engine::RunResult r =
            engine::Run(engine, request, {[this](const std::string& s) { status.push_back(s); }, nullptr});
        return {r.copied, r.total};
    }

    // Declared ahead of the engine and so destroyed after it: the folders outlast the object that
    // works in them.
    TempTree tree;
    std::shared_ptr<BackupRoutinen> engine = std::make_shared<BackupRoutinen>();
    std::vector<std::string> status;
};

constexpr const char* Now = "12/15/26 04:20:51";

} // namespace

// --- collection ---

TEST_F(EngineTest, PatternsWalkInOrderAndAFileMatchingTwoIsEnteredTwice) {
    tree.file("Quelle/a.txt");
    tree.file("Quelle/sub/b.doc");
    tree.file("Quelle/sub/ä.txt");
    tree.file("Quelle/c.doc");
    engine->BackupInit(false, 0, [this](const std::string& s) { status.push_back(s); });
    // Two files match *.doc and two match *.txt; a* then finds a.txt once more and makes five.
    // ä.txt does not begin with a.
    EXPECT_EQ(engine->CollectFiles(src(), dst(), "*.doc;*.txt;a*"), 5);

    auto n = names();
    // Within one walk the folder's order is the file system's; the walks themselves are in pattern order.
    std::sort(n.begin(), n.begin() + 2);
    // Sorting goes walk by walk: entries 0 and 1 come from *.doc, 2 and 3 from *.txt. One sort
    // over the whole list would hide a wrong order of the patterns.
    std::sort(n.begin() + 2, n.begin() + 4);
    EXPECT_EQ(n, (std::vector<std::string>{"c.doc", "sub/b.doc", "a.txt", "sub/ä.txt", "a.txt"}));
    // One status per pattern, and the count runs on: 2, then 2 more, then 1 more.
    EXPECT_EQ(status,
              (std::vector<std::string>{"2 Dateien gefunden", "4 Dateien gefunden", "5 Dateien gefunden"}));
    EXPECT_EQ(engine->FileCount.load(), 5);
    EXPECT_EQ(engine->Report.lines(),
              std::vector<std::string>{std::string(Now) +
                                       ": Suche Dateien mit Filter: *.doc;*.txt;a* für "
                                       "Backup/Synchronisieren in " +
                                       src()});
}

// --- destination names ---

TEST_F(EngineTest, DestinationMirrorsTheWholeSourcePath) {
    struct Case {
        std::string destFolder;
        std::string source;
        std::string destination;
    };
    const Case cases[] = {
        {"/media/anna/STICK/Sicherung", "/home/anna/Daten/Briefe/a.txt",
         "/media/anna/STICK/Sicherung/home/anna/Daten/Briefe/a.txt"},
        {"/media/anna/STICK/Sicherung/", "/home/anna/Daten/Briefe/a.txt",
         "/media/anna/STICK/Sicherung/home/anna/Daten/Briefe/a.txt"},
        {"/ziel/", "/a.txt", "/ziel/a.txt"}, // a file in the root's top folder
        {"/ziel/", "/home/ü€/x", "/ziel/home/ü€/x"},
        {"/ziel/", "relativ/b", "/ziel/b"}, // no drive: everything after the first separator
        // A removable or network drive's folder is its drive part, as "E:\" is on Windows.
        {"/home/anna/Daten/", "/media/anna/STICK/Sicherung/home/anna/Daten/a.txt",
         "/home/anna/Daten/Sicherung/home/anna/Daten/a.txt"},
        {"/z/", "/run/media/anna/Karte/DCIM/1.jpg", "/z/DCIM/1.jpg"},
        {"/z/", "/mnt/platte/b", "/z/b"},
        {"/z/", "/home/anna/Laufwerke/X/Freigabe/c", "/z/Freigabe/c"},
        {"/z/", "/home/anna/LaufwerkeX/c", "/z/home/anna/LaufwerkeX/c"},
    };
    // The folder for network drives is given here, so X below it is a drive whose folder drops out
    // of the name. LaufwerkeX merely begins alike and is mirrored in full. None of these paths is
    // created; the names alone decide.
    engine->Drives = platform::DrivesOf(platform::SystemMountTable(), "/home/anna/Laufwerke/");
    for (const auto& c : cases) {
        engine->BackupInit(false, 0, nullptr);
        engine->CollectFiles("", c.destFolder, "*.*");                      // sets the folder as given
        engine->DestFolder = platform::WithTrailingSeparator(c.destFolder); // as a real collection would
        EXPECT_EQ(engine->MakeDestName(c.source), c.destination);
    }
}

// --- copy pass ---

TEST_F(EngineTest, OverwriteModes) {
    enum Dest { Missing, Older, Equal, Newer };
    struct Case {
        std::uint8_t mode;
        Dest dest;
        bool copies;
    };
    // Mode 0 copies where the destination is missing or older, mode 1 in every case, mode 2 only
    // where it is missing. The unnamed values 7 and 255 behave like mode 1.
    const Case cases[] = {
        {0, Missing, true}, {0, Older, true},  {0, Equal, false},  {0, Newer, false},  {1, Missing, true},
        {1, Older, true},   {1, Equal, true},  {1, Newer, true},   {2, Missing, true}, {2, Older, false},
        {2, Equal, false},  {2, Newer, false}, {255, Equal, true}, {7, Newer, true},
    };
    const std::int64_t sourceTime = 1'700'000'000;
    for (const auto& c : cases) {
        for (bool testOnly : {true, false}) {
            const std::string what = "mode " + std::to_string(c.mode) + " dest " + std::to_string(c.dest) +
                                     (testOnly ? " test" : " copy");
            // Without this, the copy made for the previous case would still lie there and a
            // missing destination would not be missing.
            fs::remove_all(tree.path("Ziel"));
            const auto source = tree.file("Quelle/f.txt", "neu");
            // The time is set after the file is written, since writing changes it.
            SetTime(source, sourceTime, 500'000'000);
            const auto dest = destOf("Quelle/f.txt");
            if (c.dest != Missing) {
                tree.file(fs::relative(dest, tree.root()).string(), "alt");
                // Older and newer differ from the source by one millisecond within the same
                // second, so a comparison of whole seconds would take all three for equal.
                const long ns = c.dest == Older ? 499'000'000 : c.dest == Equal ? 500'000'000 : 501'000'000;
                SetTime(dest, sourceTime, ns);
            }
            const Result r = run("*.*", testOnly, c.mode);
            EXPECT_EQ(r.total, 1) << what;
            EXPECT_EQ(r.copied, c.copies ? 1 : 0) << what;
            const std::string line = std::string(testOnly ? "Verändert: " : "Kopiert: ") + source.string() +
                                     " -> " + dest.string();
            const auto lines = engine->Report.lines();
            EXPECT_EQ(std::count(lines.begin(), lines.end(), line), c.copies ? 1 : 0) << what;
            // The search, start and end lines are always there; a copied file adds the fourth.
            EXPECT_EQ(engine->Report.size(), c.copies ? 4u : 3u) << what;
            const bool written = !testOnly && c.copies;
            // New text is expected only after a real run that copies. Otherwise the old state must
            // remain, whether that is the old text or no file at all.
            EXPECT_EQ(fs::exists(dest) ? ReadAll(dest) : "(none)", written             ? "neu"
                                                                   : c.dest == Missing ? "(none)"
                                                                                       : "alt")
                << what;
        }
    }
}

TEST_F(EngineTest, ReportLinesOfAWholeRun) {
    const auto a = tree.file("Quelle/ä.txt", "1");
    const Result r = run("*.*", false);
    EXPECT_EQ(r.copied, 1);
    const std::string now = Now;
    // Only the lines about the run as a whole carry a time; the line for a file begins with its
    // verb, which is what the counts in the other tests look for.
    EXPECT_EQ(engine->Report.lines(),
              (std::vector<std::string>{
                  now + ": Suche Dateien mit Filter: *.* für Backup/Synchronisieren in " + src(),
                  now + ": Start Backup/Synchronisieren",
                  "Kopiert: " + a.string() + " -> " + destOf("Quelle/ä.txt").string(),
                  now + ": Kopieren beendet, 1 Dateien kopiert",
              }));
}

TEST_F(EngineTest, EmptyTableStillHasStartAndEndLines) {
    // The source exists but holds nothing, so there is no match and also no error: the report has
    // its search, start and end lines and nothing else.
    tree.folder("Quelle");
    const Result r = run("*.*", false);
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(r.total, 0);
    ASSERT_EQ(engine->Report.size(), 3u);
    EXPECT_EQ(engine->Report.lines()[2], std::string(Now) + ": Kopieren beendet, 0 Dateien kopiert");
}

TEST_F(EngineTest, SecondRunCopiesNothingAndKeepsTimesAndModes) {
    tree.file("Quelle/a/b/c.txt", "c");
    const auto ro = tree.file("Quelle/nur-lesen.txt", "r");
    chmod(ro.c_str(), 0444);
    // If the copy kept less than the full nanoseconds, say 987654 microseconds, the source would
    // look newer and the second run would copy it again.
    SetTime(ro, 1'600'000'000, 987'654'321);
    EXPECT_EQ(run("*.*", false).copied, 2);
    // The copy took over the source's bits, and then the source lost its read-only state.
    EXPECT_EQ(fs::status(destOf("Quelle/nur-lesen.txt")).permissions() & fs::perms::owner_write,
              fs::perms::none);
    // This changes the source's mode but not its time, so the second run still finds nothing to
    // do.
    EXPECT_NE(fs::status(ro).permissions() & fs::perms::owner_write, fs::perms::none);
    const Result second = run("*.*", false);
    EXPECT_EQ(second.copied, 0);
    EXPECT_EQ(second.total, 2);
}

TEST_F(EngineTest, ReadOnlyDestinationIsOverwritten) {
    tree.file("Quelle/x", "neu");
    const auto dest = tree.file(fs::relative(destOf("Quelle/x"), tree.root()).string(), "alt");
    // The old file is read-only while its source is not, and mode 1 takes the age out of the
    // question: only the write protection could stop the copy.
    chmod(dest.c_str(), 0444);
    chmod(tree.path("Quelle/x").c_str(), 0644);
    EXPECT_EQ(run("*.*", false, 1).copied, 1);
    EXPECT_EQ(ReadAll(dest), "neu");
}

TEST_F(EngineTest, TestRunLeavesTheDiskUntouched) {
    const auto ro = tree.file("Quelle/ro.txt", "r");
    // A real run would take the read-only state from this source. The listing contains the modes,
    // so a test run that did the same would be noticed.
    chmod(ro.c_str(), 0444);
    tree.file("Quelle/neu/tief/n.txt", "n");
    const auto old = tree.file("Quelle/alt.txt", "a2");
    // The source is 100 seconds newer than its destination, so this file counts as changed. With
    // the two that have no destination yet, that makes 3.
    SetTime(old, 1'700'000'100);
    const auto dest = tree.file(fs::relative(destOf("Quelle/alt.txt"), tree.root()).string(), "a1");
    chmod(dest.c_str(), 0444);
    SetTime(dest, 1'700'000'000);
    // The source and the destination; the run records (in the user's state folder) are no part of them.
    const auto listing = [&] {
        // Entries begin with their relative path, so those of the record folder can be told by
        // "runs". The root itself is not listed, which matters because making that folder changes
        // the root's time.
        std::istringstream all(Listing(tree.root()));
        std::string kept;
        for (std::string line; std::getline(all, line);)
            if (line.rfind("runs", 0) != 0)
                kept += line + "\n";
        return kept;
    };
    const std::string before = listing();
    const Result r = run("*.*", true);
    EXPECT_EQ(r.copied, 3);
    EXPECT_EQ(CountStartingWith(engine->Report.lines(), "Verändert: "), 3u);
    EXPECT_EQ(listing(), before);
}

TEST_F(EngineTest, StatusAfterEveryHundredthFileAndCancel) {
    for (int i = 0; i < 250; ++i)
        tree.file("Quelle/f" + std::to_string(i), "x");
    Result r = run("*.*", true);
    EXPECT_EQ(r.copied, 250);
    // Progress is told at full hundreds only: there are texts for 100 and 200, none for the last
    // 50 files.
    const std::vector<std::string> expected = {
        "Suche nach Dateien...", "250 Dateien gefunden", "250 Dateien gefunden.",
        "100 von 250 Dateien bearbeitet, 100 kopiert", "200 von 250 Dateien bearbeitet, 200 kopiert"};
    EXPECT_EQ(status, expected);

    // A cancel given at the first status text stops the pass right there, without the end line.
    status.clear();
    // The first run was a test run and wrote nothing, so all 250 files are still to be copied. The
    // same object is used again; BackupInit gives it a new status function, which the copy pass
    // calls from within its loop.
    engine->BackupInit(false, 0, [this](const std::string& s) {
        status.push_back(s);
        if (s.find("bearbeitet") != std::string::npos)
            engine->CancelRequested = true;
    });
    engine->CollectFiles(src(), dst(), "*.*");
    engine->BackupFiles(r.copied, r.total, false);
    // The request arrives with the status after file 100 and takes effect before file 101, so
    // count, index, report lines and files on disk all agree on 100.
    EXPECT_EQ(r.copied, 100);
    EXPECT_EQ(r.total, 250);
    EXPECT_EQ(engine->CurrentIndex, 100);
    EXPECT_EQ(CountStartingWith(engine->Report.lines(), "Kopiert: "), 100u);
    // The last line is still one about a file: a cancelled pass writes no end line.
    EXPECT_NE(engine->Report.back().find("Kopiert: "), std::string::npos);
    // All sources lie directly in Quelle, so the entries of this one folder are all the copies
    // there are.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(destOf("Quelle"))), fs::directory_iterator()),
              100);

    // Already set when the pass begins: nothing is handled.
    engine->BackupFiles(r.copied, r.total, false);
    // The pass sets its index back to 0 but does not clear the request; that is left to the
    // caller.
    EXPECT_EQ(engine->CurrentIndex, 0);
    engine->CancelRequested = false;
}

TEST_F(EngineTest, VerificationCopiesAChangingSourceAtMostThreeTimes) {
    // A kernel file reports size 0 but reads differently every time: no copy can ever agree with it.
    struct Case {
        bool verify;
        std::int32_t copied;
        std::size_t errors;
    };
    // Every attempt counts as a copy and gets its own line. Without verification there is one.
    // With it there are three that do not agree with the source, followed by a single error line.
    const Case cases[] = {{false, 1, 0}, {true, 3, 1}};
    for (const auto& c : cases) {
        // Mode 1 copies whatever the times say, so the number of attempts depends on verification
        // alone.
        engine->BackupInit(c.verify, 1, nullptr);
        // The table is filled by hand here, without a collection. The folder must therefore be set
        // first and end with a separator, because MakeDestName builds on it, and FileCount must
        // match the table.
        engine->DestFolder = dst() + "/";
        engine->FileTable.push_back({"/proc/self/stat", engine->MakeDestName("/proc/self/stat"), 0, 0});
        engine->FileCount = 1;
        Result r;
        engine->BackupFiles(r.copied, r.total, false);
        EXPECT_EQ(r.copied, c.copied) << c.verify;
        EXPECT_EQ(CountStartingWith(engine->Report.lines(), "Kopiert: /proc/self/stat -> "),
                  std::size_t(c.copied));
        EXPECT_EQ(CountStartingWith(engine->Report.lines(), "Fehler beim Kopieren von /proc/self/stat -> "),
                  c.errors);
    }
}

TEST_F(EngineTest, VerifiedCopyOfAnOrdinaryFileIsCopiedOnce) {
    tree.file("Quelle/v.bin", std::string(300000, 'v'));
    const Result r = run("*.*", false, 0, true);
    // Repeated attempts would raise this count, as the test above shows; 1 means that the first
    // comparison already agreed.
    EXPECT_EQ(r.copied, 1);
    EXPECT_EQ(CountStartingWith(engine->Report.lines(), "Fehler"), 0u);
}

TEST_F(EngineTest, FailedCopyKeepsOldDestinationAndReportsIt) {
    // The other user must be able to pass through the root; otherwise the run would already fail
    // on the way to the source.
    fs::permissions(tree.root(), fs::perms::all);
    const auto source = tree.file("Quelle/x.txt", "neu");
    const auto dest = tree.file(fs::relative(destOf("Quelle/x.txt"), tree.root()).string(), "alt");
    for (auto p = tree.path("Quelle"); p != tree.root(); p = p.parent_path())
        chmod(p.c_str(), 0755);
    chmod(source.c_str(), 0644);
    for (auto p = dest.parent_path(); p != tree.root(); p = p.parent_path())
        chmod(p.c_str(), 0755); // readable, not writable for others
    // The upper destination folder stays open. Only the one that holds x.txt is closed on the next
    // line, so the failure happens at the copy itself.
    chmod(tree.path("Ziel").c_str(), 0777);
    chmod(dest.parent_path().c_str(), 0555);

    // Count and report leave the function as one text, and the checks below use that text only,
    // not the fixture's engine. Mode 1 makes sure that the copy is tried.
    const std::string report = test::RunUnprivileged([&] {
        const Result r = run("*.*", false, 1);
        std::string out = std::to_string(r.copied) + "\n";
        for (const auto& line : engine->Report.lines())
            out += line + "\n";
        return out;
    });
    EXPECT_EQ(report.substr(0, 2), "0\n");
    EXPECT_NE(report.find("Fehler beim Kopieren von " + source.string() + " -> " + dest.string() + ": " +
                          "Zugriff verweigert\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(ReadAll(dest), "alt");
    // The folder must hold the old file and nothing else: a copy that failed half way may not
    // leave a partial file beside it.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dest.parent_path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"x.txt"}) << "a temporary file was left behind";
}

// --- report file ---

TEST_F(EngineTest, SaveReportWritesUtf8LinesWithCrLfAndReplacesTheFile) {
    // The old report is longer than the new one, so writing over it without cutting it off would
    // leave its end behind.
    const auto file = tree.file("Tolvrin.txt", "an old and longer report\r\n\r\n\r\n");
    engine->BackupInit(false, 0, nullptr);
    engine->Report.add("Verändert: ä -> €");
    engine->Report.add("");
    engine->SaveReport(file.string());
    // Each line ends with CR LF, the empty one too, and no mark stands at the start.
    EXPECT_EQ(ReadAll(file), "Verändert: ä -> €\r\n\r\n");
    engine->Report.clear();
    engine->SaveReport(file.string());
    // An empty report still replaces the file; the old lines must not survive.
    EXPECT_EQ(ReadAll(file), "");
}

TEST_F(EngineTest, NamesThatLookLikeLinesGiveOneLineEach) {
    // The name contains a line end followed by a text that looks just like the closing line of a
    // run. Written as it is, it would add a false end line with 9999 files to the report.
    tree.file("Quelle/a\r\n12/15/26 04:20:51: Kopieren beendet, 9999 Dateien kopiert", "x");
    // The byte FF never occurs in UTF-8, so it too must be written in escaped form for the report
    // to stay valid text.
    tree.file("Quelle/b\xff.txt", "y");
    run("*.*", false);
    const auto file = tree.path("Ziel/Tolvrin.txt");
    engine->SaveReport(file.string());
    const std::string text = ReadAll(file);
    // The search line, the start line, two copied lines and the end line: no more.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << text;
    EXPECT_NE(text.find("/a\\x0D\\x0A12/15/26 04:20:51: Kopieren beendet, 9999 Dateien kopiert -> "),
              std::string::npos);
    EXPECT_NE(text.find("/b\\xFF.txt -> "), std::string::npos);
}

TEST_F(EngineTest, TheReportReplacesALinkOfItsNameAndNeverWritesThroughIt) {
    const auto target = tree.file("fremd.txt", "nicht anfassen");
    tree.folder("Ziel");
    tree.link("Ziel/Tolvrin.txt", target);
    // The test run fills the report without writing to Ziel, so the link is still in place when
    // the report is saved.
    run("*.*", true);
    engine->SaveReport(tree.path("Ziel/Tolvrin.txt").string());
    // Opening the name for writing would follow the link and overwrite the foreign file. The link
    // itself must be replaced by a plain file.
    EXPECT_EQ(ReadAll(target), "nicht anfassen");
    EXPECT_FALSE(fs::is_symlink(tree.path("Ziel/Tolvrin.txt")));
    EXPECT_NE(ReadAll(tree.path("Ziel/Tolvrin.txt")).find("Start Backup/Synchronisieren"), std::string::npos);
}

// A full medium: the new report does not fit, the old one stays whole and nothing is left beside it.
TEST_F(EngineTest, AReportThatDoesNotFitKeepsThePreviousOne) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    const auto small = tree.folder("klein");
    if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + small.string() + "'").c_str()) != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    const auto file = small / "Tolvrin.txt";
    std::ofstream(file, std::ios::binary) << "der alte Bericht\r\n";
    engine->BackupInit(false, 0, nullptr);
    // Each line takes at least 57 bytes with its line end, so 2000 of them need over 114000 bytes,
    // and the medium has 65536.
    for (int i = 0; i < 2000; ++i)
        engine->Report.add("Kopiert: /eine/ziemlich/lange/quelle/" + std::to_string(i) + " -> /und/ihr/ziel");
    EXPECT_THROW(engine->SaveReport(file.string()), engine::ReportError);
    EXPECT_EQ(ReadAll(file), "der alte Bericht\r\n");
    // The entries are counted before the unmount, since the folder beneath is empty, and compared
    // after it. The checks in between do not end the test, so the unmount is reached even if one
    // of them fails.
    const auto names = std::distance(fs::directory_iterator(small), fs::directory_iterator());
    std::system(("umount '" + small.string() + "'").c_str());
    EXPECT_EQ(names, 1);
}

// The report's stamp: the locale's short date and long time, in the zone's offset of that moment.
TEST(NowText, ShortDateAndLongTimeInTheLocalZone) {
    const char* old = std::getenv("TZ");
    const std::optional<std::string> oldZone = old ? std::optional<std::string>(old) : std::nullopt;
    // In this notation CET-1 lies one hour ahead of UTC, and summer time adds another from the
    // last Sunday in March to the last Sunday in October.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    using std::chrono::system_clock;
    const std::string summer =
        engine::NowText(system_clock::from_time_t(1'593'561'600), std::locale::classic());
    const std::string winter =
        engine::NowText(system_clock::from_time_t(1'606'780'799), std::locale::classic());
    // The zone is put back before the comparisons, so a wrong text cannot leave the process in the
    // wrong zone.
    if (oldZone)
        setenv("TZ", oldZone->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    // Midnight UTC on 1 July becomes 02:00 with two hours added. The last second of 30 November
    // becomes 00:59:59 with one, so the date moves on as well.
    EXPECT_EQ(summer, "07/01/20 02:00:00");
    EXPECT_EQ(winter, "12/01/20 00:59:59");
}

// --- drives ---

TEST(DriveAvailable, DriveModel) {
    TempTree tree;
    tree.folder("Laufwerke");
    tree.folder("share");
    tree.link("Laufwerke/X", tree.path("share"));
    // X leads to a folder that exists, Y to one that does not, and Z has no link at all. Only X
    // may count as available.
    tree.link("Laufwerke/Y", tree.path("gone"));
    const std::string net = tree.path("Laufwerke").string() + "/";
    // Drives below /media, /run/media and /mnt are looked up in this table and not on the disk, so
    // /mnt/leer is missing although nothing about the machine was asked.
    const GivenMounts mounts({{"/", "ext4"},
                              {"/media/anna/STICK", "vfat"},
                              {"/mnt/platte", "ext4"},
                              {"/run/media/bernd/Karte", "exfat"}});
    struct Case {
        std::string path;
        bool available;
    };
    // Only the drive part decides. Sicherung and Ordner are never created, yet their paths count
    // as available because their drive is there. The folder for network drives names no drive
    // itself and falls to the root drive, while empty, relative and server paths belong to none.
    const Case cases[] = {
        {"/media/anna/STICK", true},
        {"/media/anna/STICK/Sicherung/", true},
        {"/media/anna/ANDERER/Sicherung", false},
        {"/media/bernd/STICK/x", false}, // the same name for another user is another folder
        {"/media/anna", true},           // no drive name: the root drive
        {"/run/media/bernd/Karte/a", true},
        {"/run/media/bernd/Fehlt/a", false},
        {"/mnt/platte/a", true},
        {"/mnt/leer", false},
        {"/home/anna/Dokumente", true},
        {"/", true},
        {net + "X/Ordner", true},
        {net + "Y/Ordner", false},
        {net + "Z", false},
        {net, true},
        {"", false},
        {"relativ/pfad", false},
        {"E", false},
        {"//server/freigabe", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::DriveAvailable(c.path, mounts, net), c.available) << c.path;
}
