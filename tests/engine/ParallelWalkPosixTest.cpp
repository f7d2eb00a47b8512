// Folders listed and destinations looked at ahead, on threads of their own: what a run yields (the
// table, the report, the status texts, the copies) is that of one thread doing it all, on a tree with
// every kind of trouble a walk meets. Links, mode bits, another user and hostile names: Linux only.
#include "engine/BackupRoutinen.h"
#include "engine/Run.h"
#include "platform/Drives.h"
#include "tests/support/FuseMounts.h"
#include "tests/support/GivenMounts.h"
#include "tests/support/TempTree.h"
#include "tests/support/Timing.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace trelvani;
using trelvani::test::TempTree;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    std::string table;
    std::string report;
    std::string status;
};

class ParallelWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        // Wide and deep, so that the threads run far ahead and out of the walk's order.
        for (int a = 0; a < 12; ++a)
            for (int b = 0; b < 6; ++b)
                for (int f = 0; f < 5; ++f)
                    tree.file("Quelle/o" + std::to_string(a) + "/u" + std::to_string(b) + "/d" +
                                  std::to_string(f) + (f % 2 ? ".txt" : ".doc"),
                              std::to_string(a * 100 + b * 10 + f));
        // Links back up, to the root and to a sibling already entered.
        tree.link("Quelle/o3/hoch", tree.path("Quelle/o3"));
        tree.link("Quelle/o4/u1/wurzel", tree.path("Quelle"));
        tree.link("Quelle/o9/nachbar", tree.path("Quelle/o2"));
        // Folders the walk cannot list, deep and at the top.
        tree.file("Quelle/o5/zu/geheim.txt", "x");
        tree.file("Quelle/zu/geheim.doc", "x");
        // Hostile names: a line break, bytes that are no UTF-8, wildcards, a leading blank, case twins.
        tree.file("Quelle/o6/zeile\nKopiert: x -> y.txt", "n");
        tree.file(std::string("Quelle/o6/kaputt\xff\xfe.doc"), "b");
        tree.file("Quelle/o7/ *?[].txt", "w");
        tree.file("Quelle/o8/Datei.txt", "gross");
        tree.file("Quelle/o8/datei.txt", "klein");
        tree.folder("Quelle/o8/DATEI.TXT.d");
        // The other user must reach everything but the closed folders.
        for (auto it = fs::recursive_directory_iterator(tree.root());
             it != fs::recursive_directory_iterator(); ++it)
            if (!it->is_symlink())
                chmod(it->path().c_str(), it->is_directory() ? 0777 : 0666);
        chmod(tree.root().c_str(), 0777);
        chmod(tree.path("Quelle/o5/zu").c_str(), 0700);
        chmod(tree.path("Quelle/zu").c_str(), 0700);
    }

    // A whole run with that many threads listing and looking ahead.
    Outcome run(int threads, const std::string& dest, const std::string& filter, bool testOnly) {
        auto engine = std::make_shared<engine::BackupRoutinen>();
        engine->Drives =
            platform::DrivesOf(std::make_shared<test::GivenMounts>(std::vector<platform::MountEntry>{
                                   {"/", "ext4"}, {tree.root().string(), "ext4"}}),
                               platform::DefaultNetworkDrivesFolder());
        engine->Clock = [] { return std::chrono::system_clock::from_time_t(1'797'308'451); };
        engine->Locale = std::locale::classic();
        engine->ListingThreads = threads;
        engine::RunRequest request;
        request.source = tree.path("Quelle").string();
        request.destination = dest;
        request.filter = filter;
        request.testOnly = testOnly;
        Outcome out;
        engine::Run(engine, request, {[&](const std::string& s) { out.status += s + "\n"; }, nullptr});
        for (const auto& rec : engine->FileTable)
            out.table += rec.FileName + " -> " + rec.Destname + " " + std::to_string(rec.Filelen) + "\n";
        for (const auto& line : engine->Report.lines())
            out.report += line + "\n";
        engine->EndRun();
        return out;
    }

    // Both runs as the other user, who cannot list the closed folders; the second destination's name
    // made the first's, so the texts compare as they are.
    std::pair<Outcome, Outcome> both(const std::string& filter, bool testOnly, bool rerun = false) {
        const std::string one = tree.path("Ziel1").string();
        const std::string many = tree.path("Ziel4").string();
        const std::string text = test::RunUnprivileged([&] {
            if (rerun) {
                run(1, one, filter, false);
                run(4, many, filter, false);
                // A few changed, so the rerun copies some and passes most over.
                for (const char* name : {"o1/u2/d1.txt", "o10/u5/d4.doc", "o8/datei.txt"}) {
                    const fs::path source = tree.path(std::string("Quelle/") + name);
                    std::FILE* f = std::fopen(source.c_str(), "ab");
                    std::fputs("+", f);
                    std::fclose(f);
                    const timespec times[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
                    utimensat(AT_FDCWD, source.c_str(), times, 0);
                }
            }
            const Outcome a = run(1, one, filter, testOnly);
            const Outcome b = run(4, many, filter, testOnly);
            const auto field = [](const std::string& s) { return std::to_string(s.size()) + ":" + s; };
            return field(a.table) + field(a.report) + field(a.status) + field(b.table) + field(b.report) +
                   field(b.status);
        });
        std::size_t at = 0;
        const auto next = [&] {
            const std::size_t colon = text.find(':', at);
            const std::size_t size = std::stoul(text.substr(at, colon - at));
            std::string s = text.substr(colon + 1, size);
            at = colon + 1 + size;
            return s;
        };
        Outcome a{next(), next(), next()};
        Outcome b{next(), next(), next()};
        const auto same = [&](std::string s) {
            for (std::size_t p; (p = s.find(many)) != std::string::npos;)
                s.replace(p, many.size(), one);
            return s;
        };
        b = {same(b.table), same(b.report), same(b.status)};
        return {a, b};
    }

    TempTree tree;
};

TEST_F(ParallelWalkTest, ATestRunAheadYieldsWhatOneThreadYields) {
    for (const char* filter : {"*.*", "*.doc;*.txt;d1*", "d?.txt"}) {
        SCOPED_TRACE(filter);
        const auto [one, many] = both(filter, true);
        EXPECT_EQ(one.table, many.table);
        EXPECT_EQ(one.report, many.report);
        EXPECT_EQ(one.status, many.status);
    }
    // The tree's troubles are all in it.
    const auto [one, many] = both("*.*", true);
    for (const char* part : {"o3/hoch/", "Quelle/o4/u1/wurzel/", "o9/nachbar/", "o5/zu/: Zugriff verweigert",
                             "Quelle/zu/: Zugriff verweigert", "zeile\\x0AKopiert", "o8/Datei.txt",
                             "o8/datei.txt", "Verändert: "})
        EXPECT_NE(one.report.find(part), std::string::npos) << part << "\n" << one.report;
    EXPECT_NE(one.table.find("kaputt\xff\xfe.doc"), std::string::npos);
    EXPECT_GT(std::count(one.table.begin(), one.table.end(), '\n'), 360);
}

TEST_F(ParallelWalkTest, ACopyAndARerunAheadWriteWhatOneThreadWrites) {
    // A file matched twice is looked at again after its first visit wrote it.
    const auto [one, many] = both("*.*;d1*", false, true);
    EXPECT_EQ(one.table, many.table);
    EXPECT_EQ(one.report, many.report);
    EXPECT_EQ(one.status, many.status);
    // The rerun copied just the changed files.
    EXPECT_NE(one.report.find("Kopieren beendet, 3 Dateien kopiert"), std::string::npos) << one.report;
    // And both destinations hold the same files.
    const auto files = [](const fs::path& root) {
        std::vector<std::string> out;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
            if (it->is_regular_file() && it->path().filename() != "Tolvrin.txt")
                out.push_back(fs::relative(it->path(), root).string() + " " +
                              std::to_string(it->file_size()));
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto a = files(tree.path("Ziel1"));
    EXPECT_EQ(a, files(tree.path("Ziel4")));
    EXPECT_GT(a.size(), 360u);
}

// A cancel while a thread ahead of the walk is held in a folder the walk never reaches (a medium that
// hangs there) ends the run as cancelled: nothing of the run waits for that thread.
TEST(ListingAheadOnAHangingMedium, ACancelDoesNotWaitForAListingAhead) {
    TempTree tree;
    tree.file("medium/erste.txt", "1");
    for (int i = 0; i < 20; ++i)
        tree.file("medium/a/" + std::to_string(i) + ".txt", "x");
    tree.file("medium/block-z/tief.txt", "z");
    test::SlowMount slow(tree.path("medium"), tree.path("stick"),
                         test::SlowMountOptions{.openBlockMs = 20000});
    if (!slow.ok())
        GTEST_SKIP() << slow.why();
    auto engine = std::make_shared<engine::BackupRoutinen>();
    engine->Drives = platform::DrivesOf(std::make_shared<test::GivenMounts>(std::vector<platform::MountEntry>{
                                            {"/", "ext4"}, {tree.root().string(), "ext4"}}),
                                        platform::DefaultNetworkDrivesFolder());
    engine->ListingThreads = 4;
    engine::RunRequest request;
    request.source = slow.path().string();
    request.destination = tree.path("Ziel").string();
    request.filter = "*.*";
    request.testOnly = true;
    // Cancelled before the walk begins: the walk stops at the root's first file, after it has named the
    // root's folders to the threads ahead.
    const auto start = std::chrono::steady_clock::now();
    const engine::RunResult r =
        engine::Run(engine, request, {[&](const std::string&) { engine->CancelRequested = true; }, nullptr});
    const auto took = std::chrono::steady_clock::now() - start;
    engine->EndRun();
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.abandoned) << "the run was given up as if its own call were held";
    EXPECT_LT(took, test::ResponseBound(std::chrono::milliseconds(900)));
    EXPECT_LE(r.total, 1);
}

} // namespace
