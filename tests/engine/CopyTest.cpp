// The safe copy's portable cases: what a replaced read-only target and failed copies leave.
#include "platform/FileCopy.h"

#include "tests/support/Files.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace trelvani;
using namespace trelvani::test;
namespace fs = std::filesystem;

namespace {

// Names in the folder, so a leftover temporary file shows.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(Utf8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(CopyFileReplacing, ReplacesExistingReadOnlyTargetAndEmptySource) {
    TempTree tree;
    const auto source = tree.file("a/x", "");
    const auto target = tree.file("b/x", "old content");
    fs::permissions(target, fs::perms(0444));
    ASSERT_FALSE(platform::CopyFileReplacing(Utf8(source), Utf8(target)));
    EXPECT_EQ(ReadFile(target), "");
    EXPECT_EQ(Names(tree.path("b")), std::vector<std::string>{"x"});
}

TEST(CopyFileReplacing, FailuresLeaveTargetAndFolderAsTheyWere) {
    TempTree tree;
    const auto source = tree.file("a/x", "new");
    tree.folder("b/x/inner"); // a folder where the file should go

    EXPECT_TRUE(platform::CopyFileReplacing(Utf8(tree.path("a/missing")), Utf8(tree.path("b/y"))));
    EXPECT_TRUE(platform::CopyFileReplacing(Utf8(source), Utf8(tree.path("b/x"))));
    EXPECT_TRUE(platform::CopyFileReplacing(Utf8(source), Utf8(tree.path("nofolder/x"))));
    EXPECT_EQ(Names(tree.path("b")), std::vector<std::string>{"x"});
    EXPECT_TRUE(fs::is_directory(tree.path("b/x/inner")));
}
