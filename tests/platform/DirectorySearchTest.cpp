#include "platform/DirectorySearch.h"
#include "platform/Volume.h"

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

namespace fs = std::filesystem;
using namespace trelvani::platform;
using trelvani::test::RunUnprivileged;
using trelvani::test::TempTree;

std::map<std::string, DirEntry> List(const fs::path& folder) {
    std::map<std::string, DirEntry> entries;
    DirectorySearch search(folder.string());
    EXPECT_TRUE(search.isOpen()) << folder;
    for (DirEntry e; search.next(e);)
        EXPECT_TRUE(entries.emplace(e.name, e).second) << "listed twice: " << e.name;
    return entries;
}

TEST(DirectorySearchTest, ReportsEveryEntryWithItsAttributes) {
    TempTree tree;
    tree.file("ä.txt", "abc");
    tree.file(".hidden", "x");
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

TEST(DirectorySearchTest, SizeBeyondFourGibibytes) {
    TempTree tree;
    const std::int64_t size = (std::int64_t{1} << 32) + 5; // sparse: takes no room on the disk
    fs::resize_file(tree.file("big.bin"), static_cast<std::uintmax_t>(size));
    EXPECT_EQ(List(tree.root()).at("big.bin").size, size);
}

TEST(DirectorySearchTest, LastWriteTimeKeepsNanoseconds) {
    TempTree tree;
    tree.file("ä.txt");
    tree.folder("Bücher");
    const timespec times[2] = {{1000, 0}, {1700000000, 123456789}};
    for (const char* name : {"ä.txt", "Bücher"})
        ASSERT_EQ(utimensat(AT_FDCWD, tree.path(name).c_str(), times, 0), 0);

    const auto entries = List(tree.root());
    EXPECT_EQ(entries.at("ä.txt").lastWrite, (FileTime{1700000000, 123456789}));
    EXPECT_EQ(entries.at("Bücher").lastWrite, (FileTime{1700000000, 123456789}));
}

TEST(DirectorySearchTest, FolderThatCannotBeOpenedYieldsNothing) {
    TempTree tree;
    tree.file("file.txt");
    tree.file("locked/inside.txt");
    fs::permissions(tree.root(), fs::perms(0755));
    fs::permissions(tree.path("locked"), fs::perms::none);

    const auto opens = [](const fs::path& folder) {
        DirectorySearch search(folder.string());
        DirEntry entry;
        entry.name = "untouched";
        const bool any = search.next(entry);
        return std::string(search.isOpen() ? "open" : "closed") + (any ? " entries " : " empty ") +
               entry.name;
    };
    for (const fs::path& folder : {tree.path("missing"), tree.path("file.txt")})
        EXPECT_EQ(opens(folder), "closed empty untouched") << folder;
    // Permission checks do not hold for root.
    EXPECT_EQ(RunUnprivileged([&] { return opens(tree.path("locked")); }), "closed empty untouched");
}

TEST(DirectorySearchTest, IdentityOfMissingPathIsNothing) {
    TempTree tree;
    EXPECT_FALSE(IdentityOf(tree.path("missing").string()));
    EXPECT_TRUE(IdentityOf(tree.root().string()));
}

TEST(VolumeTest, FreeBytesAnswerOnlyForAnExistingPath) {
    TempTree tree;
    tree.folder("Bücher");
    EXPECT_TRUE(FreeBytesAvailable(tree.path("Bücher").string()));
    EXPECT_TRUE(FreeBytesAvailable(tree.rootText()));
    EXPECT_FALSE(FreeBytesAvailable(tree.path("missing").string()));
    EXPECT_FALSE(FreeBytesAvailable(""));
}

} // namespace
