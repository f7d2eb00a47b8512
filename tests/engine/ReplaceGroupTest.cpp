// Copies that replace files are flushed as a group and then renamed in table order: on a FUSE medium
// that logs each call, what shows is what one file after the other makes, and a power cut at any call
// would have left each old copy or its whole new one.
#include "engine/Run.h"
#include "tests/support/Files.h"
#include "tests/support/FuseMounts.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

using namespace trelvani;
using test::TempTree;
namespace fs = std::filesystem;

namespace {

struct Call {
    std::string op;
    std::string path;
    std::string to; // of a rename
};

// The calls the medium logged from offset on.
std::vector<Call> CallsSince(const fs::path& log, std::size_t offset) {
    const std::string text = test::ReadFile(log);
    std::istringstream in(text.substr(std::min(offset, text.size())));
    std::vector<Call> calls;
    for (std::string line; std::getline(in, line);) {
        Call call;
        std::istringstream fields(line);
        std::getline(fields, call.op, '\t');
        std::getline(fields, call.path, '\t');
        std::getline(fields, call.to, '\t');
        calls.push_back(call);
    }
    return calls;
}

// Every rename over an old copy whose new content had not reached the device by an fsync after its
// last write: a power cut right after such a rename could leave a cut file under the old name.
std::vector<std::string> UnsafeReplacements(const std::vector<Call>& calls,
                                            const std::set<std::string>& old) {
    std::map<std::string, bool> durable; // by temporary name: flushed since its last write
    std::vector<std::string> unsafe;
    for (const Call& call : calls) {
        if (call.op == "create" || call.op == "write" || call.op == "truncate")
            durable[call.path] = false;
        else if (call.op == "fsync")
            durable[call.path] = true;
        else if (call.op == "rename" && old.contains(call.to) && !durable[call.path])
            unsafe.push_back(call.to);
    }
    return unsafe;
}

std::map<std::string, std::string> FilesBelow(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).string()] = test::ReadFile(e.path());
    return out;
}

class ReplaceGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.folder("langsam");
        slow = std::make_unique<test::SlowMount>(tree.path("langsam"), tree.path("stick"),
                                                 test::SlowMountOptions{.holdFile = tree.path("halten"),
                                                                        .callLog = tree.path("calls.log"),
                                                                        .refuseRenamesTo = "nein-"});
        if (!slow->ok())
            GTEST_SKIP() << slow->why();
        engine->RecordFolder = tree.path("runs").string();
        engine->Clock = [] { return std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000)); };
    }
    std::string src() const { return tree.path("Quelle").string(); }
    std::string dest() const { return slow->path().string(); }
    // The name below the mount, as the medium logs it.
    std::string onMedium(const engine::Dateirec& rec) const { return rec.Destname.substr(dest().size()); }
    std::size_t logSize() const { return test::ReadFile(tree.path("calls.log")).size(); }

    // The table of a run over the source, as the pass will go through it.
    std::vector<engine::Dateirec> table() {
        auto probe = engine::NextRun(*engine);
        probe->CollectFiles(src(), dest(), "*.*");
        return {probe->FileTable.begin(), probe->FileTable.end()};
    }
    // Empties the medium and puts the old copies there, through the mount.
    void oldCopies(const std::vector<engine::Dateirec>& files, const std::set<std::string>& without) {
        for (const auto& e : fs::directory_iterator(slow->path()))
            fs::remove_all(e.path());
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (without.contains(files[i].FileName))
                continue;
            fs::create_directories(fs::path(files[i].Destname).parent_path());
            std::ofstream(files[i].Destname, std::ios::binary) << "alt " << i;
        }
    }
    engine::RunRequest request() const {
        engine::RunRequest r;
        r.source = src();
        r.destination = dest();
        r.filter = "*.*";
        r.overwrite = engine::OverwritePolicy::Always;
        return r;
    }

    TempTree tree;
    std::unique_ptr<test::SlowMount> slow;
    std::shared_ptr<engine::BackupRoutinen> engine = std::make_shared<engine::BackupRoutinen>();
};

// 170 files in four folders: 164 old copies replaced (more than two groups, and a status text
// between), six new files among them, one replacement whose rename the medium refuses after the
// flush. One file after the other and four in flight, with and without verification: the same
// report line for line at the places of the table, the same counts, status texts and files; each
// replacement renamed only after an fsync of its whole new content, in table order, and the fsyncs
// made in a few rounds, not one round per file.
TEST_F(ReplaceGroupTest, ReplacementsFlushedTogetherShowWhatOneAfterTheOtherShows) {
    for (int i = 0; i < 170; ++i) {
        const std::string name = i == 77 ? "nein-datei" : "datei" + std::to_string(i);
        tree.file("Quelle/" + std::string(1, static_cast<char>('a' + i % 4)) + "/" + name + ".txt",
                  std::string(static_cast<std::size_t>(50 + i * 41), static_cast<char>('A' + i % 26)));
    }
    const std::vector<engine::Dateirec> files = table();
    ASSERT_EQ(files.size(), 170u);
    // Sources with no old copy; below the mount a destination has its source's name.
    std::set<std::string> fresh;
    for (std::size_t i = 3; i < files.size(); i += 29)
        fresh.insert(files[i].FileName);
    ASSERT_EQ(fresh.size(), 6u);
    const auto refused = std::find_if(files.begin(), files.end(), [](const engine::Dateirec& rec) {
        return rec.FileName.find("/nein-datei.txt") != std::string::npos;
    });
    ASSERT_NE(refused, files.end());
    ASSERT_FALSE(fresh.contains(refused->FileName));
    // Read-only sources: the one that lands loses that state, the refused one keeps it.
    const std::string landsReadOnly = files[10].FileName;
    std::set<std::string> old;
    for (const engine::Dateirec& rec : files)
        if (!fresh.contains(rec.FileName))
            old.insert(onMedium(rec));

    struct Seen {
        engine::RunResult result;
        std::vector<std::string> report;
        std::vector<std::string> status;
        std::map<std::string, std::string> files;
        bool operator==(const Seen& o) const {
            const auto counts = [](const engine::RunResult& r) {
                return std::tuple(r.copied, r.total, r.failed, r.skipped, r.cancelled, r.abandoned);
            };
            return counts(result) == counts(o.result) && report == o.report && status == o.status &&
                   files == o.files;
        }
    };
    std::map<std::pair<int, bool>, Seen> seen;
    for (const bool verify : {false, true}) {
        for (const int workers : {1, 4}) {
            SCOPED_TRACE(std::to_string(workers) + (verify ? " verified" : ""));
            oldCopies(files, fresh);
            for (const std::string& source : {landsReadOnly, refused->FileName})
                fs::permissions(source, fs::perms::owner_read | fs::perms::group_read);
            engine = engine::NextRun(*engine);
            engine->CopyWorkers = workers;
            engine::RunRequest r = request();
            r.verify = verify;
            Seen& s = seen[{workers, verify}];
            engine::RunCallbacks callbacks;
            callbacks.status = [&](const std::string& text) { s.status.push_back(text); };
            const std::size_t before = logSize();
            s.result = engine::Run(engine, r, callbacks);
            s.report = engine->Report.lines();
            s.files = FilesBelow(tree.path("langsam"));
            const std::vector<Call> calls = CallsSince(tree.path("calls.log"), before);

            ASSERT_GE(s.report.size(), 3u);
            const std::vector<std::string> lines(s.report.begin() + 2, s.report.end() - 1);
            std::vector<std::string> expected;
            for (const engine::Dateirec& rec : files)
                expected.push_back(&rec == &*refused ? "Fehler beim Kopieren von " + rec.FileName + " -> " +
                                                           rec.Destname + ": "
                                                     : "Kopiert: " + rec.FileName + " -> " + rec.Destname);
            ASSERT_EQ(lines.size(), expected.size());
            for (std::size_t i = 0; i < lines.size(); ++i)
                EXPECT_EQ(lines[i].substr(0, expected[i].size()), expected[i]) << "line " << i;
            EXPECT_EQ(s.result.copied, 169);
            EXPECT_EQ(s.result.failed, 1);
            for (const engine::Dateirec& rec : files)
                EXPECT_EQ(test::ReadFile(rec.Destname), &rec == &*refused
                                                            ? "alt " + std::to_string(&rec - files.data())
                                                            : test::ReadFile(rec.FileName))
                    << rec.Destname;
            EXPECT_EQ(test::TempLeftovers(tree.path("langsam")), std::vector<std::string>{});
            EXPECT_NE(fs::status(landsReadOnly).permissions() & fs::perms::owner_write, fs::perms::none);
            EXPECT_EQ(fs::status(refused->FileName).permissions() & fs::perms::owner_write, fs::perms::none);

            EXPECT_EQ(UnsafeReplacements(calls, old), std::vector<std::string>{});
            // The destinations change in table order; each replacement had one fsync, and those came
            // in a few rounds, each before the renames of its group.
            std::vector<std::string> renamed, inOrder;
            std::map<std::string, std::string> replacing; // temporary name -> old copy it replaced
            for (const Call& call : calls) {
                if (call.op == "rename" && (old.contains(call.to) || fresh.contains(call.to)))
                    renamed.push_back(call.to);
                if (call.op == "rename" && old.contains(call.to))
                    replacing[call.path] = call.to;
            }
            for (const engine::Dateirec& rec : files)
                if (&rec != &*refused)
                    inOrder.push_back(onMedium(rec));
            EXPECT_EQ(renamed, inOrder);
            std::map<std::string, int> flushes;
            int rounds = 0;
            bool flushing = false;
            for (const Call& call : calls) {
                if (call.op == "fsync" && replacing.contains(call.path)) {
                    ++flushes[replacing[call.path]];
                    rounds += flushing ? 0 : 1;
                    flushing = true;
                } else if (call.op == "rename" && old.contains(call.to)) {
                    flushing = false;
                }
            }
            EXPECT_EQ(replacing.size(), old.size() - 1) << "all but the refused one";
            for (const auto& [target, count] : flushes)
                EXPECT_EQ(count, 1) << target;
            EXPECT_GE(rounds, 3) << "170 copies, groups of 64 at most";
            EXPECT_LE(rounds, 6) << "a flush round per group, not per file";
        }
        EXPECT_EQ(seen[std::pair(4, verify)], seen[std::pair(1, verify)]);
        const std::vector<std::string>& status = seen[std::pair(1, verify)].status;
        ASSERT_EQ(status.size(), 4u) << "searching, found twice, 100 files done";
        const int copiedBy100 = 100 - (refused - files.begin() < 100 ? 1 : 0);
        EXPECT_EQ(status.back(),
                  "100 von 170 Dateien bearbeitet, " + std::to_string(copiedBy100) + " kopiert")
            << "the files before a status text have landed";
    }
}

// A cancel while the group's flush is held by the medium: the 64 files whose turn had come land
// with their lines, every later one keeps its old destination (one after the other or in flight),
// and no temporary file is left.
TEST_F(ReplaceGroupTest, ACancelDuringTheGroupsFlushLandsItAndKeepsEveryLaterOldCopy) {
    for (int i = 0; i < 250; ++i)
        tree.file("Quelle/" + std::string(1, static_cast<char>('a' + i % 5)) + "/datei" + std::to_string(i) +
                      ".txt",
                  std::string(static_cast<std::size_t>(100 + i * 37), static_cast<char>('A' + i % 26)));
    const std::vector<engine::Dateirec> files = table();
    ASSERT_EQ(files.size(), 250u);
    std::map<int, std::pair<engine::RunResult, std::vector<std::string>>> seen;
    for (const int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        oldCopies(files, {});
        engine = engine::NextRun(*engine);
        engine->CopyWorkers = workers;
        ASSERT_TRUE(slow->hold({"fsync"}));
        const std::size_t before = logSize();
        // The group is ready for its flush once each of its copies has its time.
        const auto timed = [&] {
            int n = 0;
            for (const Call& call : CallsSince(tree.path("calls.log"), before))
                n += call.op == "utimens" && call.path.find(".trelvani-") != std::string::npos ? 1 : 0;
            return n;
        };
        engine::RunCallbacks callbacks;
        callbacks.idle = [&] {
            if (!engine->CancelRequested && timed() >= 64) {
                engine->CancelRequested = true;
                slow->release();
            }
        };
        const engine::RunResult result = engine::Run(engine, request(), callbacks);
        slow->release();
        EXPECT_TRUE(result.cancelled);
        EXPECT_FALSE(result.abandoned);
        EXPECT_EQ(result.copied, 64);
        std::vector<std::string> copied;
        for (const std::string& line : engine->Report.lines())
            if (line.rfind("Kopiert: ", 0) == 0)
                copied.push_back(line);
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < 64; ++i)
            expected.push_back("Kopiert: " + files[i].FileName + " -> " + files[i].Destname);
        EXPECT_EQ(copied, expected);
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(test::ReadFile(files[i].Destname),
                      i < 64 ? test::ReadFile(files[i].FileName) : "alt " + std::to_string(i))
                << files[i].Destname;
        EXPECT_EQ(test::TempLeftovers(tree.path("langsam")), std::vector<std::string>{});
        seen[workers] = {result, engine->Report.lines()};
    }
    EXPECT_EQ(seen[4].second, seen[1].second);
}

// Given up while the group's flush is held: every file of the group is named, nothing is renamed
// once the medium answers again (each destination keeps its old copy), and the next run clears the
// temporary files the group left and copies all.
TEST_F(ReplaceGroupTest, AGivenUpGroupNamesItsFilesAndRenamesNothing) {
    for (int i = 0; i < 80; ++i)
        tree.file("Quelle/datei" + std::to_string(i) + ".txt",
                  std::string(static_cast<std::size_t>(100 + i), 'n'));
    const std::vector<engine::Dateirec> files = table();
    oldCopies(files, {});
    engine = engine::NextRun(*engine);
    engine->CopyWorkers = 1;
    ASSERT_TRUE(slow->hold({"fsync"}));
    // Whatever fails below, the medium answers again, so that the run's thread and the mount can end.
    const std::unique_ptr<test::SlowMount, void (*)(test::SlowMount*)> answer(
        slow.get(), [](test::SlowMount* s) { s->release(); });
    const std::size_t before = logSize();
    engine::RunCallbacks callbacks;
    callbacks.idle = [&] {
        int timed = 0;
        for (const Call& call : CallsSince(tree.path("calls.log"), before))
            timed += call.op == "utimens" && call.path.find(".trelvani-") != std::string::npos ? 1 : 0;
        if (timed >= 64)
            engine->CancelRequested = true;
    };
    const engine::RunResult r = engine::Run(engine, request(), callbacks);
    EXPECT_TRUE(r.abandoned);
    EXPECT_EQ(r.copied, 0);
    std::vector<std::string> named;
    for (const std::string& line : engine->Report.lines())
        if (line.rfind("Fehler beim Kopieren von ", 0) == 0)
            named.push_back(line);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < 64; ++i)
        expected.push_back(
            "Fehler beim Kopieren von " + files[i].FileName + " -> " + files[i].Destname +
            ": Datenträger antwortet nicht, Lauf aufgegeben, während diese Datei geschrieben wurde");
    EXPECT_EQ(named, expected);
    ASSERT_TRUE(slow->release());
    // The run's thread ends once the flush comes back; it renames nothing then.
    ASSERT_TRUE(test::WaitUntil([&] { return engine.use_count() == 1; }, std::chrono::seconds(20)));
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(test::ReadFile(files[i].Destname), "alt " + std::to_string(i)) << files[i].Destname;
    EXPECT_EQ(test::TempLeftovers(tree.path("langsam")).size(), 64u);

    engine = engine::NextRun(*engine);
    const engine::RunResult next = engine::Run(engine, request(), {});
    EXPECT_EQ(next.copied, 80);
    EXPECT_EQ(test::TempLeftovers(tree.path("langsam")), std::vector<std::string>{});
    for (const engine::Dateirec& rec : files)
        EXPECT_EQ(test::ReadFile(rec.Destname), test::ReadFile(rec.FileName)) << rec.Destname;
}

} // namespace
