#include "engine/Dirscan.h"

#include "tests/support/TempTree.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using trelvani::engine::Dirscan;
using trelvani::platform::DirEntry;
using trelvani::test::RunUnprivileged;
using trelvani::test::TempTree;

struct Call {
    std::string folder;
    std::string name;
    friend bool operator==(const Call&, const Call&) = default;
};

// Every callback call in order; folder arguments must always end with the separator.
std::vector<Call> Walk(Dirscan& scan, const std::string& root, const std::string& pattern) {
    std::vector<Call> calls;
    scan.ScanFiles(root, pattern, [&](const std::string& folder, const DirEntry& entry) {
        EXPECT_TRUE(!folder.empty() && folder.back() == '/') << folder;
        EXPECT_FALSE(entry.isDirectory()) << folder << entry.name;
        calls.push_back({folder, entry.name});
        return true;
    });
    return calls;
}

std::vector<Call> Walk(const std::string& root, const std::string& pattern) {
    Dirscan scan;
    return Walk(scan, root, pattern);
}

// The calls as paths below root, sorted: for checks that do not depend on the listing order.
std::vector<std::string> Relative(const std::vector<Call>& calls, const std::string& root) {
    std::vector<std::string> out;
    for (const Call& c : calls) {
        EXPECT_EQ(c.folder.rfind(root, 0), 0u) << c.folder;
        out.push_back(c.folder.substr(root.size()) + c.name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::string Parent(const std::string& folder) {
    return folder.substr(0, folder.rfind('/', folder.size() - 2) + 1);
}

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
        ASSERT_TRUE(seen.insert(folder).second) << "folder visited twice: " << folder;
        if (stack.empty()) {
            EXPECT_EQ(folder, root) << "the root's files come first";
        } else {
            const std::string parent = Parent(folder);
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
    for (const auto& e : fs::directory_iterator(tree.root()))
        listed.push_back(e.path().filename().string());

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
    EXPECT_EQ(Walk(tree.root().string(), "*.*"), withSeparator);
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
    // The same folder written as a network name exists on Linux, yet is never walked.
    EXPECT_TRUE(Walk("/" + tree.rootText(), "*.*").empty());
    EXPECT_TRUE(Walk(tree.rootText() + "missing/", "*.*").empty());
    EXPECT_TRUE(Walk(tree.rootText() + "a.txt", "*.*").empty());
}

TEST(DirscanTest, EmptyPatternCallsNothingButStillWalksSubfolders) {
    TempTree tree;
    tree.file("a.txt");
    tree.file("sub/deep/b.txt");

    // The walk itself calls nothing; that it still lists the deepest folder shows as an open event.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, tree.path("sub/deep").c_str(), IN_OPEN), 0);
    EXPECT_TRUE(Walk(tree.rootText(), "").empty());
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = read(watch, buffer, sizeof buffer);
    close(watch);
    ASSERT_GT(n, 0) << "sub/deep was not opened";
    EXPECT_TRUE(reinterpret_cast<const inotify_event*>(buffer)->mask & IN_OPEN);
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
        if (folder == root || !stopFolder.empty())
            return true;
        stopFolder = folder.substr(root.size());
        return false;
    });
    EXPECT_TRUE(scan.ScanStopped());
    ASSERT_EQ(filesOf.count(stopFolder), 1u) << "stopped in " << stopFolder;
    std::vector<std::string> expected = filesOf[""];
    expected.insert(expected.end(), filesOf[stopFolder].begin(), filesOf[stopFolder].end());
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
    EXPECT_EQ(Sorted(names), Sorted({"1.txt", "3.txt", "ä.txt"}));
}

TEST(DirscanTest, UnreadableFolderIsSkippedAndItsSiblingsWalked) {
    TempTree tree;
    for (const char* f : {"open/a.txt", "locked/b.txt", "locked/inner/c.txt", "Bücher/d.txt", "e.txt"})
        tree.file(f);
    fs::permissions(tree.root(), fs::perms(0755));
    fs::permissions(tree.path("locked"), fs::perms::none);
    const std::string root = tree.rootText();

    // Permission checks do not hold for root, so the walk runs as an ordinary user.
    const std::string result = RunUnprivileged([&] {
        std::string out;
        for (const std::string& path : Relative(Walk(root, "*.*"), root))
            out += path + "\n";
        return out;
    });
    EXPECT_EQ(result, "Bücher/d.txt\ne.txt\nopen/a.txt\n");
}

TEST(DirscanTest, FolderLinksAreFollowed) {
    TempTree tree;
    tree.file("real/ä.txt");
    tree.link("linked", "real");
    tree.link("absolute", tree.path("real"));
    const std::string root = tree.rootText();
    EXPECT_EQ(Relative(Walk(root, "*.*"), root), Sorted({"absolute/ä.txt", "linked/ä.txt", "real/ä.txt"}));
}

TEST(DirscanTest, LinkCyclesEndAndEachPathIsReportedOnce) {
    TempTree tree;
    tree.file("top.txt");
    tree.file("a/x.txt");
    tree.file("a/b/y.txt");
    tree.file("c/z.txt");
    tree.link("a/b/up", "../..");         // back to the root
    tree.link("a/self", ".");             // to itself
    tree.link("c/toB", "../a/b");         // not a cycle: a second path to a/b, whose link up is one
    tree.link("a/b/toRoot", tree.root()); // absolute, back to the root
    const std::string root = tree.rootText();
    EXPECT_EQ(Relative(Walk(root, "*.*"), root),
              Sorted({"top.txt", "a/x.txt", "a/b/y.txt", "c/z.txt", "c/toB/y.txt"}));
}

std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(DirscanTest, ExceptionFromCallbackPassesThroughAndClosesSearches) {
    TempTree tree;
    tree.file("r.txt");
    tree.file("a/b/c/deep.txt");
    tree.file("a/b/c/other.txt");
    const std::string root = tree.rootText();
    const std::size_t before = OpenDescriptors();

    Dirscan scan;
    EXPECT_THROW(scan.ScanFiles(root, "*.*",
                                [&](const std::string& folder, const DirEntry&) {
                                    if (folder == root + "a/b/c/")
                                        throw std::runtime_error("callback failed");
                                    return true;
                                }),
                 std::runtime_error);
    EXPECT_EQ(OpenDescriptors(), before);

    EXPECT_EQ(Relative(Walk(scan, root, "*.*"), root),
              Sorted({"a/b/c/deep.txt", "a/b/c/other.txt", "r.txt"}));
    EXPECT_FALSE(scan.ScanStopped());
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
        EXPECT_EQ(Walk(keeping, root, pattern), Walk(root, pattern));
    }

    // A file gone since the listing is still served from it: the folder was not listed again.
    fs::remove(tree.path("Bücher/c.txt"));
    EXPECT_EQ(Relative(Walk(keeping, root, "c.txt"), root), std::vector<std::string>{"Bücher/c.txt"});
    keeping.KeepListings(false);
    EXPECT_TRUE(Walk(keeping, root, "c.txt").empty());
}

} // namespace
