#include "engine/Dirscan.h"

#include "tests/support/TempTree.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using trelvani::engine::Dirscan;
using trelvani::engine::ScanIssue;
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

// What a walk leaves out, as "ISSUE path-below-root" lines, sorted.
struct IssueLog {
    std::string root;
    std::vector<std::string> lines;
    void attach(Dirscan& scan) {
        scan.SetIssueCallback([this](ScanIssue issue, const std::string& folder, std::error_code error) {
            static const std::map<ScanIssue, std::string> names = {{ScanIssue::Unlisted, "unlisted"},
                                                                   {ScanIssue::Ancestor, "ancestor"},
                                                                   {ScanIssue::AlreadyEntered, "entered"},
                                                                   {ScanIssue::VirtualFileSystem, "virtual"},
                                                                   {ScanIssue::Excluded, "excluded"}};
            EXPECT_TRUE(!folder.empty() && folder.back() == '/') << folder;
            std::string line =
                names.at(issue) + " " + (folder.rfind(root, 0) == 0 ? folder.substr(root.size()) : folder);
            if (error)
                line += " " + std::to_string(error.value());
            lines.push_back(line);
            std::sort(lines.begin(), lines.end());
        });
    }
};

TEST(DirscanTest, UnreadableFoldersAreSkippedAndNamedWithTheirReason) {
    TempTree tree;
    for (const char* f : {"open/a.txt", "locked/b.txt", "locked/inner/c.txt", "Bücher/d.txt", "e.txt"})
        tree.file(f);
    fs::permissions(tree.root(), fs::perms(0755));
    fs::permissions(tree.path("locked"), fs::perms::none);
    // Listable but not enterable: the names show, what they are cannot be told.
    tree.file("blind/f.txt");
    fs::permissions(tree.path("blind"), fs::perms(0744));
    const std::string root = tree.rootText();

    // Permission checks do not hold for root, so the walk runs as an ordinary user.
    const std::string result = RunUnprivileged([&] {
        Dirscan scan;
        IssueLog issues{root, {}};
        issues.attach(scan);
        std::string out;
        for (const Call& c : Walk(scan, root, "*.*"))
            out += c.folder.substr(root.size()) + c.name + "\n";
        for (const std::string& line : issues.lines)
            out += line + "\n";
        // An unreadable root is named too.
        IssueLog rootIssues{root, {}};
        rootIssues.attach(scan);
        const std::size_t found = Walk(scan, root + "locked/", "*.*").size();
        out += std::to_string(found) + " " +
               (rootIssues.lines.empty() ? "nothing" : rootIssues.lines.front()) + "\n";
        return out;
    });
    EXPECT_NE(result.find("Bücher/d.txt\n"), std::string::npos);
    EXPECT_NE(result.find("e.txt\n"), std::string::npos);
    EXPECT_NE(result.find("open/a.txt\n"), std::string::npos);
    EXPECT_NE(result.find("blind/f.txt\n"), std::string::npos)
        << "an entry that cannot be looked at still reaches the callback";
    EXPECT_NE(result.find("unlisted locked/ " + std::to_string(EACCES) + "\n"), std::string::npos) << result;
    EXPECT_NE(result.find("0 unlisted locked/ " + std::to_string(EACCES) + "\n"), std::string::npos)
        << result;
    EXPECT_EQ(result.find("b.txt"), std::string::npos);
    EXPECT_EQ(result.find("blind/."), std::string::npos) << "a folder's own entries are no files";
}

TEST(DirscanTest, EntriesCarryTheirKindSoSpecialFilesAreNeverOpened) {
    TempTree tree;
    tree.file("plain.txt");
    ASSERT_EQ(mkfifo(tree.path("pipe").c_str(), 0644), 0);
    tree.link("dangling", tree.path("gone"));
    std::map<std::string, trelvani::platform::EntryKind> kinds;
    Dirscan scan;
    scan.ScanFiles(tree.rootText(), "*.*", [&](const std::string&, const DirEntry& e) {
        kinds[e.name] = e.kind;
        return true;
    });
    using K = trelvani::platform::EntryKind;
    const std::map<std::string, K> expected = {
        {"plain.txt", K::File}, {"pipe", K::Pipe}, {"dangling", K::DanglingLink}};
    EXPECT_EQ(kinds, expected);
}

TEST(DirscanTest, FolderLinksAreFollowedButNoFolderIsEnteredTwice) {
    TempTree tree;
    tree.file("real/ä.txt");
    tree.link("linked", "real");
    tree.link("absolute", tree.path("real"));
    TempTree outside;
    outside.file("draußen.txt");
    tree.link("out", outside.root());
    const std::string root = tree.rootText();
    Dirscan scan;
    IssueLog issues{root, {}};
    issues.attach(scan);
    const auto found = Relative(Walk(scan, root, "*.*"), root);
    // Whichever of the three paths the listing gives first is walked; the other two are named.
    ASSERT_EQ(found.size(), 2u) << ::testing::PrintToString(found);
    EXPECT_EQ(found[0], "out/draußen.txt");
    EXPECT_TRUE(found[1] == "real/ä.txt" || found[1] == "linked/ä.txt" || found[1] == "absolute/ä.txt");
    ASSERT_EQ(issues.lines.size(), 2u);
    for (const std::string& line : issues.lines)
        EXPECT_EQ(line.rfind("entered ", 0), 0u) << line;
}

TEST(DirscanTest, LinksBackUpAreNamedAndTheWalkEnds) {
    TempTree tree;
    tree.file("src/top.txt");
    tree.file("src/a/x.txt");
    tree.file("src/a/b/y.txt");
    tree.link("src/a/b/up", "../..");              // back to the root
    tree.link("src/a/self", ".");                  // to itself
    tree.link("src/a/b/toRoot", tree.path("src")); // absolute, back to the root
    tree.link("src/above", "..");                  // the folder that holds the root
    tree.link("src/system", "/");                  // a home folder's link to the whole system
    tree.link("src/proc", "/proc");                // the kernel's own files
    const std::string root = tree.path("src").string() + "/";
    Dirscan scan;
    IssueLog issues{root, {}};
    issues.attach(scan);
    EXPECT_EQ(Relative(Walk(scan, root, "*.*"), root), Sorted({"top.txt", "a/x.txt", "a/b/y.txt"}));
    EXPECT_EQ(issues.lines, Sorted({"ancestor a/b/up/", "entered a/self/", "ancestor a/b/toRoot/",
                                    "ancestor above/", "ancestor system/", "virtual proc/"}));
}

TEST(DirscanTest, PathsBeyondTheSystemsLimitAreWalked) {
    TempTree tree;
    // 30 levels of 180 characters: more than 5 000 bytes, beyond PATH_MAX.
    const std::string file = tree.deepFile("", 30, 180, "tief");
    const std::string relative = file.substr(0, file.size() - std::string("tief.txt").size());
    const std::string root = tree.rootText();
    ASSERT_GT(root.size() + relative.size(), 5000u);
    Dirscan scan;
    IssueLog issues{root, {}};
    issues.attach(scan);
    EXPECT_EQ(Relative(Walk(scan, root, "*.*"), root), std::vector<std::string>{relative + "tief.txt"});
    EXPECT_TRUE(issues.lines.empty()) << issues.lines.front();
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
    scan.SetExcludedFolders({*trelvani::platform::IdentityOf(tree.path("Ziel").string())});
    EXPECT_EQ(Relative(Walk(scan, root, "*.*"), root), Sorted({"a.txt", "sub/b.txt"}));
    EXPECT_EQ(issues.lines, std::vector<std::string>{"excluded Ziel/"});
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
