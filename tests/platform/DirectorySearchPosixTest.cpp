// Listing cases that need POSIX: permission bits and another user, symbolic links, nanosecond times
// set with utimensat.
#include "platform/DirectorySearch.h"

#include "tests/platform/Listing.h"
#include "tests/support/TempTree.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

using namespace trelvani::test;

TEST(DirectorySearchTest, ReportsEveryEntryWithItsAttributes) {
    TempTree tree;
    tree.file("ä.txt", "abc");
    tree.file(".hidden", "x");
    // Mode 0444 has no write bit, which the listing must turn into ReadOnly; the file has no
    // content, hence its size 0 below.
    fs::permissions(tree.file("readonly.txt"), fs::perms(0444));
    tree.folder("Bücher");
    fs::permissions(tree.folder("readonlyFolder"), fs::perms(0555));
    tree.link("toFolder", "Bücher");
    tree.link("toFile", "ä.txt");
    tree.link("dangling", "nowhere");

    const auto entries = List(tree.root());
    struct Expected {
        std::string name;
        std::uint32_t attributes;
        std::optional<std::int64_t> size; // a dangling link's own size is of no interest
    };
    // Sizes count bytes of content: "abc" gives 3, and toFile shows the same 3 because it leads to
    // ä.txt. Folders show 0. The dangling link must still be listed, with no attribute set.
    const Expected expected[] = {
        {".", Directory, 0},
        {"..", Directory, 0},
        {"ä.txt", 0, 3},
        {".hidden", Hidden, 1},
        {"readonly.txt", ReadOnly, 0},
        {"Bücher", Directory, 0},
        {"readonlyFolder", Directory | ReadOnly, 0},
        {"toFolder", Directory, 0},
        {"toFile", 0, 3},
        {"dangling", 0, std::nullopt},
    };
    // The expected names are distinct and the map holds each name once, so an equal count plus a
    // successful lookup of each name leaves no room for a missing or an extra entry.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (const Expected& e : expected) {
        const auto it = entries.find(e.name);
        ASSERT_NE(it, entries.end()) << e.name;
        EXPECT_EQ(it->second.attributes, e.attributes) << e.name;
        if (e.size) {
            EXPECT_EQ(it->second.size, *e.size) << e.name;
        }
    }
    // A link is the thing it leads to.
    EXPECT_EQ(entries.at("toFolder").identity, IdentityOf(tree.path("Bücher").string()));
    EXPECT_EQ(entries.at("toFile").identity, entries.at("ä.txt").identity);
}

TEST(DirectorySearchTest, LastWriteTimeKeepsNanoseconds) {
    TempTree tree;
    tree.file("ä.txt");
    tree.folder("Bücher");
    // utimensat takes the access time first and the write time second, so 1000 must not turn up
    // below. Kept in steps of 100 ns, the nanoseconds would read 123456700 and fail the check.
    const timespec times[2] = {{1000, 0}, {1700000000, 123456789}};
    for (const char* name : {"ä.txt", "Bücher"})
        ASSERT_EQ(utimensat(AT_FDCWD, tree.path(name).c_str(), times, 0), 0);

    const auto entries = List(tree.root());
    EXPECT_EQ(entries.at("ä.txt").lastWrite, (FileTime{1700000000, 123456789}));
    EXPECT_EQ(entries.at("Bücher").lastWrite, (FileTime{1700000000, 123456789}));
}

TEST(DirectorySearchTest, LockedFolderYieldsNothing) {
    TempTree tree;
    tree.file("locked/inside.txt");
    // The other user needs search permission on the root to reach the locked folder; without it
    // the refusal could come from the root instead.
    fs::permissions(tree.root(), fs::perms(0755));
    fs::permissions(tree.path("locked"), fs::perms::none);
    // Permission checks do not hold for root.
    EXPECT_EQ(RunUnprivileged([&] { return Opens(tree.path("locked")); }), "closed empty untouched");
}

} // namespace
