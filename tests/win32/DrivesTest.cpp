#include "platform/Drives.h"
#include "platform/CaseMapping.h"
#include "tests/win32/WineSide.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace trelvani::platform {
namespace {

// A letter the system has no drive for.
char UnusedLetter() {
    const DWORD used = GetLogicalDrives();
    for (char letter = 'Y'; letter >= 'D'; --letter)
        if (!(used & (1u << (letter - 'A'))))
            return letter;
    return 0;
}

TEST(DrivesWin32, PathsNameTheirDriveByTheFirstTwoCharacters) {
    const auto drives = SystemDrives("ignored");
    const char unused = UnusedLetter();
    ASSERT_NE(unused, 0);
    const std::string free(1, unused);
    const struct {
        std::string path;
        bool available;
        std::size_t drivePart;
    } cases[] = {
        {"C:\\Users\\anna\\Dokumente\\", true, 3},
        {"c:/windows", true, 3},
        {"C:", true, 0},
        {"C", true, 0},
        {"C:relativ", true, 0},
        {free + ":\\Sicherung\\", false, 3},
        {free, false, 0},
        {"\\\\server\\freigabe\\", false, 0},
        {"//server/freigabe", false, 0},
        {"Sicherung\\", false, 0},
        {"1:\\", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drives->DriveAvailable(c.path), c.available) << c.path;
        EXPECT_EQ(drives->DrivePartLength(c.path), c.drivePart) << c.path;
    }
    EXPECT_EQ(DefaultNetworkDrivesFolder(), "");
}

// A drive letter Wine gets through a dosdevices link, then as a removable drive through its registry
// key; the letter without its link is not there.
TEST(DrivesWin32, ALetterMappedByWineComesAndGoes) {
    const char letter = UnusedLetter();
    ASSERT_NE(letter, 0);
    const char* prefix = std::getenv("WINEPREFIX");
    tests::TempFolder medium;
    const std::string target = tests::UnixPath(medium.path());
    if (!prefix || target.empty())
        GTEST_SKIP() << "drive letters are made in a Wine prefix";
    const std::string link = std::string(prefix) + "/dosdevices/" + char(letter - 'A' + 'a') + ":";
    const auto drives = SystemDrives({});
    const std::string path = std::string(1, letter) + ":\\Sicherung\\";

    ASSERT_FALSE(drives->DriveAvailable(path));
    ASSERT_TRUE(tests::MakeUnixLink(target, link));
    EXPECT_TRUE(drives->DriveAvailable(path));
    const std::wstring root = {static_cast<wchar_t>(letter), L':', L'\\'};
    EXPECT_EQ(GetDriveTypeW(root.c_str()), static_cast<UINT>(DRIVE_FIXED));

    ASSERT_TRUE(tests::RemoveUnixLink(link));
    EXPECT_FALSE(drives->DriveAvailable(path));
    // The error mode the caller had is back.
    const UINT before = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    drives->DriveAvailable("C:\\");
    EXPECT_EQ(GetErrorMode(), static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
    SetErrorMode(before);
}

// The test harness's prefix (tests/win32/wine-prefix.sh) maps T: as a fixed and R: as a removable drive (Wine
// reads a drive's type from its registry key when its server starts), and never M:.
TEST(DrivesWin32, FixedRemovableAndMissingLettersOfThePrefix) {
    if (!std::getenv("TRELVANI_WINE_FOLDER"))
        GTEST_SKIP() << "the letters are made by the test harness's Wine prefix";
    EXPECT_EQ(GetDriveTypeW(L"T:\\"), static_cast<UINT>(DRIVE_FIXED));
    EXPECT_EQ(GetDriveTypeW(L"R:\\"), static_cast<UINT>(DRIVE_REMOVABLE));
    EXPECT_EQ(GetDriveTypeW(L"M:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
    const auto drives = SystemDrives({});
    EXPECT_TRUE(drives->DriveAvailable("T:\\Sicherung\\"));
    EXPECT_TRUE(drives->DriveAvailable("R:\\Sicherung\\")); // a removable drive with its medium in it
    EXPECT_FALSE(drives->DriveAvailable("M:\\Sicherung\\"));
    EXPECT_EQ(drives->DrivePartLength("R:\\Sicherung\\a.txt"), 3u);
}

TEST(CaseMappingWin32, UpperCaseAsTheFileSystemComparesNames) {
    const struct {
        char32_t in;
        char32_t out;
    } cases[] = {
        {U'a', U'A'},
        {U'Z', U'Z'},
        {U'1', U'1'},
        {U'ä', U'Ä'},
        {U'ö', U'Ö'},
        {U'ß', U'ß'},
        {U'ÿ', U'\u0178'},
        {U'σ', U'Σ'},
        {U'ж', U'Ж'},
        {U'\u01C6', U'\u01C4'},
        {U'\U00010428', U'\U00010428'},
        {0xD800, 0xD800},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<std::uint32_t>(UpperCase(c.in)), static_cast<std::uint32_t>(c.out))
            << std::hex << static_cast<std::uint32_t>(c.in);
    EXPECT_EQ(FoldCase("Größe.TXT"), FoldCase("GRÖßE.txt"));
    EXPECT_NE(FoldCase("Straße"), FoldCase("STRASSE"));
}

} // namespace
} // namespace trelvani::platform
