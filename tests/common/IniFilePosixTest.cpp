// INI rules where POSIX decides: text without a mark is UTF-8 (on Windows it is the ANSI code page,
// see tests/win32/FileTextTest.cpp); on disk mode bits and the umask, symbolic links, pipes and
// devices, another user.
#include "common/IniFile.h"

#include "tests/common/IniFileOnDisk.h"
#include "tests/support/TempTree.h"
#include "tests/support/Unprivileged.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

using trelvani::common::IniFile;

namespace {

using trelvani::common::IniEncoding;
using trelvani::test::IniFileOnDisk;
using trelvani::test::ReadFile;

// Without a mark the text is UTF-8.
TEST(IniFile, NamesIgnoreCaseAndTheFirstWins) {
    // Section and key names differ only in case and include umlauts, so the comparison must fold
    // more than ASCII letters. A lookup stops at the first [Ä] and there at the first Schlüssel,
    // which holds 1; the values 2 and 3 stay hidden behind it.
    IniFile ini = IniFile::FromBytes("[Ä]\nSchlüssel=1\nSCHLÜSSEL=2\n[ä]\nschlüssel=3\n");
    EXPECT_EQ(ini.ReadString("ä", "schlüssel", "-"), "1");
    EXPECT_TRUE(ini.ValueExists("Ä", "SCHLÜSSEL"));
    // A write finds its key by the same rule as a read: the first match gets the new value, its
    // spelling in the file stays, and the later duplicates are left as they are.
    ini.WriteString("ä", "SCHLÜSSEL", "9");
    EXPECT_EQ(ini.ToBytes(), "[Ä]\r\nSchlüssel=9\r\nSCHLÜSSEL=2\r\n\r\n[ä]\r\nschlüssel=3\r\n\r\n");
}

TEST(IniFile, PlainTextIsUtf8) {
    // The bytes already have the writer's form (CR LF, no blanks around =, an empty line after the
    // section), so reading and writing back can be compared byte for byte.
    const std::string bytes = "[a]\r\nk=Bücher €\r\n\r\n";
    const IniFile ini = IniFile::FromBytes(bytes);
    EXPECT_EQ(ini.encoding(), IniEncoding::Plain);
    EXPECT_EQ(ini.ReadString("a", "k", "-"), "Bücher €");
    EXPECT_EQ(ini.ToBytes(), bytes);
    // A new file gets no mark.
    IniFile fresh;
    fresh.WriteString("a", "k", "ü");
    EXPECT_EQ(fresh.ToBytes(), "[a]\r\nk=ü\r\n\r\n");
}

TEST(IniFile, PlainTextThatIsNoUtf8IsNoIniText) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // One broken sequence per case; for example E2 announces three bytes, but the text ends after
    // two. The Latin-1 literal is in two parts because a hex escape takes in all hex digits that
    // follow, and the c of "cher" is one.
    const Case cases[] = {
        {"a Latin-1 byte", "[a]\nk=B\xFC"
                           "cher\n"},
        {"a sequence cut short", "[a]\nk=\xE2\x82"},
        {"an overlong form", "[a]\nk=\xC0\xAF\n"},
        {"a surrogate in UTF-8", "[a]\nk=\xED\xA0\x80\n"},
        {"beyond U+10FFFF", "k=\xF4\x90\x80\x80"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(IniFile::IsIniText(c.bytes)) << c.what;
}

TEST_F(IniFileOnDisk, RoundTripKeepsForeignSectionsAndModeBits) {
    tree.file("a.ini", "[Fremd]\nx = 1\n[Konfiguration]\nQuelle=/alt\n[Andere]\ny=2\n");
    // The mode is set explicitly, so that the umask of the test run has no say in what Save must
    // keep.
    std::filesystem::permissions(tree.path("a.ini"), std::filesystem::perms(0640));
    IniFile ini;
    std::error_code ec;
    ASSERT_TRUE(ini.Load(path("a.ini"), ec));
    ini.WriteString("Konfiguration", "Quelle", "/neu");
    ini.WriteString("Konfiguration", "Ziel", "/media/jörg/STICK");
    ASSERT_TRUE(ini.Save(path("a.ini"), ec)) << ec.message();
    // Foreign sections keep their place and content but go through the writer too: "x = 1" comes
    // back as "x=1" with CR LF. Ziel is a new key and lands at the end of its own section, ahead
    // of [Andere].
    EXPECT_EQ(ReadFile(tree.path("a.ini")),
              "[Fremd]\r\nx=1\r\n\r\n[Konfiguration]\r\nQuelle=/neu\r\nZiel=/media/jörg/"
              "STICK\r\n\r\n[Andere]\r\ny=2\r\n\r\n");
    EXPECT_EQ(std::filesystem::status(tree.path("a.ini")).permissions(), std::filesystem::perms(0640));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(IniFileOnDisk, ALinkIsReplacedAtItsTarget) {
    tree.file("echt/ziel.ini", "[a]\nk=1\n");
    tree.link("link.ini", "echt/ziel.ini");
    IniFile ini;
    std::error_code ec;
    ASSERT_TRUE(ini.Load(path("link.ini"), ec));
    ini.WriteString("a", "k", "2");
    ASSERT_TRUE(ini.Save(path("link.ini"), ec)) << ec.message();
    // The new text must arrive in the target while the name stays a link; a file renamed onto
    // link.ini would cut the two apart.
    EXPECT_TRUE(std::filesystem::is_symlink(tree.path("link.ini")));
    EXPECT_EQ(ReadFile(tree.path("echt/ziel.ini")), "[a]\r\nk=2\r\n\r\n");
}

// A pipe and a device are refused before a byte is read: either would never end.
TEST_F(IniFileOnDisk, PipesAndDevicesAreNeitherReadNorOverwritten) {
    using trelvani::common::IniFileError;
    // Opening a pipe for reading waits for a writer, and there is none here: a Load that opened it
    // in the ordinary way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(path("pipe.ini").c_str(), 0600), 0);
    tree.file("gut.ini", "[a]\nk=1\n");
    const std::string before = Listing();
    expectRefused("pipe.ini", IniFileError::NotAFile);
    EXPECT_EQ(Listing(), before);

    IniFile ini;
    std::error_code ec;
    EXPECT_FALSE(ini.Load("/dev/zero", ec));
    EXPECT_EQ(ec, IniFileError::NotAFile);
}

TEST_F(IniFileOnDisk, NewFilesArePrivateWhenAskedAndFilesThereKeepTheirMode) {
    using trelvani::platform::NewFileAccess;
    // With this mask a new shared file gets 0666 without 022, which is 0644. The mask belongs to
    // the whole process, so the old one is put back at the end.
    const mode_t oldMask = umask(022);
    tree.file("offen.ini", "[a]\n");
    tree.file("eigen.ini", "[a]\n");
    std::filesystem::permissions(tree.path("offen.ini"), std::filesystem::perms(0644));
    std::filesystem::permissions(tree.path("eigen.ini"), std::filesystem::perms(0600));
    struct Case {
        const char* file;
        NewFileAccess access;
        unsigned mode;
    };
    // The access asked for counts only where the file is new. offen.ini stays 0644 although
    // Private is asked, and eigen.ini stays 0600 although Shared is asked.
    const Case cases[] = {
        {"neu-privat.ini", NewFileAccess::Private, 0600},
        {"neu-geteilt.ini", NewFileAccess::Shared, 0644},
        {"offen.ini", NewFileAccess::Private, 0644},
        {"eigen.ini", NewFileAccess::Shared, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::error_code ec;
        ASSERT_TRUE(IniFile::FromBytes("[a]\nk=1\n").Save(path(c.file), ec, c.access)) << ec.message();
        EXPECT_EQ(std::filesystem::status(tree.path(c.file)).permissions(), std::filesystem::perms(c.mode));
    }
    std::error_code ec;
    // The source has mode 0644, but the copy is a new file, so the access given here decides and
    // not the mode of the source.
    ASSERT_TRUE(IniFile::CopyBytes(path("offen.ini"), path("kopie.bak"), ec, NewFileAccess::Private));
    EXPECT_EQ(std::filesystem::status(tree.path("kopie.bak")).permissions(), std::filesystem::perms(0600));
    EXPECT_EQ(ReadFile(tree.path("kopie.bak")), "[a]\r\nk=1\r\n\r\n");
    umask(oldMask);
}

// Permission checks do not apply to root: these run as an ordinary user.
TEST_F(IniFileOnDisk, ReadOnlyFileOrFolderFailsAndLeavesTheFileWhole) {
    // The other user must be able to reach and change the tree's root, so that a failure below
    // comes from the modes set here and from nothing else.
    std::filesystem::permissions(tree.root(), std::filesystem::perms(0777));
    tree.file("nurlesen.ini", "[a]\nk=1\n");
    tree.file("ordner/datei.ini", "[a]\nk=1\n");
    tree.file("ordner/frei.ini", "[a]\nk=1\n");
    std::filesystem::permissions(tree.path("nurlesen.ini"), std::filesystem::perms(0444));
    std::filesystem::permissions(tree.path("ordner/frei.ini"), std::filesystem::perms(0666));
    // This comes after the files in the folder are made: once the write bit is gone, an ordinary
    // user could no longer create them.
    std::filesystem::permissions(tree.path("ordner"), std::filesystem::perms(0555));

    const std::string results = trelvani::test::RunUnprivileged([&] {
        std::string r;
        // nurlesen.ini lies in a writable folder, where a rename could replace it despite its
        // 0444; Save must respect the file's own mode. neu.ini would need a new entry in a folder
        // that takes none.
        for (const char* name : {"nurlesen.ini", "ordner/neu.ini", "ordner/frei.ini"}) {
            IniFile ini = IniFile::FromBytes("[a]\nk=2\n");
            std::error_code ec;
            r += ini.Save(path(name), ec) ? "ok " : "fail ";
        }
        return r;
    });
    // A writable file in a folder that is not is written in place.
    EXPECT_EQ(results, "fail fail ok ");
    // The bare LF line ends show that the file was not even rewritten with its old values; a
    // successful save, as for frei.ini, leaves CR LF.
    EXPECT_EQ(ReadFile(tree.path("nurlesen.ini")), "[a]\nk=1\n");
    EXPECT_FALSE(std::filesystem::exists(tree.path("ordner/neu.ini")));
    EXPECT_EQ(ReadFile(tree.path("ordner/frei.ini")), "[a]\r\nk=2\r\n\r\n");
    EXPECT_TRUE(leftovers().empty());
}

} // namespace
