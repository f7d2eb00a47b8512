// The tree of a backup as the restore window shows it: sums, local states and ticks, and its filling
// from a real backup on a thread of its own.
#include "engine/BackupTree.h"
#include "engine/BackupTreeFill.h"
#include "engine/Run.h"
#include "engine/Versions.h"
#include "platform/FileStatus.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"

#include "tests/engine/TreeDrives.h"
#include "tests/support/Files.h"
#include "tests/support/TempTree.h"
#include "tests/support/WriteTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace trelvani;
using engine::BackupTree;
using engine::LocalState;
using engine::TreeItem;
using engine::TreePiece;
namespace fs = std::filesystem;

namespace {

// Checks the tree at two levels. Hand-made pieces go in through Add, and sums, ticks and chosen
// paths are read back by node id; real backups are made by Run and listed by a BackupTreeFill,
// whose pieces the test takes and adds until Done. Ids are handed out in the order items are
// added, from 1 up below the root 0, so the numbers in the checks hold only while the Add calls
// and the items in them keep their order. The fixture shares one backup between its cases through
// static members, while the last test makes its own with three copies under a set clock.
constexpr char Sep = platform::PathSeparator;
using Check = BackupTree::Check;

TreeItem File(const std::string& name, std::int64_t size, LocalState local, double time = 1) {
    TreeItem item;
    item.name = name;
    item.size = size;
    item.local = local;
    item.time = time;
    return item;
}

// Size, time and state stay unset here: what a folder shows of them is expected to come from the
// files added below it.
TreeItem Folder(const std::string& name) {
    TreeItem item;
    item.name = name;
    item.folder = true;
    return item;
}

// root: Briefe/ (1), Fotos/ (2), notiz.txt (3); Briefe: a.txt (4), alt/ (5), b.txt (6); alt: c.txt (7).
BackupTree Sample() {
    BackupTree tree;
    tree.Add({0, {Folder("Briefe"), Folder("Fotos"), File("notiz.txt", 10, LocalState::Newer, 5)}, {}});
    // The first number of a piece is the id of the node its items go below. Briefe got 1 in the
    // piece before, so these three become 4, 5 and 6.
    tree.Add(
        {1,
         {File("a.txt", 1, LocalState::Missing, 2), Folder("alt"), File("b.txt", 2, LocalState::Older, 3)},
         {}});
    tree.Add({5, {File("c.txt", 4, LocalState::Missing, 9)}, {}});
    return tree;
}

// Joins the steps as RelativePath does: a folder's path ends with the separator, a file's does
// not. A file needs at least one step, since pop_back on an empty string is undefined.
std::string Path(std::initializer_list<const char*> steps, bool folder) {
    std::string out;
    for (const char* step : steps)
        out += std::string(step) + Sep;
    if (!folder)
        out.pop_back();
    return out;
}

} // namespace

TEST(BackupTree, FoldersSumWhatLiesBelowThem) {
    const BackupTree tree = Sample();
    ASSERT_EQ(tree.size(), 8);
    EXPECT_EQ(tree.files(), 4);
    // 10 + 1 + 2 + 4, from files at three depths; the 8 nodes counted above include the root and
    // the three folders.
    EXPECT_EQ(tree.node(0).size, 17);
    // a.txt 1, b.txt 2 and, through alt, c.txt 4: a sum reaches over more than one level.
    EXPECT_EQ(tree.node(1).size, 7);
    EXPECT_EQ(tree.node(1).files, 3);
    EXPECT_EQ(tree.node(1).time, 9); // the newest below
    // a.txt lies directly in Briefe and c.txt in alt, so the counts by state climb the levels as
    // the sizes do.
    EXPECT_EQ(tree.node(1).states[static_cast<int>(LocalState::Missing)], 2);
    EXPECT_EQ(tree.node(1).states[static_cast<int>(LocalState::Older)], 1);
    EXPECT_EQ(tree.node(0).states[static_cast<int>(LocalState::Newer)], 1);
    EXPECT_EQ(tree.node(7).parent, 5);
    // The row counts from 0 among the items of the same folder: b.txt comes third in Briefe, after
    // a.txt and alt.
    EXPECT_EQ(tree.node(6).row, 2);
    EXPECT_EQ(tree.RelativePath(7), Path({"Briefe", "alt", "c.txt"}, false));
    EXPECT_EQ(tree.RelativePath(5), Path({"Briefe", "alt"}, true));
    // The root has the empty path, which is why a wholly ticked tree is expected below as one
    // chosen path "".
    EXPECT_EQ(tree.RelativePath(0), "");
}

TEST(BackupTree, AFolderTickReachesEverythingBelowAndTheChosenPathsCoverTheTicks) {
    // One click and everything expected after it. The steps run on one tree, so each builds on the
    // ticks left by those before it and none can be moved or dropped alone.
    struct Step {
        std::int32_t node;
        bool tick;
        Check root, briefe, alt;
        std::int32_t files;
        std::int64_t bytes;
        std::vector<std::string> chosen;
    };
    // Unticking a.txt (4) takes Briefe from 7 bytes to 6 and splits its one path into alt and
    // b.txt; notiz.txt adds 10 and makes 16. Ticking a.txt again completes the tree at 17,
    // although Fotos was not ticked itself: an empty folder does not keep the root at Partly.
    // Unticking c.txt (7) leaves 13 and alt Unchecked, as it was the only file there.
    const std::vector<Step> steps = {
        {1, true, Check::Partly, Check::Checked, Check::Checked, 3, 7, {Path({"Briefe"}, true)}},
        {4,
         false,
         Check::Partly,
         Check::Partly,
         Check::Checked,
         2,
         6,
         {Path({"Briefe", "alt"}, true), Path({"Briefe", "b.txt"}, false)}},
        {3,
         true,
         Check::Partly,
         Check::Partly,
         Check::Checked,
         3,
         16,
         {Path({"Briefe", "alt"}, true), Path({"Briefe", "b.txt"}, false), "notiz.txt"}},
        {4, true, Check::Checked, Check::Checked, Check::Checked, 4, 17, {""}},
        {7,
         false,
         Check::Partly,
         Check::Partly,
         Check::Unchecked,
         3,
         13,
         {Path({"Briefe", "a.txt"}, false), Path({"Briefe", "b.txt"}, false), "notiz.txt"}},
        {0, false, Check::Unchecked, Check::Unchecked, Check::Unchecked, 0, 0, {}},
        {0, true, Check::Checked, Check::Checked, Check::Checked, 4, 17, {""}},
    };
    BackupTree tree = Sample();
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.node << (s.tick ? " ticked" : " unticked"));
        tree.Tick(s.node, s.tick);
        EXPECT_EQ(tree.CheckOf(0), s.root);
        EXPECT_EQ(tree.CheckOf(1), s.briefe);
        EXPECT_EQ(tree.CheckOf(5), s.alt);
        EXPECT_EQ(tree.TickedFiles(), s.files);
        EXPECT_EQ(tree.TickedBytes(), s.bytes);
        EXPECT_EQ(tree.Chosen(), s.chosen);
    }
}

TEST(BackupTree, WhatIsListedLaterInAFolderTickedWholeIsTickedToo) {
    BackupTree tree;
    tree.Add({0, {Folder("Briefe"), File("x.txt", 1, LocalState::Same)}, {}});
    // Briefe is still empty at this point, so the tick has to be remembered by the folder and
    // handed to what Add brings later.
    tree.Tick(1, true);
    tree.Add({1, {File("a.txt", 3, LocalState::Missing), Folder("alt")}, {}});
    // alt (4) came in with the piece before and took its tick from Briefe; b.txt (5) can only be
    // ticked if alt passes it on, one level further down. The bytes are then 3 + 5, while x.txt
    // stays unticked and holds the root at Partly.
    tree.Add({4, {File("b.txt", 5, LocalState::Missing)}, {}});
    EXPECT_EQ(tree.CheckOf(3), Check::Checked);
    EXPECT_EQ(tree.CheckOf(5), Check::Checked);
    EXPECT_EQ(tree.TickedFiles(), 2);
    EXPECT_EQ(tree.TickedBytes(), 8);
    EXPECT_EQ(tree.CheckOf(0), Check::Partly);
    // An entry that could not be read is never ticked.
    TreeItem broken = File("kaputt", 0, LocalState::Missing);
    broken.error = std::make_error_code(std::errc::permission_denied);
    // A second piece for the same folder is appended, so the entry gets id 6. Although it stays
    // unticked, Briefe still counts as Checked and is chosen by its one path.
    tree.Add({1, {broken}, {}});
    EXPECT_EQ(tree.CheckOf(6), Check::Unchecked);
    EXPECT_EQ(tree.CheckOf(1), Check::Checked);
    EXPECT_EQ(tree.Chosen(), std::vector<std::string>{Path({"Briefe"}, true)});
}

namespace {

// Just over one piece, so that Viele has to arrive as a full piece and one of 52 items.
constexpr int Many = static_cast<int>(engine::BackupTreeFill::PieceItems) + 52;

// A backup made by a copy, then the source changed: a folder lost, a file changed since. Made once for
// the suite (a copy of a few thousand files takes a while under Wine); the cases only read it.
class BackupTreeFillTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tree = new test::TempTree;
        tree->file("Quelle/notiz.txt", "Notiz");
        tree->file("Quelle/Briefe/an Jörg.txt", "Lieber Jörg");
        tree->file("Quelle/Briefe/alt/2019.txt", "alt");
        tree->file("Quelle/Ähnliches.txt", "gleich");
        // One folder larger than a piece holds.
        for (int i = 0; i < Many; ++i)
            tree->file("Quelle/Viele/" + std::to_string(10000 + i), "");
        auto run = std::make_shared<engine::BackupRoutinen>();
        run->Drives = test::TreeDrives(*tree);
        engine::RunRequest copy;
        copy.source = test::Utf8(tree->path("Quelle"));
        copy.destination = test::Utf8(tree->path("Ziel"));
        copy.filter = "*.*";
        copied = engine::Run(run, copy, {}).copied;
        place = engine::BackupPlaceOf(*run->Drives, copy.source, copy.destination);
        // Only the source loses the folder; the backup keeps its copies, which makes the files of
        // Briefe Missing on the local side.
        fs::remove_all(tree->path("Quelle/Briefe"));
        tree->file("Quelle/notiz.txt", "Notiz, seither ergänzt");
        const auto backupTime = platform::StatusOf(place.backupRoot + "notiz.txt")->lastWrite;
        // A full minute past the time of the backup's copy, so that the file counts as Newer
        // however quickly the setup ran. The name is appended straight to backupRoot above, which
        // therefore has to end with the separator.
        test::SetWriteTime(tree->path("Quelle/notiz.txt"), {backupTime.seconds + 60, 0});
    }
    static void TearDownTestSuite() {
        delete tree;
        tree = nullptr;
    }
    // The four are notiz.txt, an Jörg.txt, 2019.txt and Ähnliches.txt. A failed ASSERT in SetUp
    // keeps the test body from running on an incomplete backup.
    void SetUp() override { ASSERT_EQ(copied, Many + 4); }

    // The fill's pieces added in order until it is done.
    BackupTree filled(std::vector<TreePiece>* pieces = nullptr) {
        BackupTree out;
        engine::BackupTreeFill fill(place);
        EXPECT_TRUE(test::WaitUntil(
            [&] {
                for (TreePiece& piece : fill.Take(1000)) {
                    // Added before the piece is moved into the list below, since the move may
                    // leave it without its items.
                    out.Add(piece);
                    if (pieces)
                        pieces->push_back(std::move(piece));
                }
                // Asked after this round's pieces are in the tree, so the round that ends the wait
                // has added what it took.
                return fill.Done();
            },
            std::chrono::seconds(20)));
        return out;
    }

    // Static because SetUpTestSuite runs before any fixture object exists, while gtest makes a new
    // object for each case.
    static test::TempTree* tree;
    static std::int32_t copied;
    static engine::BackupPlace place;
};

test::TempTree* BackupTreeFillTest::tree = nullptr;
std::int32_t BackupTreeFillTest::copied = 0;
engine::BackupPlace BackupTreeFillTest::place;

} // namespace

TEST_F(BackupTreeFillTest, TheTreeHoldsTheBackupWithTheLocalStateOfEachFile) {
    std::vector<TreePiece> pieces;
    const BackupTree backup = filled(&pieces);
    EXPECT_EQ(backup.files(), Many + 4);
    // Keyed by path, so the comparison does not depend on the ids the fill's order gives. The
    // files inside Viele are left out here and checked by name further down; Viele itself stays
    // in.
    std::map<std::string, std::pair<bool, LocalState>> seen;
    for (std::int32_t id = 1; id < backup.size(); ++id) {
        const auto& n = backup.node(id);
        if (n.parent == 0 || backup.node(n.parent).name != "Viele")
            seen[backup.RelativePath(id)] = {n.folder, n.local};
    }
    // Viele still stands in the source and yet is expected as Missing: the local value of a folder
    // is no comparison with the disk. What lies below it is told by its states, checked at the
    // end.
    const std::map<std::string, std::pair<bool, LocalState>> expected = {
        {Path({"Briefe"}, true), {true, LocalState::Missing}},
        {Path({"Viele"}, true), {true, LocalState::Missing}},
        {Path({"Ähnliches.txt"}, false), {false, LocalState::Same}},
        {Path({"notiz.txt"}, false), {false, LocalState::Newer}},
        {Path({"Briefe", "alt"}, true), {true, LocalState::Missing}},
        {Path({"Briefe", "an Jörg.txt"}, false), {false, LocalState::Missing}},
        {Path({"Briefe", "alt", "2019.txt"}, false), {false, LocalState::Missing}},
    };
    EXPECT_EQ(seen, expected);
    // Folders first, then files, each by name with letter case ignored (by the characters' numbers).
    const auto& root = backup.node(0).children;
    ASSERT_EQ(root.size(), 4u);
    EXPECT_EQ(backup.node(root[0]).name, "Briefe");
    EXPECT_EQ(backup.node(root[2]).name, "notiz.txt");
    // Ä has a higher character number than n in either letter case, so it comes last and not
    // beside A as in a dictionary.
    EXPECT_EQ(backup.node(root[3]).name, "Ähnliches.txt");
    // A large folder comes in pieces, none larger than the bound, and in order.
    const auto& many = backup.node(root[1]);
    ASSERT_EQ(many.children.size(), static_cast<std::size_t>(Many));
    // Numbers from 10000 up have equally many digits, so order by name is order by number; with
    // plain counting, 10 would come before 9.
    for (std::size_t i = 0; i < many.children.size(); ++i)
        ASSERT_EQ(backup.node(many.children[i]).name, std::to_string(10000 + i));
    std::size_t largest = 0;
    for (const TreePiece& p : pieces)
        largest = std::max(largest, p.items.size());
    EXPECT_EQ(largest, engine::BackupTreeFill::PieceItems);
    // The root, Briefe, alt, and the large folder in two.
    EXPECT_EQ(pieces.size(), 5u);
    EXPECT_EQ(backup.node(root[1]).states[static_cast<int>(LocalState::Same)], Many);
}

TEST_F(BackupTreeFillTest, AFillLeftEarlyStopsWithoutHarm) {
    // Dropped right away, and dropped half way: neither waits for the listing nor leaves it running long.
    const auto start = std::chrono::steady_clock::now();
    { engine::BackupTreeFill fill(place); }
    {
        engine::BackupTreeFill fill(place);
        // Having one piece in hand shows that the listing is under way when the fill is dropped at
        // the end of this scope.
        ASSERT_TRUE(test::WaitUntil([&] { return !fill.Take(1).empty(); }, std::chrono::seconds(10)));
    }
    // Both scopes have closed by now, so the time measured includes the two destructors.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

namespace {

// The stamp is what makes an item a version; it serves as the name too, and the rest is that of a
// plain file.
TreeItem Version(const std::string& stamp, std::int64_t size, LocalState local) {
    TreeItem item = File(stamp, size, local, 1);
    item.stamp = stamp;
    return item;
}

} // namespace

// Below a file lie its versions, which count as no file of the backup. Of a file either its copy in the
// backup or one of its versions is ticked: ticking one unticks the others, a folder's tick takes the
// backup's copies, and the versions ticked are chosen apart from the paths.
TEST(BackupTree, OfAFileEitherItsCopyOrOneOfItsVersionsIsTicked) {
    BackupTree tree = Sample();
    const std::string newer = "2027-01-02 10.00.00", older = "2027-01-01 10.00.00";
    // notiz.txt (3): 8 and 9; c.txt (7): 10.
    tree.Add({3, {Version(newer, 8, LocalState::Newer), Version(older, 6, LocalState::Newer)}, {}});
    tree.Add({7, {Version(older, 3, LocalState::Missing)}, {}});
    ASSERT_EQ(tree.size(), 11);
    EXPECT_EQ(tree.files(), 4);
    EXPECT_EQ(tree.node(0).size, 17);
    EXPECT_EQ(tree.node(1).files, 3);
    EXPECT_TRUE(tree.node(8).version());
    EXPECT_EQ(tree.node(8).stamp, newer);
    // A version answers with the path of its file, so path and stamp are needed together to tell
    // which one is meant.
    EXPECT_EQ(tree.RelativePath(10), Path({"Briefe", "alt", "c.txt"}, false));

    using Chosen = BackupTree::ChosenVersion;
    const std::string notiz = "notiz.txt", c = Path({"Briefe", "alt", "c.txt"}, false);
    struct Step {
        std::int32_t node;
        bool tick;
        Check root, briefe, notiz;
        std::int32_t files;
        std::int64_t bytes;
        std::vector<std::string> chosen;
        std::vector<std::string> versions; // stamp and path
    };
    // A file with a ticked version shows Partly, and Checked only for its own copy. From the whole
    // tree at 17 bytes, c.txt's version replaces its copy (17 - 4 + 3 = 16), then notiz.txt's does
    // (16 - 10 + 8 = 14). Both files still count, so there are 4. Unticking version 10 leaves 11
    // bytes and 3 files: the copy of c.txt does not get its tick back.
    const std::vector<Step> steps = {
        {8, true, Check::Partly, Check::Unchecked, Check::Partly, 1, 8, {}, {newer, notiz}},
        {9, true, Check::Partly, Check::Unchecked, Check::Partly, 1, 6, {}, {older, notiz}},
        {3, true, Check::Partly, Check::Unchecked, Check::Checked, 1, 10, {notiz}, {}},
        {10, true, Check::Partly, Check::Partly, Check::Checked, 2, 13, {notiz}, {older, c}},
        // The folder takes the backup's copies: the version goes.
        {1, true, Check::Checked, Check::Checked, Check::Checked, 4, 17, {""}, {}},
        {10,
         true,
         Check::Partly,
         Check::Partly,
         Check::Checked,
         4,
         16,
         {Path({"Briefe", "a.txt"}, false), Path({"Briefe", "b.txt"}, false), notiz},
         {older, c}},
        {8,
         true,
         Check::Partly,
         Check::Partly,
         Check::Partly,
         4,
         14,
         {Path({"Briefe", "a.txt"}, false), Path({"Briefe", "b.txt"}, false)},
         {older, c, newer, notiz}},
        {10,
         false,
         Check::Partly,
         Check::Partly,
         Check::Partly,
         3,
         11,
         {Path({"Briefe", "a.txt"}, false), Path({"Briefe", "b.txt"}, false)},
         {newer, notiz}},
        {0, false, Check::Unchecked, Check::Unchecked, Check::Unchecked, 0, 0, {}, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.node << (s.tick ? " ticked" : " unticked"));
        tree.Tick(s.node, s.tick);
        EXPECT_EQ(tree.CheckOf(0), s.root);
        EXPECT_EQ(tree.CheckOf(1), s.briefe);
        EXPECT_EQ(tree.CheckOf(3), s.notiz);
        EXPECT_EQ(tree.TickedFiles(), s.files);
        EXPECT_EQ(tree.TickedBytes(), s.bytes);
        EXPECT_EQ(tree.Chosen(), s.chosen);
        // Stamp and path of each version are laid flat one after the other, so one comparison
        // checks both and the order, which is that of the tree: c.txt in Briefe before notiz.txt.
        std::vector<std::string> versions;
        for (const Chosen& v : tree.ChosenVersions()) {
            versions.push_back(v.stamp);
            versions.push_back(v.relative);
        }
        EXPECT_EQ(versions, s.versions);
    }
}

// A backup with versions from two later copies: each file's versions come below it, newest first, with
// their sizes and their state against the local file; the files of the backup are counted as before.
TEST(BackupTreeFill, TheVersionsOfAFileLieBelowItNewestFirst) {
    test::TempTree tree;
    tree.file("Quelle/notiz.txt", "eins");
    tree.file("Quelle/Briefe/an Jörg.txt", "Lieber Jörg");
    auto run = std::make_shared<engine::BackupRoutinen>();
    run->Drives = test::TreeDrives(tree);
    engine::RunRequest copy;
    copy.source = test::Utf8(tree.path("Quelle"));
    copy.destination = test::Utf8(tree.path("Ziel"));
    copy.filter = "*.*";
    copy.keepVersions = true;
    // The file is rewritten within moments, so its write times may hardly differ; Always copies it
    // again without relying on them.
    copy.overwrite = engine::OverwritePolicy::Always;
    // Minutes from a fixed moment give each copy a time of its own, so the two versions get
    // different stamps without the test having to wait.
    const auto at = [](int minutes) {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000 + minutes * 60));
    };
    // Each copy gets a fresh run made from the one before; Drives has to carry over, as it is set
    // once above and used again after the last copy. The ASSERT leaves only this lambda, so the
    // test itself goes on after a failed copy.
    const auto copyAt = [&](int minutes) {
        run = engine::NextRun(*run);
        run->Clock = [when = at(minutes)] { return when; };
        ASSERT_EQ(engine::Run(run, copy, {}).failed, 0);
    };
    copyAt(0);
    tree.file("Quelle/notiz.txt", "zwei!");
    copyAt(1);
    tree.file("Quelle/notiz.txt", "drei, neuer");
    copyAt(2);
    const auto place = engine::BackupPlaceOf(*run->Drives, copy.source, copy.destination);
    // A version bears the time of the copy that replaced it: the copy at minute 1 sets "eins" (4
    // bytes) aside and the one at minute 2 "zwei!" (5 bytes). "drei, neuer" is the backup's
    // current copy and no version.
    const std::string first = engine::VersionStamp(*platform::LocalCalendar(at(1)));
    const std::string second = engine::VersionStamp(*platform::LocalCalendar(at(2)));
    // Only the versions of files the backup holds are shown.
    fs::remove(test::FromUtf8(place.backupRoot) / "Briefe" / test::FromUtf8("an Jörg.txt"));

    BackupTree backup;
    engine::BackupTreeFill fill(place);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            for (const TreePiece& piece : fill.Take(1000))
                backup.Add(piece);
            return fill.Done();
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(backup.files(), 1);
    const auto& root = backup.node(0).children;
    ASSERT_EQ(root.size(), 2u);
    const auto& briefe = backup.node(root[0]);
    // Removing the only file left the folder itself in the backup, so Briefe is still listed, but
    // empty.
    EXPECT_TRUE(briefe.children.empty());
    const auto& notiz = backup.node(root[1]);
    EXPECT_EQ(notiz.name, "notiz.txt");
    ASSERT_EQ(notiz.children.size(), 2u);
    const auto& newest = backup.node(notiz.children[0]);
    const auto& oldest = backup.node(notiz.children[1]);
    EXPECT_EQ(newest.stamp, second);
    EXPECT_EQ(newest.size, 5);
    EXPECT_EQ(oldest.stamp, first);
    EXPECT_EQ(oldest.size, 4);
    // The local file is the backup's copy; the versions are older than it, or the same by their times.
    EXPECT_EQ(notiz.local, LocalState::Same);
    // Either state is accepted because the three contents are written so close together that their
    // write times may count as equal.
    for (const auto* v : {&newest, &oldest}) {
        EXPECT_TRUE(v->local == LocalState::Newer || v->local == LocalState::Same) << v->stamp;
        EXPECT_FALSE(v->folder);
    }
    EXPECT_EQ(backup.RelativePath(notiz.children[0]), "notiz.txt");
}
