// The walker's Windows forms of what the shared suite checks in POSIX terms.
#include "engine/Dirscan.h"

#include "tests/engine/DirscanCalls.h"
#include "tests/support/TempTree.h"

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

} // namespace
