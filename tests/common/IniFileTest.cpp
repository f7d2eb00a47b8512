/*
 * Checks how INI text is read, changed and written back, and which files are accepted at all. The
 * tests in memory pass bytes to FromBytes and look at the result through the Read calls, the
 * section lists or ToBytes, whose output has one fixed form; IsIniText is asked separately whether
 * bytes count as text. The tests on disk use the IniFileOnDisk fixture, where Load must tell a
 * missing file from one it refuses. Each test builds its own data, so their order does not matter.
 */
#include "common/IniFile.h"
#include "tests/common/IniFileOnDisk.h"
#include "tests/support/TempTree.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

using trelvani::common::IniEncoding;
using trelvani::common::IniFile;
using trelvani::common::NumberFormat;

namespace {

using trelvani::test::IniFileOnDisk;

// Reads and writes back with no change in between, so a difference between argument and result
// comes from the reading and writing rules alone.
std::string Normalised(const std::string& text) {
    return IniFile::FromBytes(text).ToBytes();
}

// Each reading rule, seen in what the next write makes of a hand-edited file.
TEST(IniFile, TextRules) {
    struct Case {
        const char* rule;
        std::string in;
        std::string out;
    };
    // The expected texts show the writer's form: CR LF line ends and an empty line after each
    // section. In the case of mixed line ends, CR LF must count as one end and m=3 must be kept
    // although nothing ends it.
    const Case cases[] = {
        {"blanks around names, = and values go", "[Konfiguration]\n  Quelle  =  /home/jörg/Bücher  \n",
         "[Konfiguration]\r\nQuelle=/home/jörg/Bücher\r\n\r\n"},
        {"comments and empty lines go", "[a]\n; Kommentar\n\n  ;auch\nk=v\n\n", "[a]\r\nk=v\r\n\r\n"},
        {"lines ahead of the first section go", "vorne=1\nfrei\n[a]\nk=v\n", "[a]\r\nk=v\r\n\r\n"},
        {"a line without = stays in its section", "[a]\nnur Text\nk=v\n", "[a]\r\nnur Text\r\nk=v\r\n\r\n"},
        {"section names are stripped", "[  SMB  ]\nx=1\n", "[SMB]\r\nx=1\r\n\r\n"},
        {"CR, LF and CR LF all end lines", "[a]\rk=1\nl=2\r\nm=3", "[a]\r\nk=1\r\nl=2\r\nm=3\r\n\r\n"},
        {"the value runs from the first =", "[a]\nk = x=y \n", "[a]\r\nk=x=y\r\n\r\n"},
        {"an empty value stays", "[a]\nk=\n", "[a]\r\nk=\r\n\r\n"},
        {"repeated sections and keys stay", "[a]\nk=1\nk=2\n[A]\nk=3\n",
         "[a]\r\nk=1\r\nk=2\r\n\r\n[A]\r\nk=3\r\n\r\n"},
        {"an empty section stays", "[leer]\n[b]\nk=v\n", "[leer]\r\n\r\n[b]\r\nk=v\r\n\r\n"},
        {"a half header is a line", "[a]\n[halb\n", "[a]\r\n[halb\r\n\r\n"},
        {"an empty file is empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(Normalised(c.in), c.out);
        // The writer's form must be stable: reading it and writing it again changes nothing,
        // otherwise a file would go on changing with every save.
        EXPECT_EQ(Normalised(c.out), c.out);
    }
}

TEST(IniFile, WritesReplaceInPlaceAppendKeysToTheirSectionAndSectionsAtTheEnd) {
    // The line "frei" has no =, so it is no value, yet it must keep its place between k and l
    // through all the writes.
    IniFile ini = IniFile::FromBytes("[a]\nk=1\nfrei\nl=2\n[b]\nm=3\n");
    ini.WriteString("a", "k", "neu");
    // A new key goes to the end of its section: n follows l=2 and stands ahead of [b], not at the
    // end of the file.
    ini.WriteInteger("a", "n", -5);
    // There is no section c yet, so it is made behind the last one; true is written as 1.
    ini.WriteBool("c", "p", true);
    // CR and LF each become one blank, hence the two blanks in the result. Written as they are,
    // they would split the value, and "zwei" would be read back as a line of its own.
    ini.WriteString("b", "zeile", "eins\r\nzwei");
    EXPECT_EQ(ini.ToBytes(), "[a]\r\nk=neu\r\nfrei\r\nl=2\r\nn=-5\r\n\r\n[b]\r\nm=3\r\nzeile=eins  "
                             "zwei\r\n\r\n[c]\r\np=1\r\n\r\n");
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"a", "b", "c"}));
    const std::vector<std::pair<std::string, std::string>> values{{"k", "neu"}, {"l", "2"}, {"n", "-5"}};
    // The section is found as "A" though the file says [a]. The list keeps the file's order and
    // leaves out "frei".
    EXPECT_EQ(ini.SectionValues("A"), values);
}

// The UTF-16 literals give their length because a string built from a plain pointer would end at
// the first NUL. The text has 19 characters of two bytes each, and with the two bytes of the mark
// that makes 40.
TEST(IniFile, ByteOrderMarksKeepTheirEncoding) {
    // "[a]\r\nk=Bücher €\r\n\r\n" in each encoding
    const std::string utf16le("\xFF\xFE[\0a\0]\0\r\0\n\0k\0=\0B\0\xFC\0"
                              "c\0h\0e\0r\0 \0\xAC\x20\r\0\n\0\r\0\n\0",
                              40);
    const std::string utf16be("\xFE\xFF\0[\0a\0]\0\r\0\n\0k\0=\0B\0\xFC\0"
                              "c\0h\0e\0r\0 \x20\xAC\0\r\0\n\0\r\0\n",
                              40);
    struct Case {
        const char* name;
        std::string bytes;
        IniEncoding encoding;
    };
    const Case cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF[a]\r\nk=Bücher €\r\n\r\n", IniEncoding::Utf8Bom},
        {"UTF-16 LE", utf16le, IniEncoding::Utf16LE},
        {"UTF-16 BE", utf16be, IniEncoding::Utf16BE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IniFile ini = IniFile::FromBytes(c.bytes);
        EXPECT_EQ(ini.encoding(), c.encoding);
        EXPECT_EQ(ini.ReadString("a", "k", "-"), "Bücher €");
        // The encoding found on reading is used again for writing, mark and byte order included,
        // so an unchanged file comes back byte for byte.
        EXPECT_EQ(ini.ToBytes(), c.bytes);
    }
}

TEST(IniFile, ValueForms) {
    const IniFile ini =
        IniFile::FromBytes("[v]\n"
                           "dez=12\nneg=-7\nplus=+3\nhex=0x1F\nHEX=0X1f\ndollar=$ff\nalle=0xFFFFFFFF\n"
                           "wort=abc\nrest=12abc\nleer=\ngross=2147483648\nklein=-2147483648\n"
                           "zwei=2\nnull=0\nja=yes\n"
                           "komma=1,5\npunkt=1.5\nexp=1,5E-7\nblank=1 5\n");
    struct IntCase {
        const char* key;
        std::int32_t expected;
    };
    // Hexadecimal input fills all 32 bits, so 0xFFFFFFFF is -1, while decimal 2147483648 is one
    // too large and gives the default 99. So do 12abc and the empty value: a number is not read in
    // part. The smallest value is written as a difference because 2147483648 itself does not fit
    // into an int.
    for (const auto& c : {IntCase{"dez", 12}, IntCase{"neg", -7}, IntCase{"plus", 3}, IntCase{"hex", 31},
                          IntCase{"HEX", 31}, IntCase{"dollar", 255}, IntCase{"alle", -1},
                          IntCase{"wort", 99}, IntCase{"rest", 99}, IntCase{"leer", 99}, IntCase{"gross", 99},
                          IntCase{"klein", -2147483647 - 1}, IntCase{"fehlt", 99}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.ReadInteger("v", c.key, 99), c.expected);
    }
    // A truth value is read as a number, with 0 as false and 2 as true. "yes" is no number, so
    // each default comes back in turn.
    EXPECT_TRUE(ini.ReadBool("v", "zwei", false));
    EXPECT_FALSE(ini.ReadBool("v", "null", true));
    EXPECT_FALSE(ini.ReadBool("v", "ja", false));
    EXPECT_TRUE(ini.ReadBool("v", "ja", true));

    const NumberFormat comma{","}, point{"."};
    // The text must use the separator that is passed in: 1,5 read with a point is no number and
    // gives the default -1, not 1.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("v", "komma", -1, comma), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("v", "komma", -1, point), -1);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("v", "punkt", -1, point), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("v", "punkt", -1, comma), -1);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("v", "exp", -1, comma), 1.5e-7);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("v", "blank", -1, comma), -1);
    // A key that is there with nothing behind its = counts as present, so its empty value wins
    // over the default.
    EXPECT_EQ(ini.ReadString("v", "leer", "default"), "");
    EXPECT_EQ(ini.ReadString("v", "fehlt", "default"), "default");
    EXPECT_EQ(ini.ReadString("fehlt", "dez", "default"), "default");
}

TEST(IniFile, FloatsAreWrittenWithFifteenDigitsAndTheUsersSeparator) {
    struct Case {
        double value;
        const char* comma;
    };
    // Fifteen significant digits are kept: 46371.60416666666 has five ahead of the separator, so
    // ten follow and the last is rounded up to 7. Zeros at the end go, as in 100 and 0,1. Very
    // large and very small values take the E form, while 0.00001 is still written out.
    const Case cases[] = {
        {46000.5, "46000,5"},
        {0.1, "0,1"},
        {-2.25, "-2,25"},
        {1.0 / 3.0, "0,333333333333333"},
        {46371.60416666666, "46371,6041666667"},
        {1e20, "1E20"},
        {1.5e-7, "1,5E-7"},
        {0.00001, "0,00001"},
        {123456789012345678.0, "1,23456789012346E17"},
        {100, "100"},
        {0, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comma);
        IniFile ini;
        ini.WriteFloat("f", "x", c.value, NumberFormat{","});
        EXPECT_EQ(ini.ReadString("f", "x", ""), c.comma);
        // Fifteen digits do not restore every double exactly, hence a tolerance relative to the
        // value. For 0 the tolerance is 0 too, so 0 must come back exactly.
        EXPECT_NEAR(ini.ReadFloat("f", "x", -1, NumberFormat{","}), c.value, std::abs(c.value) * 1e-14);
    }
    IniFile point;
    point.WriteFloat("f", "x", 0.5, NumberFormat{"."});
    EXPECT_EQ(point.ReadString("f", "x", ""), "0.5");
}

TEST(IniFile, WhatCountsAsIniText) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string bytes;
        bool text;
    };
    // The suffix s keeps the bytes behind an embedded NUL. In UTF-16 the check goes by whole
    // 16-bit units: the zero half of an ASCII letter is fine, a unit of zero is not. A high
    // surrogate must be followed at once by a low one.
    const Case cases[] = {
        {"empty", "", true},
        {"UTF-8 without mark", "[a]\r\nk=Bücher €\r\n", true},
        {"UTF-8 with mark", "\xEF\xBB\xBF[a]\nk=\xF0\x9F\x98\x80\n", true},
        {"control characters other than NUL", "[a]\nk=\x01\x1B\t\x7F\n", true},
        {"UTF-16 LE with a pair", "\xFF\xFE[\0a\0]\0=\0\x3D\xD8\x00\xDE"s, true},
        {"UTF-16 BE", "\xFE\xFF\0[\0a\0]\0\xFC"s, true},
        {"only a mark", "\xFF\xFE", true},
        {"NUL in UTF-8", "[a]\nk=v\0w\n"s, false},
        {"NUL after the UTF-8 mark", "\xEF\xBB\xBF[a]\0"s, false},
        {"NUL in UTF-16", "\xFF\xFE[\0\0\0]\0"s, false},
        {"odd UTF-16 length", "\xFF\xFE[\0a", false},
        {"a lone high surrogate at the end", "\xFF\xFE[\0\x3D\xD8"s, false},
        {"a lone low surrogate", "\xFE\xFF\xDC\x00\0a"s, false},
        {"two high surrogates", "\xFF\xFE\x3D\xD8\x3D\xD8\x00\xDE"s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IniFile::IsIniText(c.bytes), c.text) << c.what;
}

TEST_F(IniFileOnDisk, MissingFileLoadsEmptyAndUnreadableFails) {
    // The object starts with a section, so the empty list after Load shows that a missing file
    // clears the old content and does not just leave it alone.
    IniFile ini = IniFile::FromBytes("[a]\nk=v\n");
    std::error_code ec;
    EXPECT_TRUE(ini.Load(path("fehlt.ini"), ec));
    EXPECT_TRUE(ini.Sections().empty());
    tree.folder("ordner.ini");
    EXPECT_FALSE(ini.Load(path("ordner.ini"), ec));
    EXPECT_TRUE(ec);
}

// Whatever is under the name, a file that Load refuses is neither read nor replaced, also not by a copy.
TEST_F(IniFileOnDisk, WhatIsNoIniFileIsNeitherReadNorOverwritten) {
    using trelvani::common::IniFileError;
    std::string random(64 * 1024, '\0');
    // The fixed seed gives the same bytes in every run, and the assertion below makes sure that
    // they really are no INI text before the test relies on it.
    std::mt19937 bytes(7);
    for (char& c : random)
        c = static_cast<char>(bytes());
    ASSERT_FALSE(IniFile::IsIniText(random));
    tree.file("zufall.ini", random);
    // A file of exactly MaxFileSize bytes is already too large.
    tree.file("gross.ini", std::string(IniFile::MaxFileSize, 'k'));
    tree.folder("ordner.ini");
    tree.file("gut.ini", "[a]\nk=1\n");
    const std::string before = Listing();

    expectRefused("zufall.ini", IniFileError::NotIniText);
    expectRefused("gross.ini", IniFileError::TooLarge);
    expectRefused("ordner.ini", IniFileError::NotAFile);
    EXPECT_EQ(Listing(), before);

    // One byte less than the limit is read.
    IniFile ini;
    std::error_code ec;
    // "[a]\nk=" takes 6 bytes, so with MaxFileSize - 7 bytes of value the file has MaxFileSize -
    // 1.
    tree.file("knapp.ini", "[a]\nk=" + std::string(IniFile::MaxFileSize - 7, 'v'));
    ASSERT_TRUE(ini.Load(path("knapp.ini"), ec)) << ec.message();
    EXPECT_EQ(ini.ReadString("a", "k", "").size(), IniFile::MaxFileSize - 7);
}

} // namespace
