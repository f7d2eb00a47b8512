/*
 * Checks folder listing, path identity and free space against real temporary trees, pairing paths
 * that must give an answer with missing, empty or non-folder ones that must give none.
 */
#include "platform/DirectorySearch.h"
#include "platform/Volume.h"

#include "tests/platform/Listing.h"
#include "tests/support/Files.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

using namespace trelvani::test;

TEST(DirectorySearchTest, SizeBeyondFourGibibytes) {
    TempTree tree;
    // This is 4294967301 bytes; a size cut to its low 32 bits would come out as 5.
    const std::int64_t size = (std::int64_t{1} << 32) + 5; // sparse: takes no room on the disk
    fs::resize_file(tree.file("big.bin"), static_cast<std::uintmax_t>(size));
    EXPECT_EQ(List(tree.root()).at("big.bin").size, size);
}

TEST(DirectorySearchTest, FolderThatCannotBeOpenedYieldsNothing) {
    TempTree tree;
    tree.file("file.txt");
    // A regular file must fail just as a missing path does: the search stays closed, next returns
    // false and the entry keeps the name it had before the call.
    for (const fs::path& folder : {tree.path("missing"), tree.path("file.txt")})
        EXPECT_EQ(Opens(folder), "closed empty untouched") << folder;
}

TEST(DirectorySearchTest, IdentityOfMissingPathIsNothing) {
    TempTree tree;
    EXPECT_FALSE(IdentityOf(Utf8(tree.path("missing"))));
    EXPECT_TRUE(IdentityOf(Utf8(tree.root())));
}

TEST(VolumeTest, FreeBytesAnswerOnlyForAnExistingPath) {
    TempTree tree;
    tree.folder("Bücher");
    EXPECT_TRUE(FreeBytesAvailable(Utf8(tree.path("Bücher"))));
    EXPECT_TRUE(FreeBytesAvailable(tree.rootText()));
    EXPECT_FALSE(FreeBytesAvailable(Utf8(tree.path("missing"))));
    EXPECT_FALSE(FreeBytesAvailable(""));
}

} // namespace
