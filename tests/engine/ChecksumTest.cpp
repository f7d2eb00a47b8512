/*
 * Checks the file checksum, the size lookup and the byte-for-byte comparison of two files against
 * real files in a temporary tree. The checksum is held against two fixed values and against a slow
 * reference that works bit by bit. Larger contents come from a seeded generator, so a failure
 * repeats with the same bytes. Several sizes and offsets are built around a read chunk of 256 KiB
 * and have to follow if that chunk size changes.
 */
#include "engine/Checksum.h"
#include "tests/support/Files.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <system_error>

using namespace trelvani;
using trelvani::test::TempTree;

namespace {

// The checksum as defined, one bit at a time, to hold the table-driven one against.
std::uint32_t BitwiseChecksum(const std::string& data) {
    // The register is 32 bits wide although the polynomial has 16, and it is returned without a
    // final inversion, so empty input gives 0xFFFFFFFF.
    std::uint32_t r = 0xFFFFFFFF;
    // Unsigned on purpose: a signed byte from 0x80 up would be sign-extended and flip the upper 24
    // bits too.
    for (unsigned char b : data) {
        r ^= b;
        for (int i = 0; i < 8; ++i)
            r = (r & 1) ? (r >> 1) ^ 0xA001u : r >> 1;
    }
    return r;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

} // namespace

TEST(FileChecksum, ReferenceValues) {
    struct Case {
        std::string content;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"", 0xFFFFFFFFu},
        {"abc", 0x17F6u},
    };
    TempTree tree;
    for (const auto& c : cases) {
        const auto file = tree.file("f€.bin", c.content);
        EXPECT_EQ(engine::FileChecksum(test::Utf8(file)), c.expected) << '"' << c.content << '"';
    }
}

// Each byte shifts the register right by 8, and the polynomial reaches the low 16 bits alone. The
// upper half therefore goes from FFFF to 00FF after one byte and to 0000 after two, whatever the
// bytes are.
TEST(FileChecksum, UpperHalfEmptiesOnlyAfterTwoBytes) {
    TempTree tree;
    for (int b : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
        const auto one = tree.file("one", std::string(1, static_cast<char>(b)));
        EXPECT_EQ(engine::FileChecksum(test::Utf8(one)) >> 16, 0x00FFu) << "byte " << b;
        const auto two = tree.file("two", std::string(2, static_cast<char>(b)));
        EXPECT_EQ(engine::FileChecksum(test::Utf8(two)) >> 16, 0u) << "byte " << b;
    }
}

TEST(FileChecksum, StreamedTableAgreesWithBitwiseDefinitionAcrossChunks) {
    TempTree tree;
    // Sizes around the read chunk of 256 KiB, so chunk seams are crossed.
    for (std::size_t size : {std::size_t{5}, std::size_t{256 * 1024}, std::size_t{256 * 1024 + 1},
                             std::size_t{600 * 1024 + 7}}) {
        // The size doubles as the seed. The largest, 614407 bytes, crosses two seams, at 262144
        // and 524288.
        const std::string data = RandomBytes(size, static_cast<unsigned>(size));
        const auto file = tree.file("data", data);
        EXPECT_EQ(engine::FileChecksum(test::Utf8(file)), BitwiseChecksum(data)) << size;
    }
}

TEST(FileChecksum, MissingFileThrows) {
    TempTree tree;
    EXPECT_THROW(engine::FileChecksum(test::Utf8(tree.path("missing"))), std::system_error);
}

TEST(FileSizeOf, SizeOrZero) {
    TempTree tree;
    EXPECT_EQ(engine::FileSizeOf(test::Utf8(tree.file("a", "12345"))), 5);
    // A missing file gives 0 and no exception, so the result alone does not tell it from an empty
    // one.
    EXPECT_EQ(engine::FileSizeOf(test::Utf8(tree.path("missing"))), 0);
}

TEST(SameFileContent, ComparesSizeAndEveryByte) {
    const std::string big = RandomBytes(300 * 1024, 7);
    std::string bigLastByteChanged = big;
    bigLastByteChanged.back() ^= 1;
    std::string bigSeamByteChanged = big;
    // Index 262144 is the first byte of the second chunk. Flipping one bit keeps the size equal,
    // so the contents have to be read to find the difference.
    bigSeamByteChanged[256 * 1024] ^= 1;
    struct Case {
        const char* what;
        std::string source;
        std::optional<std::string> destination; // nothing: no destination file
        bool same;
    };
    const Case cases[] = {
        {"equal small", "abc", "abc", true},
        {"equal empty", "", "", true},
        {"equal large", big, big, true},
        {"small destination differs (no small-file shortcut)", "abcd", "abce", false},
        {"empty destination of a non-empty source", "abcd", "", false},
        {"destination shorter", "abcdef", "abcde", false},
        {"destination longer", "abcde", "abcdef", false},
        {"last byte of a large file", big, bigLastByteChanged, false},
        {"first byte after a chunk seam", big, bigSeamByteChanged, false},
        {"destination missing", "", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // A new tree for each case, so no destination is left over for the case that expects none.
        TempTree tree;
        const auto source = tree.file("Quelle/ä.txt", c.source);
        const auto destination = tree.path("Ziel/ä.txt");
        if (c.destination)
            tree.file("Ziel/ä.txt", *c.destination);
        EXPECT_EQ(engine::SameFileContent(test::Utf8(source), test::Utf8(destination)), c.same) << c.what;
    }
}
