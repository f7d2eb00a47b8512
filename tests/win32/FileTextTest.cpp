/*
 * Checks which bytes text gets on its way into a file: code page 1252 while every character fits,
 * otherwise UTF-8 behind a mark for the whole text. The rule is tested first on plain strings
 * through TextFileBytes, then on the report and the INI file. Most tests also read the bytes back,
 * since a name must survive both forms. Expected bytes are written out as escapes, so the tests
 * hold only under that code page.
 */
#include "platform/FileText.h"
#include "common/IniFile.h"
#include "engine/ReportStore.h"
#include "platform/win32/Win32.h"

#include <gtest/gtest.h>
#include <windows.h>

using trelvani::common::IniEncoding;
using trelvani::common::IniFile;
using trelvani::engine::ReportStore;
namespace platform = trelvani::platform;

namespace {

// Returns the bytes as they lie on disk, without any conversion. The loop ends when a read
// succeeds with no bytes, which is the end of the file, or when it fails; a file that cannot be
// opened gives an empty string.
std::string ReadRaw(const std::string& path) {
    platform::win32::Handle file(CreateFileW(platform::win32::ApiPath(path).c_str(), GENERIC_READ,
                                             FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string bytes;
    char buffer[4096];
    DWORD n = 0;
    while (file && ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr) && n > 0)
        bytes.append(buffer, n);
    return bytes;
}

// Joins the pieces into one string. The callback returns true to be given the next piece.
std::string FileBytes(const ReportStore& report) {
    std::string bytes;
    report.forEachFilePiece([&](std::string_view piece) {
        bytes.append(piece);
        return true;
    });
    return bytes;
}

// The cases below are the bytes of code page 1252, the ANSI code page of a German Windows.
class FileText : public testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so another code page gives one
    // clear failure instead of many wrong bytes.
    void SetUp() override { ASSERT_EQ(GetACP(), 1252u); }
};

TEST_F(FileText, AnsiWhenEveryCharacterFitsElseUtf8WithMark) {
    struct Case {
        const char* what;
        std::string text;
        std::string bytes; // empty: UTF-8 after its mark
    };
    // Literals such as "B\xFC" "cher" are split because a hex escape takes in every hex digit that
    // follows, and the c of "cher" is one.
    const Case cases[] = {
        {"ASCII", "Quelle=C:\\Daten\r\n", "Quelle=C:\\Daten\r\n"},
        {"umlauts and the euro sign", "Bücher ÄÖÜß 5 €",
         "B\xFC"
         "cher \xC4\xD6\xDC\xDF 5 \x80"},
        {"typographic marks of 1252", "naïve – „so“", "na\xEFve \x96 \x84so\x93"},
        {"a Polish name, no best fit to 'L'", "Łódź", ""},
        {"a Greek letter", "Ωmega", ""},
        {"Japanese", "写真", ""},
        {"one character too many makes the whole text UTF-8", "Bücher/Łódź", ""},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = platform::TextFileBytes(c.text);
        // An empty bytes field stands for UTF-8 except with empty text: "nothing" goes to the
        // other branch, where it must give no bytes and no mark.
        if (!c.text.empty() && c.bytes.empty()) {
            EXPECT_FALSE(platform::FitsPlainText(c.text));
            EXPECT_EQ(bytes, std::string(platform::Utf8Mark) + c.text);
        } else {
            EXPECT_TRUE(platform::FitsPlainText(c.text));
            EXPECT_EQ(bytes, c.bytes);
            EXPECT_EQ(platform::FromPlainText(bytes), c.text);
        }
    }
}

TEST_F(FileText, ReportIsAnsiUntilALineDoesNotFit) {
    ReportStore report;
    report.add("Kopiert: C:\\Bücher\\Übersicht.txt");
    report.add("Fehler: C:\\Größe € – ok");
    EXPECT_EQ(FileBytes(report), "Kopiert: C:\\B\xFC"
                                 "cher\\\xDC"
                                 "bersicht.txt\r\n"
                                 "Fehler: C:\\Gr\xF6\xDF"
                                 "e \x80 \x96 ok\r\n");

    // One line that does not fit changes the form of the lines added before it too, so the
    // encoding is settled when the report is put out, not when a line is added.
    report.add("Kopiert: C:\\Łódź.jpg");
    EXPECT_EQ(FileBytes(report), std::string(platform::Utf8Mark) + "Kopiert: C:\\Bücher\\Übersicht.txt\r\n"
                                                                   "Fehler: C:\\Größe € – ok\r\n"
                                                                   "Kopiert: C:\\Łódź.jpg\r\n");
}

// Beyond a megabyte the report is read back from its spool in pieces that cut characters in two.
TEST_F(FileText, LongReportConvertsAcrossItsPieces) {
    ReportStore report;
    std::string utf8;
    constexpr int Lines = 100000; // about 2 MB, twice the part kept in memory
    for (int i = 0; i < Lines; ++i) {
        // The filler of 0 to 6 characters makes lines of 19 to 25 bytes with their ends, so
        // borders at fixed distances fall on different places in a line, some of them inside a
        // character.
        const std::string line = "Kopiert: ä" + std::string(static_cast<std::size_t>(i % 7), 'x') + "ü.txt";
        report.add(line);
        utf8 += line + "\r\n";
    }
    const std::string bytes = FileBytes(report);
    EXPECT_EQ(bytes.size(), utf8.size() - 2 * Lines); // two characters of two bytes each became one
    EXPECT_EQ(bytes.find('\xC3'), std::string::npos); // no UTF-8 lead byte left over
    EXPECT_EQ(platform::FromPlainText(bytes), utf8);
}

TEST_F(FileText, IniWithoutMarkIsAnsiAndGetsAMarkOnlyWhenANameDoesNotFit) {
    const std::string ansi = "[Konfiguration]\r\nQuelle=C:\\B\xFC"
                             "cher\r\n\r\n";
    // A single \xFC followed by "c" is not valid UTF-8, so the text is recognised only through the
    // code page.
    ASSERT_TRUE(IniFile::IsIniText(ansi)); // no UTF-8, yet text of the code page
    IniFile ini = IniFile::FromBytes(ansi);
    EXPECT_EQ(ini.encoding(), IniEncoding::Plain);
    EXPECT_EQ(ini.ReadString("Konfiguration", "Quelle", ""), "C:\\Bücher");
    // Reading and writing without a change gives back the same bytes, the blank line at the end
    // included.
    EXPECT_EQ(ini.ToBytes(), ansi);

    // The new key goes behind the last one of its section and before the blank line. Its name does
    // not fit, so "Bücher" is written as UTF-8 from now on as well.
    ini.WriteString("Konfiguration", "Ziel", "E:\\Łódź");
    const std::string marked = ini.ToBytes();
    EXPECT_EQ(marked, std::string(platform::Utf8Mark) +
                          "[Konfiguration]\r\nQuelle=C:\\Bücher\r\nZiel=E:\\Łódź\r\n\r\n");
    const IniFile again = IniFile::FromBytes(marked);
    EXPECT_EQ(again.encoding(), IniEncoding::Utf8Bom);
    EXPECT_EQ(again.ReadString("Konfiguration", "Ziel", ""), "E:\\Łódź");
    EXPECT_EQ(again.ReadString("Konfiguration", "Quelle", ""), "C:\\Bücher");
}

// The bytes that reach the disk, and what a later start reads from them.
TEST_F(FileText, IniFileOnDiskKeepsItsNames) {
    wchar_t temp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    const std::string path = platform::win32::Utf8(temp) + "Einstellungen-ä.ini";
    struct Case {
        const char* what;
        std::string ziel;
        std::string bytes;
    };
    const Case cases[] = {
        {"fits", "E:\\Sicherung-ö", "[Konfiguration]\r\nZiel=E:\\Sicherung-\xF6\r\n\r\n"},
        {"does not fit", "E:\\Łódź", "\xEF\xBB\xBF[Konfiguration]\r\nZiel=E:\\Łódź\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what an earlier case or run left behind. The result is not checked, as the file
        // may well not exist.
        DeleteFileW(platform::win32::ApiPath(path).c_str());
        IniFile ini;
        ini.WriteString("Konfiguration", "Ziel", c.ziel);
        std::error_code ec;
        ASSERT_TRUE(ini.Save(path, ec)) << ec.message();
        EXPECT_EQ(ReadRaw(path), c.bytes);
        // A fresh object, so the value can only come from the file.
        IniFile again;
        ASSERT_TRUE(again.Load(path, ec)) << ec.message();
        EXPECT_EQ(again.ReadString("Konfiguration", "Ziel", ""), c.ziel);
    }
    DeleteFileW(platform::win32::ApiPath(path).c_str());
}

} // namespace
