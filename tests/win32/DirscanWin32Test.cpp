// The walker's Windows forms of what the shared suite checks in POSIX terms.
#include "engine/Dirscan.h"

#include "tests/engine/DirscanCalls.h"
#include "tests/support/TempTree.h"
#include "tests/win32/WineSide.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace trelvani::test;

// Beyond MAX_PATH, where the plain API names stop working on Windows. (Wine maps every path to a Unix
// one, so paths beyond the Unix PATH_MAX cannot be made here at all.)
TEST(DirscanWin32, PathsBeyondMaxPathAreWalked) {
    TempTree tree;
    const std::string file = tree.deepFile("", 4, 120, "tief");
    const std::string relative = file.substr(0, file.size() - std::string("tief.txt").size());
    const std::string root = tree.rootText();
    ASSERT_GT(root.size() + relative.size(), 260u);
    Dirscan scan;
    IssueLog issues{root, {}};
    issues.attach(scan);
    EXPECT_EQ(Relative(Walk(scan, root, "*.*"), root), std::vector<std::string>{relative + "tief.txt"});
    EXPECT_TRUE(issues.lines.empty()) << issues.lines.front();
}

// A folder whose identity cannot be read is never taken for one entered already. Wine lists a Unix
// folder whose name Windows cannot use ("*") but can neither open nor list it: two of them are each
// entered and named as not listed (ERROR_INVALID_NAME), where a shared "no identity" made the second
// "searched already" and the walk look clean. A link back to the root is still caught.
TEST(DirscanWin32, FoldersWithoutIdentityAreEachEnteredAndLoopsStillCaught) {
    TempTree tree;
    const std::string root = tree.rootText();
    const std::string unixRoot = trelvani::tests::UnixPath(root);
    if (unixRoot.empty())
        GTEST_SKIP() << "Unix folder names come through Wine's Unix side";
    tree.file("a.txt", "a");
    tree.file("Ordner\\b.txt", "b");
    ASSERT_TRUE(trelvani::tests::MakeUnixFolder(root, "eins*"));
    ASSERT_TRUE(trelvani::tests::MakeUnixFolder(root, "zwei*"));
    ASSERT_FALSE(trelvani::platform::IdentityOf(root + "eins*"));
    ASSERT_TRUE(trelvani::tests::MakeUnixLink(unixRoot, unixRoot + "/Ordner/zurueck"));

    Dirscan scan;
    IssueLog issues{root, {}};
    issues.attach(scan);
    EXPECT_EQ(Relative(Walk(scan, root, "*.*"), root), Sorted({"a.txt", "Ordner/b.txt"}));
    const std::string invalidName = std::to_string(ERROR_INVALID_NAME);
    EXPECT_EQ(issues.lines, Sorted({"ancestor Ordner/zurueck/", "unlisted eins*/ " + invalidName,
                                    "unlisted zwei*/ " + invalidName}));
    EXPECT_TRUE(trelvani::tests::RemoveUnixLink(unixRoot + "/Ordner/zurueck"));
    for (const char* name : {"eins*", "zwei*"})
        EXPECT_TRUE(trelvani::tests::RemoveUnixFolder(root, name)) << name;
}

} // namespace
