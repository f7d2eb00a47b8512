/*
 * Checks the base that the Windows code rests on: text conversion between UTF-8 and UTF-16, the
 * path form handed to system calls, and the translation of system errors into portable kinds and
 * German reasons. Tables cover the known cases, and a real failed call shows that the last error
 * takes the same way. The final test ties the conversion to the file names that TempTree makes on
 * disk.
 */
#include "platform/Reasons.h"
#include "platform/win32/Win32.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

namespace trelvani::platform::win32 {
namespace {

TEST(Win32Text, Utf8AndWideRoundTrip) {
    // The samples cover UTF-8 sequences of two bytes (ü), three (€) and four; the last, U+1F600,
    // needs a surrogate pair in UTF-16.
    for (const std::string text :
         {"", "Bücher", "Grüße aus Köln €", "emoji \xF0\x9F\x98\x80 außerhalb der BMP"})
        EXPECT_EQ(Utf8(Wide(text)), text);
    // A round trip alone would also pass if both directions used the same wrong code page. The
    // escapes fix the expected code units independently of the source file's encoding.
    EXPECT_EQ(Wide("ä€"), std::wstring(L"\u00e4\u20ac"));
}

TEST(Win32Text, ApiPathTakesLongPathsEverywhere) {
    // Windows does not normalise a path after "\\?\", so "/" has to become "\" beforehand. A share
    // swaps its leading "\\" for "\\?\UNC\", a path that has the prefix stays unchanged, and
    // relative paths get none because the prefix works only with full ones.
    const struct {
        const char* path;
        const wchar_t* api;
    } cases[] = {
        {"C:\\Daten\\a.txt", L"\\\\?\\C:\\Daten\\a.txt"},
        {"e:/Sicherung/b", L"\\\\?\\e:\\Sicherung\\b"},
        {"\\\\server\\share\\c", L"\\\\?\\UNC\\server\\share\\c"},
        {"\\\\?\\C:\\schon", L"\\\\?\\C:\\schon"},
        {"relativ\\d", L"relativ\\d"},
        {"C:ohne", L"C:ohne"}, // relative to the drive's current folder: left as it is
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApiPath(c.path), c.api) << c.path;
}

TEST(Win32Errors, SystemErrorsCompareByKindAndReadInGerman) {
    const struct {
        DWORD error;
        std::errc kind;
        const char* reason;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, std::errc::no_such_file_or_directory, "Datei oder Ordner nicht gefunden"},
        {ERROR_PATH_NOT_FOUND, std::errc::no_such_file_or_directory, "Datei oder Ordner nicht gefunden"},
        {ERROR_ACCESS_DENIED, std::errc::permission_denied, "Zugriff verweigert"},
        {ERROR_DISK_FULL, std::errc::no_space_on_device, "Datenträger voll"},
        {ERROR_WRITE_PROTECT, std::errc::read_only_file_system, "Datenträger ist schreibgeschützt"},
        {ERROR_INVALID_NAME, std::errc::illegal_byte_sequence, "Name auf diesem Datenträger nicht erlaubt"},
        {ERROR_FILENAME_EXCED_RANGE, std::errc::filename_too_long, "Name zu lang"},
        {ERROR_CANT_RESOLVE_FILENAME, std::errc::too_many_symbolic_link_levels,
         "Verweis im Weg, nicht gefolgt"},
        {ERROR_OPERATION_ABORTED, std::errc::operation_canceled, "abgebrochen"},
        {ERROR_CRC, std::errc::io_error, "Ein-/Ausgabefehler des Datenträgers"},
    };
    for (const auto& c : cases) {
        const std::error_code ec = Win32Error(c.error);
        // The comparison goes through the error's category, so several Windows codes can equal one
        // kind, as the first two rows do.
        EXPECT_TRUE(ec == c.kind) << c.error;
        EXPECT_EQ(ReasonText(ec), c.reason) << c.error;
    }
    // Without a German text of ours, the system's own (never empty, never a number alone).
    const std::error_code other = Win32Error(ERROR_BAD_EXE_FORMAT);
    // A code outside the table must not fall into the first kind by default.
    EXPECT_FALSE(other == std::errc::no_such_file_or_directory);
    EXPECT_EQ(ReasonText(other), other.message());
    EXPECT_FALSE(other.message().empty());
}

TEST(Win32Errors, ARealFailedCallGivesItsKind) {
    test::TempTree tree;
    const std::string missing = tree.rootText() + "fehlt\\nicht da.txt";
    // Clears the code of an earlier call, so the error found below can only come from CreateFileW.
    SetLastError(0);
    // The parent folder is missing too, a case Windows reports as ERROR_PATH_NOT_FOUND; callers
    // still see the same kind as for a missing file.
    const Handle file(
        CreateFileW(ApiPath(missing).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_FALSE(file);
    // Read before any other system call, which could overwrite the thread's last error.
    const std::error_code ec = LastError();
    EXPECT_TRUE(ec == std::errc::no_such_file_or_directory) << ec.value();
    EXPECT_EQ(ReasonText(ec), "Datei oder Ordner nicht gefunden");
}

TEST(Win32Text, TempTreeMakesUtf8NamesAsTheyAre) {
    test::TempTree tree;
    tree.file("Bücher/Grüße.txt", "x");
    // Looks the file up by its UTF-16 name: had TempTree read the name in the ANSI code page, the
    // file would lie under a garbled name and not be found.
    const std::wstring name = Wide(tree.rootText() + "Bücher\\Grüße.txt");
    EXPECT_NE(GetFileAttributesW(ApiPath(Utf8(name)).c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
} // namespace trelvani::platform::win32
