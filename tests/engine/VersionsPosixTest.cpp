// A folder tree removed on a medium that holds links: each goes as a link, never what it leads to.
#include "platform/FileStatus.h"
#include "tests/support/Files.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace trelvani;
namespace fs = std::filesystem;

TEST(VersionsPosix, ARemovedTreeTakesItsLinksButNothingTheyLeadTo) {
    test::TempTree tree;
    tree.file("outside/keep.txt", "keep");
    tree.file("v/run/a/x.txt", "x");
    fs::create_directory_symlink(tree.path("outside"), tree.path("v/run/a/folderlink"));
    fs::create_symlink(tree.path("outside/keep.txt"), tree.path("v/run/filelink"));
    fs::create_symlink(tree.path("gone"), tree.path("v/run/dangling"));
    EXPECT_FALSE(platform::RemoveFolderTree(tree.path("v/run").string(), tree.rootText()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.path("v/run"))));
    EXPECT_EQ(test::ReadFile(tree.path("outside/keep.txt")), "keep");
    // A link on the way below the root is not walked through.
    fs::create_directories(tree.path("v2"));
    fs::create_directory_symlink(tree.path("outside"), tree.path("v2/run"));
    EXPECT_TRUE(platform::RemoveFolderTree(tree.path("v2/run/").string() + "keep.txt", tree.rootText()));
    EXPECT_EQ(test::ReadFile(tree.path("outside/keep.txt")), "keep");
}
