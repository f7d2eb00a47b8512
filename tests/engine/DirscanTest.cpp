/*
 * Checks what a Dirscan walk hands to its callback, and in which order, on small real folder
 * trees. The tests build a TempTree, walk it through Walk, or through ScanFiles where the callback
 * has to stop the walk, and compare the recorded calls. Relative turns calls into sorted paths
 * below the root; tests about order or identical walks compare them unsorted. Reusing one Dirscan
 * shows what it carries from walk to walk, while Walk without one starts fresh.
 */
#include "engine/Dirscan.h"
#include "platform/Paths.h"

#include "tests/engine/DirscanCalls.h"
#include "tests/support/Files.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace trelvani::test;
using trelvani::platform::PathSeparator;

TEST(DirscanTest, CallsComeInPreOrderFolderByFolder) {
    TempTree tree;
    // Every folder holds files, so each one shows up as a group; siblings come in listing order.
    const std::vector<std::string> files = {
        "ä.txt",           "root2.txt",   "A/a.txt",      "A/a2.txt",         "A/A1/a1.txt",
        "A/A1/deep/d.txt", "A/A2/a2.txt", "Bücher/b.txt", "Bücher/B1/b1.txt", "C/c.txt",
        "C/C1/c1.txt",     "C/C2/c2.txt", "C/C3/c3.txt"};
    for (const auto& f : files)
        tree.file(f);
    const std::string root = tree.rootText();

    const auto calls = Walk(root, "*.*");
    EXPECT_EQ(Relative(calls, root), Sorted(files));

    // Group consecutive calls by folder: each folder forms exactly one group, and each group's folder
    // is a child of a folder on the current descent path (a pre-order, depth-first walk).
    std::vector<std::string> stack;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const std::string& folder = calls[i].folder;
        if (i > 0 && calls[i - 1].folder == folder)
            continue;
        // The insert fails when a folder comes back after calls for another one, which means its
        // files did not come in one run.
        ASSERT_TRUE(seen.insert(folder).second) << "folder visited twice: " << folder;
        if (stack.empty()) {
            EXPECT_EQ(folder, root) << "the root's files come first";
        } else {
            const std::string parent = Parent(folder);
            // Going back up drops the finished folders: with the root, A/, A/A1/ and A/A1/deep/ on
            // the stack, A/A2/ has the parent A/, so the last two go and A/A2/ is pushed. A folder
            // whose parent was dropped earlier empties the stack, and the next check fails.
            while (!stack.empty() && stack.back() != parent)
                stack.pop_back();
            ASSERT_FALSE(stack.empty()) << folder << " came outside its parent's subtree";
        }
        stack.push_back(folder);
    }
}

TEST(DirscanTest, FilesOfAFolderComeInListingOrder) {
    TempTree tree;
    for (const char* name : {"k.txt", "ä.txt", "b.txt", "z.txt", "m.txt", "A.txt"})
        tree.file(name);
    std::vector<std::string> listed;
    // Neither list is sorted: the comparison counts on an unchanged folder being listed in the
    // same order twice. Every name here matches "*.txt", so the pattern filters nothing out.
    for (const auto& e : fs::directory_iterator(tree.root()))
        listed.push_back(Utf8(e.path().filename()));

    std::vector<std::string> walked;
    for (const Call& c : Walk(tree.rootText(), "*.txt"))
        walked.push_back(c.name);
    EXPECT_EQ(walked, listed);
}

TEST(DirscanTest, RootWithAndWithoutTrailingSeparatorGivesTheSameCalls) {
    TempTree tree;
    tree.file("ä.txt");
    tree.file("Bücher/b.txt");
    tree.file("Bücher/x/c.txt");
    const auto withSeparator = Walk(tree.rootText(), "*.*");
    EXPECT_EQ(withSeparator.size(), 3u);
    // The calls are compared with their folder arguments, so a root given without the separator
    // must still come back with it.
    EXPECT_EQ(Walk(Utf8(tree.root()), "*.*"), withSeparator);
    EXPECT_EQ(withSeparator.front().folder, tree.rootText());
}

TEST(DirscanTest, PatternTable) {
    TempTree tree;
    for (const char* f : {"a.txt", "B.TXT", "ä.txt", "ab.txt", "x.tx", "Bücher/c.txt", "Bücher/noext",
                          "dir.txt/in.dat", ".hidden.txt", ".config/deep/h.txt"})
        tree.file(f);
    const std::vector<std::string> all = {
        ".config/deep/h.txt", ".hidden.txt", "B.TXT", "Bücher/c.txt", "Bücher/noext", "a.txt", "ab.txt",
        "dir.txt/in.dat",     "x.tx",        "ä.txt"};
    struct Case {
        std::string pattern;
        std::vector<std::string> expected;
    };
    // Patterns are held against file names alone and ignore case, beyond ASCII too: "Ä*" finds
    // ä.txt. "?" takes one character, not one byte, so it matches ä with its two bytes in UTF-8.
    // "*.*" also takes noext, which has no dot.
    const Case cases[] = {
        {"*.*", all},
        {"*", all},
        {"*.txt", {".config/deep/h.txt", ".hidden.txt", "B.TXT", "Bücher/c.txt", "a.txt", "ab.txt", "ä.txt"}},
        {"?.txt", {".config/deep/h.txt", "B.TXT", "Bücher/c.txt", "a.txt", "ä.txt"}},
        {"Ä*", {"ä.txt"}},
        {"b*", {"B.TXT"}}, // not the folder "Bücher"
        {"dir*", {}},      // not the folder "dir.txt"
        {".*", {".hidden.txt"}},
        {"NOEXT", {"Bücher/noext"}},
        {"*.dat", {"dir.txt/in.dat"}},
        {"nothing*", {}},
    };
    const std::string root = tree.rootText();
    for (const Case& c : cases)
        EXPECT_EQ(Relative(Walk(root, c.pattern), root), Sorted(c.expected)) << "pattern " << c.pattern;
}

TEST(DirscanTest, EmptyRootCallsNothing) {
    TempTree tree;
    // The stop below needs a callback that returns false, so the tree must hold at least one file.
    tree.file("a.txt");
    Dirscan scan;
    // A stop of an earlier walk is cleared by every walk, this one included.
    scan.ScanFiles(tree.rootText(), "*.*", [](const std::string&, const DirEntry&) { return false; });
    ASSERT_TRUE(scan.ScanStopped());
    EXPECT_TRUE(Walk(scan, "", "*.*").empty());
    EXPECT_FALSE(scan.ScanStopped());
}

TEST(DirscanTest, RootsThatNameNoReadyDriveYieldNothing) {
    TempTree tree;
    tree.file("a.txt");
    // A network name is never walked; on Linux this one even names the same folder.
    const std::string root = tree.rootText();
    // Leading separators are cut before two are put in front, so "/tmp/t/" becomes "//tmp/t/".
    EXPECT_TRUE(
        Walk(std::string(2, PathSeparator) + root.substr(root.find_first_not_of(PathSeparator)), "*.*")
            .empty());
    EXPECT_TRUE(Walk(root + "missing" + PathSeparator, "*.*").empty());
    EXPECT_TRUE(Walk(root + "a.txt", "*.*").empty());
}

TEST(DirscanTest, StopLetsTheCurrentFileListFinishAndEntersNoFurtherFolder) {
    TempTree tree;
    std::map<std::string, std::vector<std::string>> filesOf; // folder below root -> files of it
    for (const std::string folder : {"", "A/", "Ä/", "B/"}) {
        for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
            tree.file(folder + name);
            filesOf[folder].push_back(folder + name);
        }
        tree.file(folder + "deep/d.txt");
    }
    const std::string root = tree.rootText();

    // Stop at the first file below the root, whichever folder the listing brings first.
    Dirscan scan;
    std::vector<Call> calls;
    std::string stopFolder;
    scan.ScanFiles(root, "*.txt", [&](const std::string& folder, const DirEntry& entry) {
        calls.push_back({folder, entry.name});
        // A single false is enough: later calls return true, and that does not take the stop back.
        // The root's files return before stopFolder is set, so an empty stopFolder means no stop
        // yet.
        if (folder == root || !stopFolder.empty())
            return true;
        stopFolder = Slashed(folder.substr(root.size()));
        return false;
    });
    EXPECT_TRUE(scan.ScanStopped());
    ASSERT_EQ(filesOf.count(stopFolder), 1u) << "stopped in " << stopFolder;
    std::vector<std::string> expected = filesOf[""];
    expected.insert(expected.end(), filesOf[stopFolder].begin(), filesOf[stopFolder].end());
    // Six calls are expected, three from the root and three from the stop folder. A d.txt among
    // them would mean the walk went on into a deep folder.
    EXPECT_EQ(Relative(calls, root), Sorted(expected));

    // The next walk starts afresh.
    EXPECT_EQ(Walk(scan, root, "*.txt").size(), 16u);
    EXPECT_FALSE(scan.ScanStopped());
}

TEST(DirscanTest, StopInTheRootsFilesEntersNoSubfolder) {
    TempTree tree;
    for (const char* f : {"1.txt", "ä.txt", "3.txt", "sub/s.txt"})
        tree.file(f);
    Dirscan scan;
    std::vector<std::string> names;
    scan.ScanFiles(tree.rootText(), "*.*", [&](const std::string&, const DirEntry& entry) {
        names.push_back(entry.name);
        return false;
    });
    EXPECT_TRUE(scan.ScanStopped());
    // Each call returns false, yet all three files of the root are reported: the stop takes effect
    // before the next folder, so sub/s.txt stays out.
    EXPECT_EQ(Sorted(names), Sorted({"1.txt", "3.txt", "ä.txt"}));
}

TEST(DirscanTest, ExcludedFolderIsNotEnteredAndIsNamed) {
    TempTree tree;
    tree.file("a.txt");
    tree.file("Ziel/alt/a.txt");
    tree.file("sub/b.txt");
    const std::string root = tree.rootText();
    Dirscan scan;
    IssueLog issues{root, {}};
    issues.attach(scan);
    // The folder is excluded by its identity, not by its path. The result is dereferenced at once,
    // so the folder has to exist by now.
    scan.SetExcludedFolders({*trelvani::platform::IdentityOf(Utf8(tree.path("Ziel")))});
    EXPECT_EQ(Relative(Walk(scan, root, "*.*"), root), Sorted({"a.txt", "sub/b.txt"}));
    EXPECT_EQ(issues.lines, std::vector<std::string>{"excluded Ziel/"});
}

// Several patterns over one tree list each folder once; the walks are the same as without.
TEST(DirscanTest, KeptListingsServeLaterWalksUntilDropped) {
    TempTree tree;
    tree.file("a.txt");
    tree.file("Bücher/b.doc");
    tree.file("Bücher/c.txt");
    tree.file("x/y/d.txt");
    const std::string root = tree.rootText();

    Dirscan keeping;
    keeping.KeepListings(true);
    for (const char* pattern : {"*.txt", "*.doc", "*.*", ""}) {
        SCOPED_TRACE(pattern);
        // The first pattern already makes the keeping object list the folders, yet b.doc must
        // still turn up for "*.doc". The listings therefore have to be kept whole, not filtered by
        // the pattern that caused them.
        EXPECT_EQ(Walk(keeping, root, pattern), Walk(root, pattern));
    }

    // A file gone since the listing is still served from it: the folder was not listed again.
    fs::remove(tree.path("Bücher/c.txt"));
    EXPECT_EQ(Relative(Walk(keeping, root, "c.txt"), root), std::vector<std::string>{"Bücher/c.txt"});
    keeping.KeepListings(false);
    // Switching keeping off drops what was kept, so the same object lists the folder anew and
    // finds the file gone.
    EXPECT_TRUE(Walk(keeping, root, "c.txt").empty());
}

} // namespace
