// The copy pass with several files in flight on a slow medium: what a user or a script sees (report,
// counts, status texts, result, files) is what one file after the other makes.
#include "engine/Run.h"
#include "platform/Medium.h"
#include "tests/support/Files.h"
#include "tests/support/FuseMounts.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <thread>
#include <tuple>

using namespace trelvani;
using test::TempTree;
namespace fs = std::filesystem;

namespace {

// What a run showed, times aside (the clock stands still).
struct Seen {
    engine::RunResult result;
    std::vector<std::string> report;
    std::vector<std::string> status;
    std::map<std::string, std::string> files; // below the destination, with their content

    bool operator==(const Seen& o) const {
        const auto counts = [](const engine::RunResult& r) {
            return std::tuple(r.started, r.copied, r.total, r.failed, r.skipped, r.cancelled, r.abandoned,
                              r.bytesToCopy);
        };
        return counts(result) == counts(o.result) && report == o.report && status == o.status &&
               files == o.files;
    }
};

std::map<std::string, std::string> FilesBelow(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).string()] = test::ReadFile(e.path());
    return out;
}

void PrintTo(const Seen& seen, std::ostream* os) {
    *os << "copied " << seen.result.copied << " of " << seen.result.total << ", failed " << seen.result.failed
        << (seen.result.cancelled ? ", cancelled" : "") << "\n";
    for (const auto& line : seen.report)
        *os << "  " << line << "\n";
    for (const auto& text : seen.status)
        *os << "  [" << text << "]\n";
    *os << "  " << seen.files.size() << " files\n";
}

class InFlightTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.folder("langsam");
        slow = std::make_unique<test::SlowMount>(
            tree.path("langsam"), tree.path("stick"),
            test::SlowMountOptions{.writeDelayMs = 2, .holdFile = tree.path("halten")});
        if (!slow->ok())
            GTEST_SKIP() << slow->why();
        engine->RecordFolder = tree.path("runs").string();
        engine->Clock = [] { return std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000)); };
    }
    std::string src() const { return tree.path("Quelle").string(); }
    std::string dest() const { return slow->path().string(); }

    // A run into the slow medium with workers files in flight; a cancel at the status text that begins
    // with cancelAt.
    Seen run(int workers, engine::RunRequest request, const std::string& cancelAt = {}) {
        engine = engine::NextRun(*engine);
        engine->CopyWorkers = workers;
        Seen seen;
        engine::RunCallbacks callbacks;
        callbacks.status = [&](const std::string& text) {
            seen.status.push_back(text);
            if (!cancelAt.empty() && text.rfind(cancelAt, 0) == 0)
                engine->CancelRequested = true;
        };
        seen.result = engine::Run(engine, request, callbacks);
        seen.report = engine->Report.lines();
        seen.files = FilesBelow(slow->path());
        return seen;
    }
    engine::RunRequest request(const std::string& filter = "*.*") const {
        engine::RunRequest r;
        r.source = src();
        r.destination = dest();
        r.filter = filter;
        return r;
    }
    // Empties the medium for the next run, through the mount, so that the kernel forgets the files too.
    void wipe() {
        for (const auto& e : fs::directory_iterator(slow->path()))
            fs::remove_all(e.path());
    }

    TempTree tree;
    std::unique_ptr<test::SlowMount> slow;
    std::shared_ptr<engine::BackupRoutinen> engine = std::make_shared<engine::BackupRoutinen>();
};

// 250 files in five folders (two status texts), one of them blocked by a folder of its name.
void MakeTree(TempTree& tree) {
    for (int i = 0; i < 250; ++i)
        tree.file("Quelle/" + std::string(1, static_cast<char>('a' + i % 5)) + "/datei" + std::to_string(i) +
                      ".txt",
                  std::string(static_cast<std::size_t>(100 + i * 37), static_cast<char>('A' + i % 26)));
}

} // namespace

// Copies, a failure in the middle, verification and a test run: the same report line for line, the
// same counts and status texts, the same files; and files named twice in the table (two patterns)
// are met the second time as one after the other would meet them.
TEST_F(InFlightTest, SeveralFilesInFlightShowWhatOneAfterTheOtherShows) {
    MakeTree(tree);
    const std::string blocked = dest() + src() + "/c/datei122.txt";
    struct Case {
        const char* name;
        bool verify;
        bool testOnly;
        const char* filter;
        engine::OverwritePolicy overwrite;
        int failed; // the blocked file, as often as it is in the table
    };
    for (const Case& c :
         {Case{"copy", false, false, "*.*", engine::OverwritePolicy::OlderByNewer, 1},
          Case{"verified copy", true, false, "*.*", engine::OverwritePolicy::OlderByNewer, 1},
          Case{"test run", false, true, "*.*", engine::OverwritePolicy::OlderByNewer, 0},
          Case{"some files twice", false, false, "*.txt;datei1*", engine::OverwritePolicy::OlderByNewer, 2},
          Case{"twice, always overwritten", false, false, "*.txt;datei1*", engine::OverwritePolicy::Always,
               2}}) {
        SCOPED_TRACE(c.name);
        engine::RunRequest r = request(c.filter);
        r.verify = c.verify;
        r.testOnly = c.testOnly;
        r.overwrite = c.overwrite;
        std::map<int, Seen> seen;
        for (const int workers : {1, 4}) {
            wipe();
            fs::create_directories(blocked);
            seen[workers] = run(workers, r);
        }
        EXPECT_EQ(seen[4], seen[1]);
        EXPECT_EQ(seen[1].result.failed, c.failed) << "the file blocked by a folder";
        if (c.filter == std::string("*.*")) {
            EXPECT_EQ(seen[1].status.size(), 5u) << "searching, found twice, 100 and 200 files done";
        }
        EXPECT_EQ(test::TempLeftovers(tree.path("langsam")), std::vector<std::string>{});
    }
}

// A cancel at a status text stops the pass there, as one file after the other: the files before it
// are copied and reported, nothing after it shows, on the medium or in the report.
TEST_F(InFlightTest, ACancelStopsWhereOneAfterTheOtherStops) {
    MakeTree(tree);
    std::map<int, Seen> seen;
    for (const int workers : {1, 4}) {
        wipe();
        seen[workers] = run(workers, request(), "100 von 250 Dateien bearbeitet");
    }
    EXPECT_EQ(seen[4], seen[1]);
    EXPECT_TRUE(seen[1].result.cancelled) << ::testing::PrintToString(seen[1]);
    EXPECT_EQ(seen[1].result.copied, 100) << ::testing::PrintToString(seen[1]);
    EXPECT_EQ(seen[1].files.size(), 100u) << "no file beyond the hundredth reached the medium";
    EXPECT_EQ(test::TempLeftovers(tree.path("langsam")), std::vector<std::string>{});
}

// Read-only copies on the medium, to be replaced: a cancel with files in flight leaves the
// destinations of the files whose turn never came as they were, read-only included.
TEST_F(InFlightTest, ACancelLeavesTheDestinationsOfDroppedFilesAsTheyWere) {
    MakeTree(tree);
    engine::RunRequest r = request();
    r.overwrite = engine::OverwritePolicy::Always;
    // The old copies are put there past the medium, so that they are there from the start.
    engine = engine::NextRun(*engine);
    engine->CollectFiles(src(), dest(), "*.*");
    const std::vector<engine::Dateirec> table(engine->FileTable.begin(), engine->FileTable.end());
    const auto behind = [&](const engine::Dateirec& rec) {
        return tree.path("langsam").string() + rec.Destname.substr(dest().size());
    };
    for (const engine::Dateirec& rec : table) {
        fs::create_directories(fs::path(behind(rec)).parent_path());
        std::ofstream(behind(rec), std::ios::binary) << "alt";
        fs::permissions(behind(rec), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const Seen seen = run(4, r, "100 von 250 Dateien bearbeitet");
    ASSERT_TRUE(seen.result.cancelled);
    ASSERT_EQ(seen.result.copied, 100) << ::testing::PrintToString(seen);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const fs::path file = behind(table[i]);
        if (i < 100) {
            EXPECT_NE(test::ReadFile(file), "alt") << file;
            continue;
        }
        EXPECT_EQ(test::ReadFile(file), "alt") << file;
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none)
            << file << " lost its read-only state, though its turn never came";
    }
    EXPECT_EQ(test::TempLeftovers(tree.path("langsam")), std::vector<std::string>{});
}

// While the first file waits on the medium, the files after it are already on their way; none of
// them replaces its destination before the first one is done.
TEST_F(InFlightTest, FilesAfterOneThatWaitsAreOnTheirWayButNotInPlace) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        tree.file(std::string("Quelle/") + name, name);
    ASSERT_TRUE(slow->hold({"rename"}));
    Seen seen;
    std::thread runner([&] { seen = run(4, request()); });
    const bool several = test::WaitUntil(
        [&] { return test::TempLeftovers(tree.path("langsam")).size() >= 3; }, std::chrono::seconds(20));
    const auto inPlace = FilesBelow(tree.path("langsam"));
    ASSERT_TRUE(slow->release());
    runner.join();
    EXPECT_TRUE(several) << "the files after the held one were not on their way";
    for (const auto& [name, content] : inPlace)
        EXPECT_NE(name.find(".trelvani-"), std::string::npos) << name << " was in place too early";
    EXPECT_EQ(seen.result.copied, 4);
    const std::vector<std::string> copied(seen.report.begin() + 2, seen.report.end() - 1);
    std::vector<std::string> expected; // in the table's order, which is the folder's
    for (const engine::Dateirec& rec : engine->FileTable)
        expected.push_back("Kopiert: " + rec.FileName + " -> " + rec.Destname);
    EXPECT_EQ(copied, expected);
}

// The medium decides: one file at a time on a local folder, several where each call is a round trip.
TEST_F(InFlightTest, TheMediumDecidesHowManyFilesAreInFlight) {
    // The quickest of three looks: a busy machine slows a single one down.
    const auto probe = [](const std::string& folder) {
        platform::MediumTraits quickest = platform::ProbeMedium(folder);
        for (int i = 0; i < 2; ++i) {
            const platform::MediumTraits again = platform::ProbeMedium(folder);
            if (again.callNs < quickest.callNs)
                quickest = again;
        }
        return quickest;
    };
    const platform::MediumTraits local = probe(tree.root().string());
    const platform::MediumTraits remote = probe(dest());
    ASSERT_TRUE(local.measured);
    ASSERT_TRUE(remote.measured);
    EXPECT_EQ(engine->WorkersFor(local), 1) << local.callNs << " ns per call";
    EXPECT_EQ(engine->WorkersFor(remote), engine::BackupRoutinen::LatencyBoundWorkers)
        << remote.callNs << " ns per call";
    engine->CopyWorkers = 1;
    EXPECT_EQ(engine->WorkersFor(remote), 1) << "as set";
}

// Given up while the first file's rename is held: only that file is named, the files after it never
// reach their place, and once the medium answers again nothing but that rename completes.
TEST_F(InFlightTest, AGivenUpRunNamesTheHeldFileAndPlacesNoOther) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        tree.file(std::string("Quelle/") + name, name);
    ASSERT_TRUE(slow->hold({"rename"}));
    // Whatever fails below, the medium answers again, so that the run's thread and the mount can end.
    const std::unique_ptr<test::SlowMount, void (*)(test::SlowMount*)> answer(
        slow.get(), [](test::SlowMount* s) { s->release(); });
    engine = engine::NextRun(*engine);
    engine->CopyWorkers = 4;
    // The cancel comes once the files after the first have their whole copies and wait for their turn
    // (on a busy machine that may take a while), so that only the held rename is inside a call.
    const auto othersWait = [&] {
        int whole = 0;
        for (const auto& [name, content] : FilesBelow(tree.path("langsam")))
            for (const std::string other : {"b.txt", "c.txt", "d.txt"})
                if (fs::path(name).filename().string().rfind("." + other + ".trelvani-", 0) == 0 &&
                    content == other)
                    ++whole;
        return whole == 3;
    };
    const auto start = std::chrono::steady_clock::now();
    engine::RunCallbacks callbacks;
    callbacks.idle = [&] {
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited > std::chrono::milliseconds(300) && (othersWait() || waited > std::chrono::seconds(20)))
            engine->CancelRequested = true;
    };
    const engine::RunResult r = engine::Run(engine, request(), callbacks);
    EXPECT_TRUE(r.abandoned);
    EXPECT_EQ(r.copied, 0);
    ASSERT_EQ(r.failed, 1);
    const engine::Dateirec& first = engine->FileTable.front();
    EXPECT_EQ(engine->Report.back(), "Fehler beim Kopieren von " + first.FileName + " -> " + first.Destname +
                                         ": Datenträger antwortet nicht, Lauf aufgegeben, während diese "
                                         "Datei geschrieben wurde");
    ASSERT_TRUE(slow->release());
    // The held rename lands; the others' temporary files, whose removal the medium held too, go.
    EXPECT_TRUE(test::WaitUntil([&] { return test::TempLeftovers(tree.path("langsam")).empty(); },
                                std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::string> placed;
    for (const auto& [name, content] : FilesBelow(tree.path("langsam")))
        placed.push_back(fs::path(name).filename().string());
    EXPECT_EQ(placed, std::vector<std::string>{fs::path(first.FileName).filename().string()});
}

// Into folders the pass makes, files are not looked for first; a file the table names twice is still
// met the second time as one after the other meets it: the overwrite rule decides at the rename.
TEST(MadeFolders, WhatTurnsUpThereGetsTheOverwriteRule) {
    TempTree tree;
    tree.file("Quelle/neu/a.txt", "aaa");
    tree.file("Quelle/neu/b.txt", "bbb");
    const auto runWith = [&](engine::OverwritePolicy overwrite, const std::string& dest) {
        auto run = std::make_shared<engine::BackupRoutinen>();
        engine::RunRequest r;
        r.source = tree.path("Quelle").string();
        r.destination = tree.path(dest).string();
        r.filter = "*.txt;a*"; // a.txt twice
        r.overwrite = overwrite;
        const engine::RunResult result = engine::Run(run, r, {});
        std::vector<std::string> copied;
        for (const auto& line : run->Report.lines())
            if (line.rfind("Kopiert: ", 0) == 0)
                copied.push_back(fs::path(line.substr(line.rfind('/') + 1)).string());
        return std::pair(result, copied);
    };
    const auto [older, once] = runWith(engine::OverwritePolicy::OlderByNewer, "z0");
    EXPECT_EQ(older.copied, 2);
    EXPECT_EQ(once.size(), 2u) << "the second visit of a.txt finds it as copied";
    const auto [always, twice] = runWith(engine::OverwritePolicy::Always, "z1");
    EXPECT_EQ(always.copied, 3);
    EXPECT_EQ(std::count(twice.begin(), twice.end(), "a.txt"), 2);
    EXPECT_EQ(test::TempLeftovers(tree.path("z0")), std::vector<std::string>{});
    EXPECT_EQ(test::TempLeftovers(tree.path("z1")), std::vector<std::string>{});
}
