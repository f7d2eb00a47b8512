/*
 * Checks which Windows paths count as absolute and how the others are completed. The first test
 * only judges the text of a path. The second moves the whole process into a folder of its own,
 * compares results with that folder's path, and then has to move back, since the current folder is
 * shared by everything in the process.
 */
#include "platform/AbsolutePath.h"
#include "platform/win32/Win32.h"

#include <gtest/gtest.h>

namespace platform = trelvani::platform;
namespace win32 = trelvani::platform::win32;

namespace {

TEST(AbsolutePath, WhichPathsNameTheirPlace) {
    struct Case {
        const char* path;
        bool absolute;
    };
    // A drive counts with a letter, a colon and a slash of either kind: "1:\x" fails on the
    // letter, "C:" on the slash.
    const Case cases[] = {
        {"C:\\Users\\anna\\Dokumente\\", true},
        {"e:\\", true},
        {"E:/Sicherung", true},
        {"\\\\server\\freigabe\\Fotos", true},
        {"\\\\?\\C:\\sehr\\lang", true},
        {"\\Daten", false}, // the current drive's root
        {"C:Daten", false}, // the current folder of drive C:
        {"C:", false},
        {"Bücher\\2024", false},
        {".\\x", false},
        {"1:\\x", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::IsAbsolutePath(c.path), c.absolute) << c.path;
}

// Taken from a current folder whose name the ANSI code page cannot hold, so a detour through the
// code page would show.
TEST(AbsolutePath, RelativePathsAreTakenFromTheCurrentFolder) {
    wchar_t temp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    // GetTempPathW ends its result with a backslash, so the name can follow directly.
    const std::string folder = win32::Utf8(temp) + "Arbeit-Łódź-ä";
    ASSERT_TRUE(CreateDirectoryW(win32::ApiPath(folder).c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    wchar_t before[MAX_PATH + 1];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH + 1, before), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(win32::Wide(folder).c_str()));
    // A path with one leading backslash keeps only the drive of the current folder: from D:\Temp,
    // "\Daten" becomes "D:\Daten".
    const std::string drive = folder.substr(0, 2);

    struct Case {
        std::string path;
        std::string expected;
    };
    // Completing a relative path also resolves its dots, but a path that is already absolute comes
    // back as given, ".." included.
    const Case cases[] = {
        {"Bücher\\2024", folder + "\\Bücher\\2024"},
        {"写真", folder + "\\写真"},
        {".\\a\\..\\b", folder + "\\b"},
        {"..\\Nachbar", folder.substr(0, folder.find_last_of('\\')) + "\\Nachbar"},
        {"a/b", folder + "\\a\\b"},
        {"\\Daten", drive + "\\Daten"},
        {"C:\\Bleibt\\..\\wie es ist", "C:\\Bleibt\\..\\wie es ist"},
        {"\\\\server\\freigabe", "\\\\server\\freigabe"},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        EXPECT_EQ(platform::AbsolutePath(c.path, ec), c.expected) << c.path;
        EXPECT_FALSE(ec) << c.path;
    }
    // Windows does not remove a folder that is still a process's current one.
    SetCurrentDirectoryW(before);
    RemoveDirectoryW(win32::ApiPath(folder).c_str());
}

} // namespace
