// A folder tree removed on a medium that holds links: each goes as a link, never what it leads to. A
// full medium, where the copy makes room by the oldest versions.
#include "engine/ReportTexts.h"
#include "engine/Run.h"
#include "engine/RunOutcome.h"
#include "engine/Versions.h"
#include "platform/FileStatus.h"
#include "platform/LocalTime.h"
#include "tests/support/Files.h"
#include "tests/support/TempTree.h"
#include "tests/support/WriteTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sys/mount.h>

using namespace trelvani;
namespace fs = std::filesystem;

TEST(VersionsPosix, ARemovedTreeTakesItsLinksButNothingTheyLeadTo) {
    test::TempTree tree;
    tree.file("outside/keep.txt", "keep");
    tree.file("v/run/a/x.txt", "x");
    fs::create_directory_symlink(tree.path("outside"), tree.path("v/run/a/folderlink"));
    fs::create_symlink(tree.path("outside/keep.txt"), tree.path("v/run/filelink"));
    fs::create_symlink(tree.path("gone"), tree.path("v/run/dangling"));
    EXPECT_FALSE(platform::RemoveFolderTree(tree.path("v/run").string(), tree.rootText()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.path("v/run"))));
    EXPECT_EQ(test::ReadFile(tree.path("outside/keep.txt")), "keep");
    // A link on the way below the root is not walked through.
    fs::create_directories(tree.path("v2"));
    fs::create_directory_symlink(tree.path("outside"), tree.path("v2/run"));
    EXPECT_TRUE(platform::RemoveFolderTree(tree.path("v2/run/").string() + "keep.txt", tree.rootText()));
    EXPECT_EQ(test::ReadFile(tree.path("outside/keep.txt")), "keep");
}

namespace {

using Clock = std::chrono::system_clock;

// A small medium of its own for the life of the object (root only): a tmpfs of 1 MiB, where a version
// is a second name of the replaced file. (FAT through fusefat calls a full image "not permitted" and
// then stops answering, so it cannot stand in for a full stick.)
class SmallMedium {
public:
    explicit SmallMedium(const fs::path& folder)
        : folder_(folder) {
        fs::create_directories(folder);
        ok_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~SmallMedium() {
        if (ok_)
            umount2(folder_.c_str(), MNT_DETACH);
    }
    bool ok() const { return ok_; }

private:
    fs::path folder_;
    bool ok_ = false;
};

Clock::time_point Day(int days) {
    std::tm noon{};
    noon.tm_year = 2027 - 1900;
    noon.tm_mon = 4;
    noon.tm_mday = 1 + days;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&noon));
}

std::string StampOf(Clock::time_point when) {
    return engine::VersionStamp(*platform::LocalCalendar(when));
}

// The tests' files come in tenths of the medium.
constexpr std::size_t Unit = 100'000;

class FullMedium : public ::testing::Test {
protected:
    void SetUp() override {
        medium = std::make_unique<SmallMedium>(tree.path("klein"));
        if (!medium->ok())
            GTEST_SKIP() << "mounting a tmpfs needs root";
        engine->RecordFolder = tree.path("runs").string();
        write("a.bin", 'a', 2);
        write("b.bin", 'b', 2);
        // A: the first backup; B kept a, C kept b: both earlier runs hold two units each.
        ASSERT_EQ(copy(Day(0)).failed, 0) << report();
        write("a.bin", 'A', 2, 60);
        ASSERT_EQ(copy(Day(1)).failed, 0) << report();
        write("b.bin", 'B', 2, 60);
        ASSERT_EQ(copy(Day(2)).failed, 0) << report();
        ASSERT_EQ(runs(), (std::vector<std::string>{StampOf(Day(1)), StampOf(Day(2))}));
    }

    std::string quelle() const { return tree.path("Quelle").string(); }
    // Below the medium's root, as a backup folder on a stick is.
    std::string ziel() const { return tree.path("klein/Sicherung").string(); }
    fs::path inBackup(const std::string& name) const { return fs::path(ziel() + quelle()) / name; }
    fs::path inVersions(const std::string& stamp, const std::string& name) const {
        return fs::path(ziel()) / "Trelvani-Versionen" / stamp / quelle().substr(1) / name;
    }
    // A source file of units tenths of the medium, newer than its backup by later seconds.
    void write(const std::string& name, char fill, int units, int later = 0) {
        const fs::path file = tree.file("Quelle/" + name, std::string(units * Unit, fill));
        if (later > 0) {
            const auto backup = platform::StatusOf(inBackup(name).string())->lastWrite;
            ASSERT_TRUE(test::SetWriteTime(file, {backup.seconds + later, 0}));
        }
    }
    // Whether the file holds units of fill (compared, not printed: they are large).
    bool holds(const fs::path& file, char fill, int units) const {
        return test::ReadFile(file) == std::string(units * Unit, fill);
    }

    engine::RunResult copy(Clock::time_point when, int workers = 0) {
        engine = engine::NextRun(*engine);
        engine->Clock = [when] { return when; };
        engine->CopyWorkers = workers;
        engine::RunRequest r;
        r.source = quelle();
        r.destination = ziel();
        r.filter = "*.*";
        r.keepVersions = true;
        engine::RunCallbacks callbacks;
        callbacks.noRoom = [this](std::int64_t, std::uint64_t) {
            ++asked;
            return true;
        };
        const engine::RunResult result = engine::Run(engine, r, callbacks);
        engine::ConcludeRun(engine, r, result, ziel());
        engine->EndRun();
        return result;
    }
    std::vector<std::string> runs() const {
        std::vector<std::string> names;
        for (const auto& r : engine::VersionRuns(ziel() + "/Trelvani-Versionen", ziel()))
            names.push_back(r.name);
        return names;
    }
    std::vector<std::string> lines() const { return engine->Report.lines(); }
    std::string report() const {
        std::string out;
        for (const auto& line : lines())
            out += line + "\n";
        return out;
    }
    // The report's index of the first line holding part, or -1.
    int lineOf(const std::string& part) const {
        const auto all = lines();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].find(part) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    }

    void OldestFirst(int workers);

    test::TempTree tree;
    std::unique_ptr<SmallMedium> medium;
    std::shared_ptr<engine::BackupRoutinen> engine = std::make_shared<engine::BackupRoutinen>();
    int asked = 0;
};

} // namespace

// The medium holds no room for a file: the oldest earlier run's versions go first, a line each, and the
// file is tried again; then the next run's, until it fits. Nothing of it is a failure, and the copy
// was not asked about room, since what the versions take is room too.
void FullMedium::OldestFirst(int workers) {
    const std::string b = StampOf(Day(1)), c = StampOf(Day(2)), d = StampOf(Day(3));
    // Either file alone would fit once B's versions went; both need C's room too.
    write("a.bin", 'x', 3, 120);
    write("b.bin", 'y', 3, 120);
    const engine::RunResult r = copy(Day(3), workers);
    EXPECT_EQ(r.failed, 0) << report();
    EXPECT_EQ(r.copied, 2) << report();
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(holds(inBackup("a.bin"), 'x', 3)) << inBackup("a.bin");
    EXPECT_TRUE(holds(inBackup("b.bin"), 'y', 3)) << inBackup("b.bin");
    // What this run replaced is kept; of the earlier runs nothing is left.
    EXPECT_EQ(runs(), std::vector<std::string>{d});
    EXPECT_TRUE(holds(inVersions(d, "a.bin"), 'A', 2)) << inVersions(d, "a.bin");
    EXPECT_TRUE(holds(inVersions(d, "b.bin"), 'B', 2)) << inVersions(d, "b.bin");
    const int first = lineOf(engine::VersionGoneForRoomLine(inVersions(b, "a.bin").string()));
    const int second = lineOf(engine::VersionGoneForRoomLine(inVersions(c, "b.bin").string()));
    ASSERT_GE(first, 0) << report();
    ASSERT_GE(second, 0) << report();
    if (workers == 1) {
        // In the order they went, each before the copy that needed the room.
        EXPECT_LT(first, lineOf("Kopiert: " + quelle() + "/a.bin")) << report();
        EXPECT_LT(lineOf("Kopiert: " + quelle() + "/a.bin"), second) << report();
        EXPECT_LT(second, lineOf("Kopiert: " + quelle() + "/b.bin")) << report();
    }
    EXPECT_EQ(lineOf("Fehler beim Kopieren"), -1) << report();
    EXPECT_TRUE(test::TempLeftovers(ziel()).empty());
}

TEST_F(FullMedium, TheOldestVersionsGoFirstAndTheCopyThenSucceeds) {
    OldestFirst(1);
}

// Four files in flight: the removals still come one at a time, and a file that finds room made by
// another tries again before anything more goes.
TEST_F(FullMedium, WithFilesInFlightTheOldestVersionsStillGoOneRunAtATime) {
    OldestFirst(4);
}

// A file that would not fit even with every earlier version gone takes none of them with it: it fails
// as on any full medium, and the versions stay.
TEST_F(FullMedium, AFileThatCannotFitAtAllTakesNoVersionWithIt) {
    write("a.bin", 'x', 12, 120);
    const engine::RunResult r = copy(Day(3));
    EXPECT_EQ(r.failed, 1) << report();
    EXPECT_EQ(runs(), (std::vector<std::string>{StampOf(Day(1)), StampOf(Day(2))}));
    EXPECT_EQ(lineOf("Version entfernt"), -1) << report();
    EXPECT_GE(lineOf(": Datenträger voll"), 0) << report();
    EXPECT_TRUE(holds(inBackup("a.bin"), 'A', 2)) << inBackup("a.bin");
    EXPECT_TRUE(test::TempLeftovers(ziel()).empty());
}

// A versions folder that is a link on the medium: nothing is written, listed or removed through it. A
// copy that would keep a version there keeps the old file in place instead and names the file; a test
// says nothing of versions; the runs behind the link are never removed, however old.
TEST(VersionsPosix, AVersionsFolderThatIsALinkIsNeverWrittenThrough) {
    test::TempTree tree;
    tree.file("Quelle/a.txt", "alt");
    tree.file("anderswo/2020-01-01 10.00.00/x.txt", "nicht anfassen");
    auto engine = std::make_shared<engine::BackupRoutinen>();
    engine->RecordFolder = tree.path("runs").string();
    engine::RunRequest copy;
    copy.source = tree.path("Quelle").string();
    copy.destination = tree.path("Ziel").string();
    copy.filter = "*.*";
    copy.keepVersions = true;
    copy.versionDays = 1;
    const auto run = [&](const engine::RunRequest& r) {
        engine = engine::NextRun(*engine);
        const engine::RunResult result = engine::Run(engine, r, {});
        engine->EndRun();
        return result;
    };
    ASSERT_EQ(run(copy).failed, 0);
    fs::create_directory_symlink(tree.path("anderswo"), tree.path("Ziel/Trelvani-Versionen"));
    const fs::path backup = tree.path("Ziel") / tree.path("Quelle/a.txt").relative_path();
    tree.file("Quelle/a.txt", "neu");
    ASSERT_TRUE(test::SetWriteTime(tree.path("Quelle/a.txt"),
                                   {platform::StatusOf(backup.string())->lastWrite.seconds + 60, 0}));
    const engine::RunResult r = run(copy);
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(r.failed, 1);
    std::string report;
    for (const auto& line : engine->Report.lines())
        report += line + "\n";
    EXPECT_NE(report.find("Fehler beim Kopieren von " + tree.path("Quelle/a.txt").string() + " -> " +
                          backup.string() + ": "),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("Version entfernt"), std::string::npos) << report;
    EXPECT_EQ(test::ReadFile(backup), "alt");
    EXPECT_TRUE(test::TempLeftovers(tree.path("Ziel")).empty());
    std::vector<std::string> there;
    for (const auto& e : fs::recursive_directory_iterator(tree.path("anderswo")))
        there.push_back(fs::relative(e.path(), tree.path("anderswo")).string());
    EXPECT_EQ(there, (std::vector<std::string>{"2020-01-01 10.00.00", "2020-01-01 10.00.00/x.txt"}));
    engine::RunRequest test = copy;
    test.testOnly = true;
    EXPECT_FALSE(run(test).versionBytes.has_value());
}
