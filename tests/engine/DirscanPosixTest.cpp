// The walker's cases that need POSIX: permission bits and another user, pipes, symbolic links, inotify,
// the kernel's own folders, /proc's descriptor list, paths beyond PATH_MAX (Wine's own limit too).
#include "engine/Dirscan.h"

#include "tests/engine/DirscanCalls.h"
#include "tests/support/TempTree.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace trelvani::test;

TEST(DirscanTest, EmptyPatternCallsNothingButStillWalksSubfolders) {
    TempTree tree;
    tree.file("a.txt");
    tree.file("sub/deep/b.txt");

    // The walk itself calls nothing; that it still lists the deepest folder shows as an open event.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // A watch reports only what happens after it is added, so it must be in place before the walk.
    ASSERT_GE(inotify_add_watch(watch, tree.path("sub/deep").c_str(), IN_OPEN), 0);
    EXPECT_TRUE(Walk(tree.rootText(), "").empty());
    alignas(inotify_event) char buffer[4096];
    // The walk has returned, so its open events are already queued. The descriptor is
    // non-blocking: an empty queue makes read return -1 and the assertion fails, where a blocking
    // read would hang. The close comes first because a failed assertion leaves the function.
    const ssize_t n = read(watch, buffer, sizeof buffer);
    close(watch);
    ASSERT_GT(n, 0) << "sub/deep was not opened";
    EXPECT_TRUE(reinterpret_cast<const inotify_event*>(buffer)->mask & IN_OPEN);
}

TEST(DirscanTest, UnreadableFoldersAreSkippedAndNamedWithTheirReason) {
    TempTree tree;
    for (const char* f : {"open/a.txt", "locked/b.txt", "locked/inner/c.txt", "Bücher/d.txt", "e.txt"})
        tree.file(f);
    fs::permissions(tree.root(), fs::perms(0755));
    fs::permissions(tree.path("locked"), fs::perms::none);
    // Listable but not enterable: the names show, what they are cannot be told.
    tree.file("blind/f.txt");
    // 0744 leaves group and others the read bit alone: reading the names needs r, looking at an
    // entry needs x.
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
        // This log keeps the tree's root as its prefix although the walk starts in locked/, so the
        // folder still shows by name. With EACCES being 13 the line reads "0 unlisted locked/ 13",
        // where 0 is the number of files found.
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
    // Opening a pipe for reading blocks until a writer turns up, so whoever uses the walk must
    // know the kind before touching the entry.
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
    // This link leaves the tree; its file is still reported under the link's path, not where it
    // lies.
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
    // The root is src, not the tree itself, so that "above" leads to a folder over the root. The
    // closing slash matters: Relative cuts root.size() characters off each folder, and without it
    // the paths would begin with "/".
    const std::string root = tree.path("src").string() + "/";
    Dirscan scan;
    IssueLog issues{root, {}};
    issues.attach(scan);
    EXPECT_EQ(Relative(Walk(scan, root, "*.*"), root), Sorted({"top.txt", "a/x.txt", "a/b/y.txt"}));
    // Links to the root or to a folder over it count as ancestor, "/" included since it holds the
    // root. a/self leads to src/a, which lies below the root and is already being walked, so it
    // counts as entered. /proc does not hold the root and is named for its file system.
    EXPECT_EQ(issues.lines, Sorted({"ancestor a/b/up/", "entered a/self/", "ancestor a/b/toRoot/",
                                    "ancestor above/", "ancestor system/", "virtual proc/"}));
}

// Counts the entries of the process's own descriptor list. The iterator's descriptor is in the
// list while it is read, so each count includes it and two counts can still be compared.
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
    // The Dirscan object is still alive here, so equal counts mean that the walk closed what it
    // opened, not the destructor.
    EXPECT_EQ(OpenDescriptors(), before);

    // The same object walks again: a folder still remembered as entered from the broken walk would
    // be left out here.
    EXPECT_EQ(Relative(Walk(scan, root, "*.*"), root),
              Sorted({"a/b/c/deep.txt", "a/b/c/other.txt", "r.txt"}));
    EXPECT_FALSE(scan.ScanStopped());
}

TEST(DirscanTest, PathsBeyondTheSystemsLimitAreWalked) {
    TempTree tree;
    // 30 levels of 180 characters: more than 5 000 bytes, beyond PATH_MAX.
    const std::string file = tree.deepFile("", 30, 180, "tief");
    const std::string relative = file.substr(0, file.size() - std::string("tief.txt").size());
    const std::string root = tree.rootText();
    // Thirty names of 180 characters with a separator after each make 30 * 181 = 5430, against a
    // PATH_MAX of 4096 on Linux.
    ASSERT_GT(root.size() + relative.size(), 5000u);
    Dirscan scan;
    IssueLog issues{root, {}};
    issues.attach(scan);
    EXPECT_EQ(Relative(Walk(scan, root, "*.*"), root), std::vector<std::string>{relative + "tief.txt"});
    // The message is built only when the check fails, so front() is not reached on an empty list.
    EXPECT_TRUE(issues.lines.empty()) << issues.lines.front();
}

} // namespace
