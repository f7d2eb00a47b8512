// Whole runs on real trees where POSIX decides: pipes, sockets and devices, permission bits and another
// user, paths beyond PATH_MAX, links, FAT and slow media through FUSE, Linux destination names.
#include "engine/Run.h"
#include "platform/FileStatus.h"
#include "platform/InputFile.h"
#include "platform/RunRecords.h"
#include "tests/support/FuseMounts.h"
#include "tests/support/TempTree.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace trelvani;
using test::TempTree;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads a file by the engine's own means, which reach paths of any length.
std::string ReadLong(const std::string& path) {
    platform::InputFile in(path);
    std::string out;
    char buf[4096];
    for (std::ptrdiff_t n; (n = in.read(buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    return out;
}

class RunTest : public ::testing::Test {
protected:
    void SetUp() override { engine->RecordFolder = records(); }
    std::string records() const { return tree.path("runs").string(); }
    std::string src() const { return tree.path("Quelle").string(); }
    std::string dst() const { return tree.path("Ziel").string(); }
    // Where the destination mirrors a source file given relative to the tree.
    std::string destOf(const std::string& relative) const {
        return tree.path("Ziel").string() + tree.path(relative).string();
    }
    engine::RunResult run(bool testOnly = false, std::uint8_t mode = 0, std::string source = {},
                          std::string dest = {}) {
        engine::RunRequest request;
        request.source = source.empty() ? src() : source;
        request.destination = dest.empty() ? dst() : dest;
        request.filter = "*.*";
        request.overwrite = static_cast<engine::OverwritePolicy>(mode);
        request.testOnly = testOnly;
        engine = engine::NextRun(*engine);
        return engine::Run(engine, request, {});
    }
    std::vector<std::string> linesStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : engine->Report.lines())
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
    bool hasLine(const std::string& line) const {
        const auto lines = engine->Report.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::string report() const {
        std::string out;
        for (const auto& line : engine->Report.lines())
            out += line + "\n";
        return out;
    }

    TempTree tree;
    std::shared_ptr<engine::BackupRoutinen> engine = std::make_shared<engine::BackupRoutinen>();
};

} // namespace

TEST_F(RunTest, PipesSocketsAndDevicesAreNeverOpenedAndEachHasALine) {
    tree.file("Quelle/a.txt", "a");
    ASSERT_EQ(mkfifo(tree.path("Quelle/pipe").c_str(), 0644), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sockPath = tree.path("Quelle/sock").string();
    ASSERT_LT(sockPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, sockPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    tree.link("Quelle/null", "/dev/null");

    // A pipe opened for reading would wait for a writer for good.
    const engine::RunResult r = run();
    close(sock);
    EXPECT_EQ(r.copied, 1);
    EXPECT_EQ(r.total, 1);
    EXPECT_EQ(r.skipped, 3);
    EXPECT_EQ(r.failed, 0);
    EXPECT_TRUE(hasLine("Übersprungen: " + src() + "/pipe -> " + destOf("Quelle/pipe") +
                        ": übersprungen, benannte Pipe"))
        << report();
    EXPECT_TRUE(
        hasLine("Übersprungen: " + src() + "/sock -> " + destOf("Quelle/sock") + ": übersprungen, Socket"));
    EXPECT_TRUE(hasLine("Übersprungen: " + src() + "/null -> " + destOf("Quelle/null") +
                        ": übersprungen, Gerätedatei"));
    EXPECT_FALSE(fs::exists(destOf("Quelle/pipe")));
    EXPECT_EQ(engine::FailureSentence(r), "") << "left out on purpose is no failure";
}

TEST_F(RunTest, UnreadableFoldersAndAnUnreadableRootAreFailuresWithTheirReason) {
    tree.file("Quelle/a.txt", "a");
    tree.file("Quelle/zu/b.txt", "b");
    tree.folder("Ziel");
    fs::permissions(tree.root(), fs::perms(0777));
    fs::permissions(tree.path("Quelle"), fs::perms(0755));
    fs::permissions(tree.path("Ziel"), fs::perms(0777));
    fs::permissions(tree.path("Quelle/zu"), fs::perms::none);
    const std::string denied = "Zugriff verweigert";

    const std::string out = test::RunUnprivileged([&] {
        engine::RunResult r = run();
        std::string text = std::to_string(r.copied) + " " + std::to_string(r.total) + " " +
                           std::to_string(r.failed) + "\n" + engine::ResultSentence(r, false) + " " +
                           engine::FailureSentence(r) + "\n" + report();
        r = run(false, 0, src() + "/zu");
        text += std::to_string(r.copied) + " " + std::to_string(r.total) + " " + std::to_string(r.failed) +
                "\n" + report();
        return text;
    });
    EXPECT_EQ(
        out.rfind("1 1 1\nKopieren beendet, 1 von 1 Dateien kopiert/überschrieben. Achtung: 1 Datei oder "
                  "Ordner konnte nicht gelesen oder kopiert werden (siehe Bericht).\n",
                  0),
        0u)
        << out;
    EXPECT_NE(out.find("Fehler beim Kopieren von " + src() + "/zu/ -> " + destOf("Quelle/zu") +
                       "/: " + denied + "\n"),
              std::string::npos)
        << out;
    // The unreadable root: nothing found, and said so.
    EXPECT_NE(out.find("0 0 1\n"), std::string::npos) << out;
}

TEST_F(RunTest, PathsBeyondTheSystemsLimitAreCopied) {
    const std::string file = tree.deepFile("Quelle", 30, 180, "tief unten");
    ASSERT_GT(tree.path(file).string().size(), 5000u);
    engine::RunResult r = run();
    EXPECT_EQ(r.copied, 1) << report();
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(ReadLong(destOf(file)), "tief unten");
    r = run();
    EXPECT_EQ(r.copied, 0) << "the copy kept its time";
}

TEST_F(RunTest, ALinkToTheWholeSystemIsNamedNotWalked) {
    tree.file("Quelle/a.txt", "a");
    tree.link("Quelle/.wine/dosdevices/z:", "/");
    tree.link("Quelle/zurück", "..");
    const engine::RunResult r = run(true);
    EXPECT_EQ(r.total, 1);
    EXPECT_EQ(r.skipped, 2);
    EXPECT_TRUE(hasLine("Übersprungen: " + src() + "/.wine/dosdevices/z:/ -> " +
                        destOf("Quelle/.wine/dosdevices/z:") +
                        "/: übersprungen, Verweis auf den Quellordner oder einen Ordner darüber"))
        << report();
}

TEST_F(RunTest, ReportFileNameIsInTheDestinationFolder) {
    EXPECT_EQ(engine::ReportFileName("/media/a/STICK"), "/media/a/STICK/Tolvrin.txt");
    EXPECT_EQ(engine::ReportFileName("/media/a/STICK/"), "/media/a/STICK/Tolvrin.txt");
}

// A FAT medium through FUSE, as a stick formatted on another system is: names that differ only in
// letter case are one name, times are kept in 2-second steps, and there are no permission bits.
TEST_F(RunTest, OnAFatMediumNameTwinsAreNamedAndUnchangedFilesStayUnchanged) {
    test::FatMount fat(tree.path("stick"));
    if (!fat.ok())
        GTEST_SKIP() << fat.why();
    const auto a = tree.file("Quelle/a.txt", "klein");
    const auto upper = tree.file("Quelle/A.txt", "GROSS");
    tree.file("Quelle/sub/b.txt", "b");
    for (const auto& p : {a, upper, tree.path("Quelle/sub/b.txt")}) {
        const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'001, 700'000'000}};
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
    const std::string dest = fat.path().string() + "/Sicherung";

    engine::RunResult r = run(false, 0, src(), dest);
    EXPECT_EQ(r.copied, 2) << report();
    EXPECT_EQ(r.failed, 1);
    // Whichever of the two the listing gave first was copied; the other is named with it.
    const bool lowerFirst = ReadAll(dest + src() + "/a.txt") == "klein";
    const std::string first = lowerFirst ? a.string() : upper.string();
    const std::string second = lowerFirst ? upper.string() : a.string();
    EXPECT_TRUE(hasLine("Fehler beim Kopieren von " + second + " -> " + dest + second +
                        ": gleicher Name wie " + first +
                        " auf einem Ziel, das Groß- und Kleinschreibung nicht unterscheidet"))
        << report();
    EXPECT_EQ(ReadAll(dest + first), lowerFirst ? "klein" : "GROSS")
        << "the second did not overwrite the first";

    // The medium keeps 2-second steps: the same files are unchanged the next time, in a test run too.
    r = run(true, 0, src(), dest);
    EXPECT_EQ(r.copied, 0) << report();
    r = run(false, 0, src(), dest);
    EXPECT_EQ(r.copied, 0) << report();
    EXPECT_EQ(r.failed, 1);
    // A real change past the step is still seen.
    const timespec later[2] = {{0, UTIME_OMIT}, {1'700'000'004, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, tree.path("Quelle/sub/b.txt").c_str(), later, 0), 0);
    EXPECT_EQ(run(true, 0, src(), dest).copied, 1) << report();
}

// A large file onto a slow medium: the calling thread keeps its turn every tenth of a second, and a
// cancel in the middle of the file keeps the destination's old version and leaves nothing behind.
TEST_F(RunTest, ACancelInTheMiddleOfALargeFileKeepsTheOldCopy) {
    tree.folder("langsam");
    test::SlowMount slow(tree.path("langsam"), tree.path("stick"), 20, 0);
    if (!slow.ok())
        GTEST_SKIP() << slow.why();
    const std::string big(48 << 20, 'f');
    tree.file("Quelle/film.mkv", big);
    const std::string dest = slow.path().string();
    const std::string destFile = dest + src() + "/film.mkv";
    fs::create_directories(fs::path(destFile).parent_path());
    std::ofstream(destFile, std::ios::binary) << "die alte Fassung";

    engine::RunRequest request;
    request.source = src();
    request.destination = dest;
    request.filter = "*.*";
    request.overwrite = engine::OverwritePolicy::Always;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto last = start;
    Clock::duration longest{};
    engine::RunCallbacks callbacks;
    callbacks.idle = [&] {
        const auto now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
        if (now - start > std::chrono::milliseconds(800))
            engine->CancelRequested = true;
    };
    const engine::RunResult r = engine::Run(engine, request, callbacks);
    const auto took = Clock::now() - start;
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.abandoned) << "the copy stops between two pieces";
    EXPECT_LT(took, std::chrono::seconds(3)) << "a 48 MiB copy at this speed takes over 7 s";
    EXPECT_LT(longest, std::chrono::milliseconds(200));
    EXPECT_EQ(r.failed, 0) << report();
    EXPECT_EQ(ReadAll(destFile), "die alte Fassung");
    for (const auto& e : fs::recursive_directory_iterator(tree.path("langsam")))
        EXPECT_EQ(e.path().filename().string().find(".trelvani-"), std::string::npos) << e.path();
}

// A run given up while the medium hangs keeps its thread; when the medium answers, that thread comes
// back and ends on its own, beside the next runs on a fresh engine. Its failure from then on is
// counted, but its line never reaches the report that was handed out, and the next runs are whole.
TEST_F(RunTest, AGivenUpRunThatComesBackLeavesItsReportAndTheNextRunsAlone) {
    tree.folder("hinten");
    test::SlowMount slow(tree.path("hinten"), tree.path("haengt"), 0, 3'000);
    if (!slow.ok())
        GTEST_SKIP() << slow.why();
    std::ofstream(tree.path("hinten/block-film.mkv")) << "Film";
    for (int i = 0; i < 150; ++i)
        tree.file("Quelle/f" + std::to_string(i), "x");

    auto first = engine::NextRun(*engine);
    engine::RunRequest request;
    request.source = slow.path().string();
    request.destination = dst();
    request.filter = "*.*";
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::optional<Clock::time_point> found;
    engine::RunCallbacks callbacks;
    callbacks.status = [&](const std::string& text) {
        if (text == "1 Dateien gefunden.")
            found = Clock::now();
    };
    callbacks.idle = [&] {
        // By now the copy pass waits in the open of the blocking file.
        if (found && Clock::now() - *found > std::chrono::milliseconds(300))
            first->CancelRequested = true;
    };
    const engine::RunResult r = engine::Run(first, request, callbacks);
    ASSERT_TRUE(r.abandoned) << "the copy pass did not wait in the open";
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.failed, 0);
    const std::vector<std::string> handedOut = first->Report.lines();
    // When the medium answers, the file is gone: the open fails on the run's thread, which then ends
    // and lets go of its run.
    fs::remove(tree.path("hinten/block-film.mkv"));

    request.source = src();
    int runs = 0;
    bool cameBack = false;
    // Runs on until one run has gone all the way beside the given-up thread's end.
    while (!cameBack && Clock::now() - start < std::chrono::seconds(20)) {
        cameBack = first.use_count() == 1;
        std::vector<std::string> texts;
        const engine::RunResult again =
            engine::Run(engine::NextRun(*first), request,
                        {[&](const std::string& text) { texts.push_back(text); }, nullptr});
        EXPECT_FALSE(again.cancelled);
        EXPECT_FALSE(again.abandoned);
        EXPECT_EQ(again.total, 150);
        EXPECT_EQ(again.copied, runs == 0 ? 150 : 0);
        EXPECT_EQ(again.failed, 0);
        EXPECT_NE(std::find(texts.begin(), texts.end(), "150 Dateien gefunden."), texts.end());
        ++runs;
    }
    EXPECT_TRUE(cameBack) << "the given-up run's thread never came back";
    EXPECT_GT(runs, 1);
    // What came after the end was not added: the report and counts are those handed out.
    EXPECT_EQ(first->Report.lines(), handedOut);
    EXPECT_EQ(first->FailedCount, 0);
}

// Someone else may write to the medium: links planted below the destination are never followed.
TEST_F(RunTest, LinksPlantedInTheDestinationAreNamedAndNothingIsWrittenThroughThem) {
    tree.file("Quelle/sub/a.txt", "neu a");
    tree.file("Quelle/x.txt", "neu x");
    TempTree elsewhere;
    const auto foreign = elsewhere.file("a.txt", "fremd a");
    const auto readOnly = elsewhere.file("nur-lesen.txt", "fremd x");
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string subOnDest = destOf("Quelle/sub");
    fs::create_directories(fs::path(subOnDest).parent_path());
    fs::create_directory_symlink(elsewhere.root(), subOnDest);
    fs::create_symlink(readOnly, destOf("Quelle/x.txt"));
    const std::string before = ReadAll(foreign) + ReadAll(readOnly);
    const auto modeBefore = fs::status(readOnly).permissions();

    const engine::RunResult r = run(false, 1);
    EXPECT_EQ(r.copied, 0) << report();
    EXPECT_EQ(r.failed, 2);
    EXPECT_TRUE(hasLine("Fehler beim Kopieren von " + src() + "/sub/a.txt -> " + destOf("Quelle/sub/a.txt") +
                        ": Verweis im Weg, nicht gefolgt"))
        << report();
    EXPECT_TRUE(hasLine("Fehler beim Kopieren von " + src() + "/x.txt -> " + destOf("Quelle/x.txt") +
                        ": Verweis im Weg, nicht gefolgt"));
    EXPECT_EQ(ReadAll(foreign) + ReadAll(readOnly), before);
    EXPECT_EQ(fs::status(readOnly).permissions(), modeBefore);
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.root()), fs::directory_iterator()), 2);
}

TEST_F(RunTest, ADestinationRootThatIsALinkIsFollowed) {
    tree.file("Quelle/a.txt", "a");
    tree.folder("echt");
    tree.link("Ziel", tree.path("echt"));
    const engine::RunResult r = run();
    EXPECT_EQ(r.copied, 1) << report();
    EXPECT_EQ(ReadAll(tree.path("echt").string() + src() + "/a.txt"), "a");
}

namespace {

std::vector<std::string> MarksIn(const fs::path& folder) {
    std::vector<std::string> marks;
    if (fs::exists(folder))
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind("run-", 0) == 0)
                marks.push_back(e.path().filename().string());
    return marks;
}

// A stick whose root is the given folder: its files go to the top of a destination, as those of a
// source folder at a drive's root do ("E:\" on Windows, "/media/USER/STICK" here).
class StickAt final : public platform::DriveModel {
public:
    StickAt(std::string root, std::shared_ptr<const platform::DriveModel> others)
        : root_(std::move(root) + "/")
        , others_(std::move(others)) {}
    bool DriveAvailable(const std::string& path) const override { return others_->DriveAvailable(path); }
    std::size_t DrivePartLength(const std::string& path) const override {
        return path.rfind(root_, 0) == 0 ? root_.size() : others_->DrivePartLength(path);
    }

private:
    std::string root_;
    std::shared_ptr<const platform::DriveModel> others_;
};

} // namespace

// Another run writing into the destination keeps out a test run as well as a copy (both write a report
// there); a run that has ended holds nothing, even while its object is kept (a window left open).
TEST_F(RunTest, ADestinationIsHeldOnlyWhileItsRunGoesOn) {
    tree.file("Quelle/a.txt", "a");
    tree.folder("Ziel");
    const std::string key = fs::canonical(tree.path("Ziel")).string();
    {
        platform::DestinationLock other;
        ASSERT_EQ(other.take(records(), key), platform::DestinationLock::Outcome::Taken);
        for (const bool testOnly : {true, false}) {
            const engine::RunResult r = run(testOnly);
            EXPECT_TRUE(r.busy) << "test only: " << testOnly;
            EXPECT_FALSE(r.started);
        }
        EXPECT_FALSE(fs::exists(destOf("Quelle/a.txt")));
    }
    for (const bool testOnly : {true, false}) {
        SCOPED_TRACE(testOnly ? "test run" : "copy");
        ASSERT_TRUE(run(testOnly).started);
        engine::SaveReportInTime(engine, engine->ReportFileFor(dst()), {});
        engine->EndRun();
        platform::DestinationLock next;
        EXPECT_EQ(next.take(records(), key), platform::DestinationLock::Outcome::Taken);
        EXPECT_EQ(MarksIn(records()), std::vector<std::string>{}) << "an ended run's mark goes";
    }
    EXPECT_EQ(ReadAll(destOf("Quelle/a.txt")), "a");
}

// A file of the user's that the copy puts where the report goes (a source at a drive's root holding a
// "Tolvrin.txt") is copied and stays; the report goes beside it under a name that says what it is.
TEST_F(RunTest, AFileNamedLikeTheReportIsCopiedAndTheReportGoesBesideIt) {
    tree.file("Quelle/Tolvrin.txt", "meine Notizen");
    tree.file("Quelle/b.txt", "b");
    tree.folder("Ziel");
    engine->Drives = std::make_shared<StickAt>(src(), engine->Drives);
    const std::string mine = dst() + "/Tolvrin.txt";
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const engine::RunResult r = run();
        EXPECT_EQ(r.copied, pass == 0 ? 2 : 0) << report();
        const std::string reportFile = engine->ReportFileFor(dst());
        EXPECT_EQ(reportFile, dst() + "/Tolvrin (Bericht).txt");
        engine::SaveReportInTime(engine, reportFile, {});
        EXPECT_EQ(ReadAll(mine), "meine Notizen");
        EXPECT_NE(ReadAll(reportFile)
                      .find(pass == 0 ? "Kopiert: " + src() + "/Tolvrin.txt -> " + mine
                                      : "Kopieren beendet, 0 Dateien kopiert"),
                  std::string::npos);
    }
    // Letter case aside, and a namesake of that name too.
    for (const auto& [names, expected] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"TOLVRIN.TXT"}, "Tolvrin (Bericht).txt"},
             {{"Tolvrin.txt", "Tolvrin (Bericht).txt"}, "Tolvrin (Bericht 2).txt"},
             {{"Unter/Tolvrin.txt"}, "Tolvrin.txt"}}) {
        fs::remove_all(tree.path("Quelle"));
        for (const auto& name : names)
            tree.file("Quelle/" + name, "x");
        run(true);
        EXPECT_EQ(engine->ReportFileFor(dst()), dst() + "/" + expected) << names.front();
    }
}
