// Runs on media and sources that misbehave: what the report says must be what happened.
#include "engine/Run.h"
#include "tests/support/Files.h"
#include "tests/support/FuseMounts.h"
#include "tests/support/TempTree.h"
#include "tests/support/Timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using namespace trelvani;
using test::TempTree;
namespace fs = std::filesystem;

namespace {

// Every file and folder below root with its content, so that two moments can be compared.
std::string Listing(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string line = fs::relative(e.path(), root).string();
        if (e.is_regular_file())
            line += " " + std::to_string(fs::file_size(e.path())) + " " +
                    std::to_string(std::hash<std::string>()(test::ReadFile(e.path())));
        names.push_back(line);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names)
        out += n + "\n";
    return out;
}

class IntegrityTest : public ::testing::Test {
protected:
    void SetUp() override { engine->RecordFolder = tree.path("runs").string(); }
    std::string src() const { return tree.path("Quelle").string(); }

    // Every file of the source into dest.
    engine::RunRequest requestInto(const std::string& dest) const {
        engine::RunRequest request;
        request.source = src();
        request.destination = dest;
        request.filter = "*.*";
        return request;
    }
    // A run with a run object of its own, which engine then is.
    engine::RunResult run(const engine::RunRequest& request, const engine::RunCallbacks& callbacks = {}) {
        engine = engine::NextRun(*engine);
        return engine::Run(engine, request, callbacks);
    }
    engine::RunResult run(const std::string& dest, bool verify = false,
                          engine::OverwritePolicy overwrite = engine::OverwritePolicy::OlderByNewer,
                          const engine::RunCallbacks& callbacks = {}) {
        engine::RunRequest request = requestInto(dest);
        request.verify = verify;
        request.overwrite = overwrite;
        return run(request, callbacks);
    }
    std::string report() const {
        std::string out;
        for (const auto& line : engine->Report.lines())
            out += line + "\n";
        return out;
    }
    bool hasLine(const std::string& line) const {
        const auto lines = engine->Report.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::size_t count(const std::string& prefix) const {
        const auto lines = engine->Report.lines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; }));
    }

    TempTree tree;
    std::shared_ptr<engine::BackupRoutinen> engine = std::make_shared<engine::BackupRoutinen>();
};

// Changes a file while a run copies it onto a slow medium: once (cut short), or all the time.
class Meddler {
public:
    Meddler(const fs::path& file, bool keepChanging)
        : thread_([this, file, keepChanging] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            fs::resize_file(file, 1 << 20);
            while (keepChanging && !stop_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                std::ofstream(file, std::ios::app) << 'x';
            }
        }) {}
    ~Meddler() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

// A file cut short while it is copied is copied once more as it is then; one that keeps changing gets
// an error line and the old copy stays. Never a "Kopiert" for bytes that are no version of the file.
TEST_F(IntegrityTest, ASourceThatChangesWhileItIsCopiedIsNeverReportedAsCopied) {
    tree.folder("langsam");
    test::SlowMount slow(tree.path("langsam"), tree.path("stick"), 20, 0);
    if (!slow.ok())
        GTEST_SKIP() << slow.why();
    const std::string dest = slow.path().string();
    const auto file = tree.file("Quelle/film.mkv", std::string(4 << 20, 'f'));
    const fs::path copy = dest + file.string();

    {
        const Meddler cut(file, false);
        const engine::RunResult r = run(dest);
        EXPECT_EQ(r.copied, 1) << report();
        EXPECT_EQ(r.failed, 0);
    }
    EXPECT_EQ(test::ReadFile(copy), std::string(1 << 20, 'f'))
        << "the second copy took the file as it was then";

    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(1));
    tree.file("Quelle/film.mkv", std::string(4 << 20, 'g'));
    {
        const Meddler busy(file, true);
        const engine::RunResult r = run(dest);
        EXPECT_EQ(r.copied, 0) << report();
        EXPECT_EQ(r.failed, 1);
        EXPECT_TRUE(hasLine("Fehler beim Kopieren von " + file.string() + " -> " + copy.string() +
                            ": Quelldatei wurde während des Kopierens verändert, Ziel unverändert"))
            << report();
    }
    EXPECT_EQ(test::ReadFile(copy), std::string(1 << 20, 'f')) << "the old copy stays";
    EXPECT_EQ(test::TempLeftovers(tree.path("langsam")), std::vector<std::string>{});
}

// The source loses its read-only state after a copy, as the system's copy did; but never through a
// link, and never a file outside the source.
TEST_F(IntegrityTest, ClearingTheSourcesReadOnlyStateNeverFollowsALink) {
    TempTree outside;
    const auto foreign = outside.file("fremd.txt", "fremd");
    const auto foreignFolder = outside.file("ordner/auch.txt", "auch fremd");
    fs::permissions(foreign, fs::perms::owner_read);
    fs::permissions(foreignFolder, fs::perms::owner_read);
    const auto own = tree.file("Quelle/eigen.txt", "eigen");
    fs::permissions(own, fs::perms::owner_read);
    tree.link("Quelle/verweis.txt", foreign);
    tree.link("Quelle/ordner", outside.path("ordner"));

    const engine::RunResult r = run(tree.path("Ziel").string());
    EXPECT_EQ(r.copied, 3) << report();
    EXPECT_EQ(test::ReadFile(tree.path("Ziel").string() + src() + "/ordner/auch.txt"), "auch fremd");
    EXPECT_EQ(fs::status(foreign).permissions(), fs::perms::owner_read);
    EXPECT_EQ(fs::status(foreignFolder).permissions(), fs::perms::owner_read);
    EXPECT_NE(fs::status(own).permissions() & fs::perms::owner_write, fs::perms::none);
}

// A medium that spoils what is written to it: a copy that still differs after the third try never
// replaces the old one nor takes the source's time, and the next sound verified run repairs the file.
TEST_F(IntegrityTest, ACopyThatFailsVerificationNeverReplacesTheOldOne) {
    tree.folder("hinten");
    test::SlowMount spoiling(tree.path("hinten"), tree.path("stick"), {.flipWrites = true, .flipLimit = 3});
    if (!spoiling.ok())
        GTEST_SKIP() << spoiling.why();
    const std::string dest = spoiling.path().string();
    const auto file = tree.file("Quelle/flip-bild.jpg", std::string(100'000, 'b'));
    const fs::path copy = dest + file.string();
    // The old copy is put there past the medium, which would spoil it too.
    const fs::path behind = tree.path("hinten").string() + file.string();
    fs::create_directories(behind.parent_path());
    std::ofstream(behind, std::ios::binary) << "die alte gute Fassung";
    const auto oldTime = fs::last_write_time(file) - std::chrono::hours(24);
    fs::last_write_time(behind, oldTime);
    // Read-only: a copy clears that, but only one that landed (on Windows the archive bit likewise).
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
    const auto writable = [&] {
        return (fs::status(file).permissions() & fs::perms::owner_write) != fs::perms::none;
    };

    engine::RunResult r = run(dest, true);
    EXPECT_EQ(r.copied, 3) << "every attempt copies and counts\n" << report();
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(count("Kopiert: " + file.string() + " -> " + copy.string()), 3u);
    EXPECT_TRUE(hasLine("Fehler beim Kopieren von " + file.string() + " -> " + copy.string() +
                        ": Kopie weicht nach mehreren Versuchen vom Original ab, Ziel unverändert"))
        << report();
    EXPECT_EQ(test::ReadFile(copy), "die alte gute Fassung");
    EXPECT_EQ(fs::last_write_time(copy), oldTime);
    EXPECT_EQ(test::TempLeftovers(tree.path("hinten")), std::vector<std::string>{});
    EXPECT_FALSE(writable()) << "no copy landed, yet the source lost its read-only state";

    // The medium behaves again: the next verified run finds the file older and repairs it.
    r = run(dest, true);
    EXPECT_EQ(r.copied, 1) << report();
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(test::ReadFile(copy), test::ReadFile(file));
    EXPECT_TRUE(writable()) << "the copy landed: the source's read-only state is cleared";
    EXPECT_EQ(run(dest).copied, 0) << "now it is current\n" << report();
}

// A medium that holds a rename for as long as it likes (a share gone away): a cancel gives the run up
// within about a second while the caller keeps its turns; the report names the file whose rename is
// held, and after the medium lets go, nothing but that one call changes the destination.
TEST_F(IntegrityTest, AGivenUpRunChangesNothingMoreAfterItsEnd) {
    tree.folder("hinten");
    test::SlowMount hanging(tree.path("hinten"), tree.path("share"), {.holdFile = tree.path("halten")});
    if (!hanging.ok())
        GTEST_SKIP() << hanging.why();
    const std::string dest = hanging.path().string();
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        tree.file(std::string("Quelle/") + name, name);
    ASSERT_TRUE(hanging.hold({"rename"}));

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto last = start;
    Clock::duration longest{};
    engine::RunCallbacks callbacks;
    callbacks.idle = [&] {
        const auto now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
        if (now - start > std::chrono::milliseconds(300))
            engine->CancelRequested = true;
    };
    // One file after the other (several in flight: InFlightTest).
    engine->CopyWorkers = 1;
    const engine::RunResult r = run(dest, false, engine::OverwritePolicy::OlderByNewer, callbacks);
    const std::string atEnd = Listing(tree.path("hinten"));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1800));
    EXPECT_LT(longest, test::ResponseBound(std::chrono::milliseconds(250))) << "the caller keeps its turns";
    EXPECT_TRUE(r.abandoned);
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(r.failed, 1);
    // The first file of the listing is the one whose rename is held.
    std::string held;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        const std::string file = src() + "/" + name;
        if (hasLine("Fehler beim Kopieren von " + file + " -> " + dest + file +
                    ": Datenträger antwortet nicht, Lauf aufgegeben, während diese Datei geschrieben wurde"))
            held = name;
    }
    EXPECT_FALSE(held.empty()) << report();

    // The report goes to the same medium: it is given up too, within about a second.
    const auto reportStart = Clock::now();
    try {
        engine::SaveReportInTime(engine, dest + "/Tolvrin.txt", callbacks);
        ADD_FAILURE() << "the report's rename is held";
    } catch (const engine::ReportError& e) {
        EXPECT_EQ(e.reason, engine::ReportHeldReason);
    }
    EXPECT_LT(Clock::now() - reportStart, std::chrono::milliseconds(1800));
    const std::string beforeRelease = Listing(tree.path("hinten"));
    EXPECT_EQ(std::count(beforeRelease.begin(), beforeRelease.end(), '\n'),
              std::count(atEnd.begin(), atEnd.end(), '\n') + 1)
        << "only the report's own temporary file came\n"
        << atEnd << "--\n"
        << beforeRelease;

    // The held rename could land over what a next run writes: that run is refused meanwhile.
    EXPECT_TRUE(run(dest).busy);
    ASSERT_TRUE(hanging.release());
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // The two held renames complete; nothing follows them: no other file, no removal, no folder.
    std::string expected;
    for (std::size_t pos = 0, end; (end = beforeRelease.find('\n', pos)) != std::string::npos;
         pos = end + 1) {
        std::string line = beforeRelease.substr(pos, end - pos);
        const std::size_t tail = line.find(".trelvani-");
        if (tail != std::string::npos) {
            const std::size_t nameStart = line.rfind('/', tail) + 1;
            line = line.substr(0, nameStart) + line.substr(nameStart + 1, tail - nameStart - 1) +
                   line.substr(tail + 16);
        }
        expected += line + "\n";
    }
    std::vector<std::string> sorted;
    for (std::size_t pos = 0, end; (end = expected.find('\n', pos)) != std::string::npos; pos = end + 1)
        sorted.push_back(expected.substr(pos, end - pos));
    std::sort(sorted.begin(), sorted.end());
    expected.clear();
    for (const auto& line : sorted)
        expected += line + "\n";
    EXPECT_EQ(Listing(tree.path("hinten")), expected);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_EQ(fs::exists(dest + src() + "/" + name), name == held) << name;
}

// The same with folder creation held: the one folder whose creation was held may still appear, and
// not one below it.
TEST_F(IntegrityTest, AGivenUpRunMakesNoFolderAfterTheHeldOne) {
    tree.folder("hinten");
    test::SlowMount hanging(tree.path("hinten"), tree.path("share"), {.holdFile = tree.path("halten")});
    if (!hanging.ok())
        GTEST_SKIP() << hanging.why();
    const std::string dest = hanging.path().string();
    tree.file("Quelle/a.txt", "a");
    ASSERT_TRUE(hanging.hold({"mkdir"}));
    const auto start = std::chrono::steady_clock::now();
    engine::RunCallbacks callbacks;
    callbacks.idle = [&] {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300))
            engine->CancelRequested = true;
    };
    const engine::RunResult r = run(dest, false, engine::OverwritePolicy::OlderByNewer, callbacks);
    EXPECT_TRUE(r.abandoned);
    EXPECT_TRUE(hasLine(
        "Fehler beim Kopieren von " + src() + "/a.txt -> " + dest + src() +
        "/a.txt: Datenträger antwortet nicht, Lauf aufgegeben, während diese Datei geschrieben wurde"))
        << report();
    // The report's file waits behind the held folder in the same folder: it is given up too.
    EXPECT_THROW(engine::SaveReportInTime(engine, dest + "/Tolvrin.txt", callbacks), engine::ReportError);
    const std::string atEnd = Listing(tree.path("hinten"));
    EXPECT_TRUE(run(dest).busy);

    ASSERT_TRUE(hanging.release());
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // What came is the held folder alone: no folder below it, no file, no report.
    std::set<std::string> before, after;
    const auto lines = [](const std::string& text, std::set<std::string>& into) {
        for (std::size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
            into.insert(text.substr(pos, end - pos));
    };
    lines(atEnd, before);
    lines(Listing(tree.path("hinten")), after);
    std::vector<std::string> came;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(came));
    EXPECT_EQ(came, std::vector<std::string>{fs::relative(src(), "/").begin()->string()})
        << atEnd << "--\n"
        << Listing(tree.path("hinten"));
    EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end())) << "nothing went";
}

namespace {

// A small tmpfs of its own for the life of the object (root only).
class SmallDisk {
public:
    SmallDisk(const fs::path& folder, const char* size)
        : folder_(folder) {
        fs::create_directories(folder);
        mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_)
            umount2(folder_.c_str(), MNT_DETACH);
    }
    bool ok() const { return mounted_; }

private:
    fs::path folder_;
    bool mounted_ = false;
};

} // namespace

// A copy that will not fit is known before its first file: the caller is asked with what it needs and
// what is free; No ends the run as cancelled with nothing written, Yes copies what fits and names the
// rest with the medium's German reason. A test run says what a copy would write and what is free.
TEST_F(IntegrityTest, ACopyThatWillNotFitIsKnownBeforeTheFirstFile) {
    SmallDisk disk(tree.path("klein"), "1m");
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string dest = tree.path("klein").string();
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        tree.file(std::string("Quelle/") + name, std::string(600'000, 'x'));

    engine::RunRequest request = requestInto(dest);
    request.testOnly = true;
    engine::RunResult r = run(request);
    EXPECT_EQ(r.bytesToCopy, 1'800'000);
    ASSERT_TRUE(r.freeBytes.has_value());
    EXPECT_LE(*r.freeBytes, 1u << 20);
    EXPECT_GT(*r.freeBytes, 900'000u);
    EXPECT_NE(engine::SizeSentence(r).find(" Das reicht nicht."), std::string::npos);

    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "Yes" : "No");
        std::vector<std::pair<std::int64_t, std::uint64_t>> asked;
        engine::RunCallbacks callbacks;
        callbacks.noRoom = [&](std::int64_t needed, std::uint64_t free) {
            asked.emplace_back(needed, free);
            return goOn;
        };
        r = run(dest, false, engine::OverwritePolicy::OlderByNewer, callbacks);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first, 1'800'000);
        EXPECT_LT(asked[0].second, 1'800'000u);
        if (!goOn) {
            EXPECT_TRUE(r.cancelled);
            EXPECT_EQ(r.copied, 0);
            EXPECT_EQ(test::TempLeftovers(dest), std::vector<std::string>{});
            EXPECT_FALSE(fs::exists(dest + src()));
        } else {
            EXPECT_FALSE(r.cancelled);
            EXPECT_EQ(r.copied, 1) << report();
            EXPECT_EQ(r.failed, 2);
            EXPECT_EQ(count("Fehler beim Kopieren von "), 2u);
            EXPECT_NE(report().find(": Datenträger voll\n"), std::string::npos) << report();
            EXPECT_EQ(test::TempLeftovers(dest), std::vector<std::string>{});
        }
    }
}
