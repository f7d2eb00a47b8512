// Getting files back where POSIX decides: names no window would type, links on the medium and at the
// original place, permission bits on both sides, another user, FAT and a spoiling medium through FUSE.
#include "engine/Recover.h"
#include "engine/ReportTexts.h"
#include "platform/FileStatus.h"

#include "tests/support/Files.h"
#include "tests/support/FuseMounts.h"
#include "tests/support/TempTree.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace trelvani;
using test::ReadFile;
namespace fs = std::filesystem;

namespace {

// Every file below root with its content, by its path below root.
std::map<std::string, std::string> Files(const fs::path& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_symlink() && e.is_regular_file())
            out[fs::relative(e.path(), root).string()] = ReadFile(e.path());
    return out;
}

class RecoverPosixTest : public ::testing::Test {
protected:
    void SetUp() override { engine->RecordFolder = tree.path("runs").string(); }

    std::string quelle() const { return tree.path("Quelle").string(); }
    std::string ziel() const { return ziel_; }
    // A file of the backup by its path below the source folder (the system's own drive: "/" goes).
    fs::path inBackup(const std::string& relative) const { return ziel() + quelle() + "/" + relative; }

    engine::RunResult copy(std::uint8_t mode = 0) {
        engine::RunRequest request;
        request.source = quelle();
        request.destination = ziel();
        request.filter = "*.*";
        request.overwrite = static_cast<engine::OverwritePolicy>(mode);
        engine = engine::NextRun(*engine);
        const engine::RunResult r = engine::Run(engine, request, {});
        engine->EndRun();
        return r;
    }
    engine::RunResult recover(engine::RecoverRequest request = {}) {
        request.quelle = quelle();
        request.ziel = ziel();
        engine = engine::NextRun(*engine);
        const engine::RunResult r = engine::Recover(engine, request, {});
        engine->EndRun();
        return r;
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

    test::TempTree tree;
    std::string ziel_ = tree.path("Stick").string();
    std::shared_ptr<engine::BackupRoutinen> engine = std::make_shared<engine::BackupRoutinen>();
};

} // namespace

// The whole source folder lost: it comes back with names that hold line breaks, tabs, bytes that are no
// UTF-8, a leading dash and the longest a name may be; the report shows them escaped.
TEST_F(RecoverPosixTest, TheWholeLostFolderComesBackWithNamesNoWindowWouldType) {
    const std::vector<std::string> names = {
        "zwei\nZeilen.txt",    "mit\tTab", "kaputt\xff\xfe.bin", "-rf", " vorn und hinten ",
        std::string(255, 'l'), "Ünï€ødé"};
    for (const auto& name : names)
        tree.file("Quelle/tief/" + name, "Inhalt von " + name);
    ASSERT_EQ(copy().copied, static_cast<std::int32_t>(names.size()));
    const auto before = Files(tree.path("Quelle"));
    fs::remove_all(tree.path("Quelle"));

    const engine::RunResult r = recover();
    EXPECT_EQ(r.copied, static_cast<std::int32_t>(names.size())) << report();
    EXPECT_EQ(r.failed, 0) << report();
    EXPECT_EQ(Files(tree.path("Quelle")), before);
    EXPECT_TRUE(test::TempLeftovers(tree.root()).empty());
    const std::string escaped =
        engine::EscapeReportText("Kopiert: " + inBackup("tief/zwei\nZeilen.txt").string() + " -> " +
                                 quelle() + "/tief/zwei\nZeilen.txt");
    std::string file;
    engine->Report.forEachPiece([&](std::string_view piece) {
        file.append(piece);
        return true;
    });
    EXPECT_NE(file.find(escaped + "\r\n"), std::string::npos) << file;
    EXPECT_NE(escaped.find("\\x0A"), std::string::npos);
}

// A link on the medium is no file of the backup: neither the file it leads to nor a folder's files
// come back, and each is named.
TEST_F(RecoverPosixTest, LinksOnTheMediumAreNamedNotFollowed) {
    tree.file("Quelle/brief.txt", "Brief");
    ASSERT_EQ(copy().copied, 1);
    tree.file("woanders/geheim.txt", "geheim");
    tree.file("woanders/ordner/auch.txt", "auch geheim");
    fs::create_symlink(tree.path("woanders/geheim.txt"), inBackup("geheim.txt"));
    fs::create_symlink(tree.path("woanders/ordner"), inBackup("ordner"));
    fs::create_directories(inBackup("echt"));
    fs::create_symlink(tree.path("woanders/ordner"), inBackup("echt/innen"));
    fs::remove(tree.path("Quelle/brief.txt"));

    const engine::RunResult r = recover();
    EXPECT_EQ(r.copied, 1) << report();
    EXPECT_EQ(Files(tree.path("Quelle")), (std::map<std::string, std::string>{{"brief.txt", "Brief"}}));
    EXPECT_TRUE(hasLine("Fehler beim Kopieren von " + inBackup("geheim.txt").string() + " -> " + quelle() +
                        "/geheim.txt: " + engine::LinkReason))
        << report();
    EXPECT_EQ(r.failed, 3) << report();
    // Asked for by name, the same.
    engine::RecoverRequest request;
    request.only = {inBackup("ordner").string()};
    EXPECT_EQ(recover(request).failed, 1) << report();
    EXPECT_FALSE(fs::exists(tree.path("Quelle/ordner")));
}

// At the original place nothing is written through a link, neither one on the way nor one of the
// file's own name; a file behind a link that is unchanged is passed over in silence.
TEST_F(RecoverPosixTest, NothingIsWrittenThroughALinkAtTheOriginalPlace) {
    tree.file("anderswo/a.txt", "a");
    tree.file("anderswo/gleich.txt", "gleich");
    tree.link("Quelle/Briefe", tree.path("anderswo"));
    tree.file("woanders.txt", "notiz");
    tree.link("Quelle/notiz.txt", tree.path("woanders.txt"));
    ASSERT_EQ(copy().copied, 3);
    // Both changed since, to an older state than their backups.
    for (const char* p : {"anderswo/a.txt", "woanders.txt"}) {
        std::ofstream(tree.path(p), std::ios::binary) << "verdorben";
        fs::last_write_time(tree.path(p), fs::last_write_time(tree.path(p)) - std::chrono::hours(48));
    }

    const engine::RunResult r = recover();
    EXPECT_EQ(r.copied, 0) << report();
    EXPECT_EQ(r.failed, 2) << report();
    EXPECT_TRUE(hasLine("Fehler beim Kopieren von " + inBackup("Briefe/a.txt").string() + " -> " + quelle() +
                        "/Briefe/a.txt: " + engine::LinkReason))
        << report();
    EXPECT_TRUE(hasLine("Fehler beim Kopieren von " + inBackup("notiz.txt").string() + " -> " + quelle() +
                        "/notiz.txt: " + engine::LinkReason))
        << report();
    EXPECT_EQ(ReadFile(tree.path("anderswo/a.txt")), "verdorben");
    EXPECT_EQ(ReadFile(tree.path("woanders.txt")), "verdorben");
    EXPECT_TRUE(fs::is_symlink(tree.path("Quelle/notiz.txt")));
}

// The medium is only read: a read-only backup file stays read-only with its time, where a copy would
// have cleared its source's read-only state; the file comes back with the backup's mode.
TEST_F(RecoverPosixTest, TheMediumsFilesKeepTheirModesAndTimes) {
    tree.file("Quelle/fest.txt", "unveränderlich");
    ASSERT_EQ(copy().copied, 1);
    const fs::path backup = inBackup("fest.txt");
    fs::permissions(backup, fs::perms(0444));
    const auto time = fs::last_write_time(backup);
    fs::remove(tree.path("Quelle/fest.txt"));
    engine::RecoverRequest request;
    request.verify = true;
    const engine::RunResult r = recover(request);
    EXPECT_EQ(r.copied, 1) << report();
    EXPECT_EQ(fs::status(backup).permissions(), fs::perms(0444));
    EXPECT_EQ(fs::last_write_time(backup), time);
    EXPECT_EQ(ReadFile(tree.path("Quelle/fest.txt")), "unveränderlich");
    EXPECT_EQ(fs::status(tree.path("Quelle/fest.txt")).permissions(), fs::perms(0444));
    EXPECT_TRUE(test::TempLeftovers(tree.path("Stick")).empty());
}

TEST_F(RecoverPosixTest, AFolderOfTheBackupThatCannotBeReadIsAFailureWithItsReason) {
    tree.file("Quelle/a.txt", "a");
    tree.file("Quelle/zu/b.txt", "b");
    ASSERT_EQ(copy().copied, 2);
    fs::remove_all(tree.path("Quelle"));
    tree.folder("Quelle");
    fs::permissions(tree.root(), fs::perms(0777));
    fs::permissions(tree.path("Quelle"), fs::perms(0777));
    fs::permissions(inBackup("zu"), fs::perms::none);
    const std::string out = test::RunUnprivileged([&] {
        engine->RecordFolder.clear(); // the records are root's
        const engine::RunResult r = recover();
        return std::to_string(r.copied) + " " + std::to_string(r.failed) + "\n" + report();
    });
    EXPECT_EQ(out.rfind("1 1\n", 0), 0u) << out;
    EXPECT_NE(out.find("Fehler beim Kopieren von " + inBackup("zu").string() + "/ -> " + quelle() +
                       "/zu/: Zugriff verweigert\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(ReadFile(tree.path("Quelle/a.txt")), "a");
}

// A backup on FAT keeps times in 2-second steps: the files the copy left unchanged are the same, not
// older, so a recover writes none of them; a file changed since is newer and stays.
TEST_F(RecoverPosixTest, OnAFatMediumTheTimesCompareInItsSteps) {
    test::FatMount fat(tree.path("fat"));
    if (!fat.ok())
        GTEST_SKIP() << fat.why();
    ziel_ = fat.path().string() + "/Sicherung";
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        const auto p = tree.file(std::string("Quelle/") + name, name);
        const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'001, 700'000'000}};
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
    ASSERT_EQ(copy().copied, 3);
    const timespec later[2] = {{0, UTIME_OMIT}, {1'700'000'009, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, tree.path("Quelle/c.txt").c_str(), later, 0), 0);
    engine::RecoverRequest request;
    request.testOnly = true;
    const engine::RunResult r = recover(request);
    EXPECT_EQ(r.copied, 0) << report();
    EXPECT_EQ(r.skipped, 1) << report();
}

// Onto a target that ignores letter case two names of the backup that differ only in it would be one
// file: the second is named, the first stays whole.
TEST_F(RecoverPosixTest, OntoAFatTargetNameTwinsAreNamed) {
    tree.file("Quelle/a.txt", "klein");
    tree.file("Quelle/A.txt", "GROSS");
    ASSERT_EQ(copy().copied, 2);
    test::FatMount fat(tree.path("fat"));
    if (!fat.ok())
        GTEST_SKIP() << fat.why();
    engine::RecoverRequest request;
    request.to = fat.path().string() + "/Zurueck"; // fusefat takes no other names, nor times of its root
    const engine::RunResult r = recover(request);
    EXPECT_EQ(r.copied, 1) << report();
    EXPECT_EQ(r.failed, 1) << report();
    // The listing sorts names folded, then by their bytes: "A.txt" comes first.
    EXPECT_TRUE(hasLine("Fehler beim Kopieren von " + inBackup("a.txt").string() + " -> " + request.to +
                        "/a.txt: gleicher Name wie " + request.to +
                        "/A.txt auf einem Ziel, das Groß- und Kleinschreibung nicht unterscheidet"))
        << report();
    EXPECT_EQ(ReadFile(request.to + "/A.txt"), "GROSS");
}

// A target that spoils what is written to it: each copy is read back and compared when asked; one that
// still differs after the third try never replaces the old file.
TEST_F(RecoverPosixTest, AVerifiedCopyThatStaysSpoiledKeepsTheOldFile) {
    tree.file("Quelle/flip-bild.jpg", std::string(100'000, 'b'));
    ASSERT_EQ(copy().copied, 1);
    tree.folder("hinten");
    test::SlowMount spoiling(tree.path("hinten"), tree.path("zurück"), {.flipWrites = true, .flipLimit = 3});
    if (!spoiling.ok())
        GTEST_SKIP() << spoiling.why();
    tree.file("hinten/flip-bild.jpg", "die alte Fassung");
    fs::last_write_time(tree.path("hinten/flip-bild.jpg"),
                        fs::last_write_time(inBackup("flip-bild.jpg")) - std::chrono::hours(24));
    engine::RecoverRequest request;
    request.to = spoiling.path().string();
    request.verify = true;
    engine::RunResult r = recover(request);
    EXPECT_EQ(r.copied, 3) << "every attempt copies and counts\n" << report();
    EXPECT_EQ(r.failed, 1);
    EXPECT_TRUE(hasLine("Fehler beim Kopieren von " + inBackup("flip-bild.jpg").string() + " -> " +
                        request.to + "/flip-bild.jpg: " + engine::VerifyReason))
        << report();
    EXPECT_EQ(ReadFile(tree.path("hinten/flip-bild.jpg")), "die alte Fassung");
    EXPECT_TRUE(test::TempLeftovers(tree.path("hinten")).empty());
    // The medium behaves again: the next one lands.
    r = recover(request);
    EXPECT_EQ(r.copied, 1) << report();
    EXPECT_EQ(ReadFile(tree.path("hinten/flip-bild.jpg")), std::string(100'000, 'b'));
}
