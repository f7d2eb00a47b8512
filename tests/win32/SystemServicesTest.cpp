// The Windows system services against the real system (under Wine in CI): known folders, the program
// file and its version resource, the user's language and number format, the user's own places.
#include "platform/KnownFolders.h"
#include "platform/NumberFormat.h"
#include "platform/ProgramFile.h"
#include "platform/UserLocale.h"
#include "platform/UserPlace.h"
#include "platform/VersionResource.h"
#include "platform/win32/Win32.h"
#include "tests/support/TempTree.h"
#include "tests/win32/WineSide.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace trelvani::platform {
namespace {

namespace fs = std::filesystem;

// An unset variable comes back as empty text, the same as one set to nothing, so callers check
// empty() before they build a path from it.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// INVALID_FILE_ATTRIBUTES has all bits set, the folder bit too, so it is ruled out first; with the
// bit test alone a missing path would count as a folder. ApiPath lets the check work for paths
// beyond MAX_PATH as well.
bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(win32::ApiPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(KnownFolders, AreTheProfileFoldersWithATrailingSeparator) {
    // Windows sets APPDATA and USERPROFILE from the same known folders the program asks for.
    const std::string roaming = Environment("APPDATA");
    // Stops here, because an empty value would leave a bare "\" as the expected folder.
    ASSERT_FALSE(roaming.empty());
    EXPECT_EQ(SpecialFolder(SpecialFolderId::ApplicationData), roaming + "\\");
    const std::string profile = Environment("USERPROFILE");
    // An empty profile would make the length check below trivial and reduce the prefix check to a
    // leading "\".
    ASSERT_FALSE(profile.empty());
    for (const auto id :
         {SpecialFolderId::ApplicationData, SpecialFolderId::Documents, SpecialFolderId::Downloads}) {
        const std::string folder = SpecialFolder(id);
        // An assertion, not an expectation: back() on an empty string is undefined, so the length
        // must hold before the next line runs.
        ASSERT_GT(folder.size(), profile.size()) << static_cast<int>(id);
        EXPECT_EQ(folder.back(), '\\') << folder;
        EXPECT_TRUE(IsFolder(folder)) << folder;
    }
    // rfind with start position 0 can match only at the beginning, so a result of 0 means "starts
    // with the profile folder". The added "\" keeps a sibling such as "C:\Users\annabel" from
    // matching "C:\Users\anna".
    EXPECT_EQ(SpecialFolder(SpecialFolderId::ApplicationData).rfind(profile + "\\", 0), 0u);
}

TEST(KnownFolders, CreatePrivateFolderMakesTheMissingParents) {
    test::TempTree tree;
    const std::string base = tree.rootText();
    // rootText() ends with one "\"; it goes here so that the cases can join with either "\" or
    // "/".
    const std::string temp = base.substr(0, base.size() - 1);
    const std::string deep = temp + "\\Halvoren\\trelvani\\Zustand ä";
    EXPECT_TRUE(CreatePrivateFolder(deep));
    EXPECT_TRUE(IsFolder(deep));
    // A second call for the same folder must succeed too, so callers need not check first whether
    // it is there.
    EXPECT_TRUE(CreatePrivateFolder(deep + "\\")) << "a folder that is there, with a trailing separator";
    // Here "/" separates folders just as "\" does; the next check looks for the result under its
    // "\" spelling.
    EXPECT_TRUE(CreatePrivateFolder(temp + "/vorwärts/mit/Schrägstrich"));
    EXPECT_TRUE(IsFolder(temp + "\\vorwärts\\mit\\Schrägstrich"));

    // Beyond MAX_PATH.
    std::string longPath = temp;
    // Each round adds 27 characters, so the path ends up between 400 and 426 long. Each added name
    // has only 26 characters, so the total length alone is put to the test, not the limit for a
    // single name.
    while (longPath.size() < 400)
        longPath += "\\abcdefghijklmnopqrstuvwxyz";
    EXPECT_TRUE(CreatePrivateFolder(longPath));
    EXPECT_TRUE(IsFolder(longPath));

    // A file in the way is no folder.
    tree.file("Datei", "x");
    // First the file stands where the folder itself should be, then where one of its parents
    // should be; both must fail.
    EXPECT_FALSE(CreatePrivateFolder(temp + "\\Datei"));
    EXPECT_FALSE(CreatePrivateFolder(temp + "\\Datei\\darunter"));
}

TEST(ProgramFile, IsThisTestProgram) {
    const std::string path = ProgramFilePath();
    // Makes the indexes 1 and 2 below valid.
    ASSERT_GT(path.size(), 3u);
    EXPECT_EQ(path[1], ':');
    EXPECT_EQ(path[2], '\\');
    const std::wstring name = fs::path(win32::Wide(path)).filename().wstring();
    // Ordinal comparison with TRUE ignores case without regard to the user's language. Equality is
    // CSTR_EQUAL, which is not 0, so the result can't be read like that of wcscmp.
    EXPECT_EQ(CompareStringOrdinal(name.c_str(), -1, L"Win32SystemServicesTest.exe", -1, TRUE), CSTR_EQUAL)
        << path;
    const DWORD attributes = GetFileAttributesW(win32::ApiPath(path).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(VersionResource, IsTheProjectVersionOfTheProgramFile) {
    const auto record = ProgramVersionRecord();
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->fixed);
    // Each DWORD packs two 16-bit parts, the first in the high word: version 2.15 would be (2 <<
    // 16) | 15 = 0x0002000F.
    EXPECT_EQ(record->fixed->fileVersionMS,
              (TRELVANI_TEST_VERSION_MAJOR << 16) | TRELVANI_TEST_VERSION_MINOR);
    EXPECT_EQ(record->fixed->fileVersionLS,
              (TRELVANI_TEST_VERSION_PATCH << 16) | TRELVANI_TEST_VERSION_TWEAK);
}

TEST(VersionResource, IsGermanInTheAnsiCodePage) {
    const std::wstring file = win32::Wide(ProgramFilePath());
    DWORD ignored = 0;
    // The size call returns 0 on failure, also when the file has no version resource, so the
    // buffer is made only after the check.
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, data.data()));
    void* value = nullptr;
    UINT length = 0;
    // On success value points into data and owns nothing, so data must outlive each use of it.
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length));
    // The length is in bytes here: one translation entry is two WORDs, a language and a code page,
    // hence at least 4.
    ASSERT_GE(length, 4u);
    const auto* translation = static_cast<const WORD*>(value);
    EXPECT_EQ(translation[0], 0x0407);
    EXPECT_EQ(translation[1], 1252);
    // The block is named after the translation pair in hexadecimal: language 0407, then code page
    // 04E4, which is 1252. If the pair checked above changes, this path must change with it.
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\StringFileInfo\\040704E4\\ProductVersion", &value, &length));
    const std::string expected =
        std::to_string(TRELVANI_TEST_VERSION_MAJOR) + "." + std::to_string(TRELVANI_TEST_VERSION_MINOR) +
        "." + std::to_string(TRELVANI_TEST_VERSION_PATCH) + "." + std::to_string(TRELVANI_TEST_VERSION_TWEAK);
    EXPECT_EQ(win32::Utf8(static_cast<const wchar_t*>(value)), expected);
}

// The test's environment names the language it expects (TRELVANI_TEST_LANGUAGE and _DECIMAL, set
// by CTest together with LANG for Wine); without them, the system's own answer is the reference.
TEST(UserLocale, LanguageAndDecimalSeparatorAreTheUsers) {
    const std::string language = Environment("TRELVANI_TEST_LANGUAGE");
    const std::string decimal = Environment("TRELVANI_TEST_DECIMAL");
    if (language.empty() || decimal.empty())
        GTEST_SKIP() << "no expected language given";
    EXPECT_EQ(UserLanguageSetting(), language);
    EXPECT_EQ(UserDecimalSeparator(), decimal);
}

TEST(UserPlace, IsNeverTheSystemsAndOnlyWhereTheUserMayWrite) {
    test::TempTree tree;
    const std::string base = tree.rootText();
    const std::string temp = base.substr(0, base.size() - 1);
    const std::string own = temp + "\\trelvani.ini";
    tree.file("vorhanden.ini", "[Konfiguration]\r\n");
    tree.folder("Ordner.ini");
    tree.file("schreibgeschützt.ini", "x");
    // Set only after the content is written. The tree's destructor resets the attribute, otherwise
    // the file could not be deleted.
    SetFileAttributesW(win32::ApiPath(temp + "\\schreibgeschützt.ini").c_str(), FILE_ATTRIBUTE_READONLY);

    const std::string programFiles = Environment("ProgramFiles");
    const std::string windows = Environment("SystemRoot");
    const std::string programData = Environment("ProgramData");
    // With an empty variable a case below would shrink to "\x.ini" and no longer name the system
    // folder it is meant for.
    ASSERT_FALSE(programFiles.empty());
    ASSERT_FALSE(windows.empty());
    ASSERT_FALSE(programData.empty());
    // True needs a full path to a file that can be written, whether it exists yet or not. False
    // covers a folder of that name, a read-only file, a missing parent, the system's folders (once
    // in other letter case), a relative name and a path without a file name.
    const struct {
        std::string path;
        bool own;
    } cases[] = {
        {own, true},
        {temp + "/trelvani.ini", true},
        {temp + "\\vorhanden.ini", true},
        {temp + "\\Ordner.ini", false},
        {temp + "\\schreibgeschützt.ini", false},
        {temp + "\\fehlt\\trelvani.ini", false},
        {programFiles + "\\x.ini", false},
        {"c:\\PROGRAM FILES\\x.ini", false},
        {windows + "\\x.ini", false},
        {programData + "\\x.ini", false},
        {"trelvani.ini", false},
        {temp + "\\", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsUsersOwnPlace(c.path), c.own) << c.path;
}

// Links are made on Wine's Unix side: its CreateSymbolicLinkW reports success and makes nothing.
bool MakeLink(const std::string& target, const std::string& link) {
    // A target that starts with "/" is a Unix path already and goes through as it is; others are
    // translated first. The link itself is always given as a Windows path.
    if (tests::UnderWine())
        return tests::MakeUnixLink(target[0] == '/' ? target : tests::UnixPath(target),
                                   tests::UnixPath(link));
    // The API takes the link first and the target second, the reverse of this function. The folder
    // flag means that targets must be folders; the other flag allows links without elevation where
    // Windows is in developer mode.
    return CreateSymbolicLinkW(win32::ApiPath(link).c_str(), win32::Wide(target).c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
}

// Removes a link when the test ends, also a failed one, before its folder goes.
struct LinkGone {
    std::string link;
    // RemoveDirectoryW on a folder link removes the link alone and leaves the target's content
    // untouched, which matters because one link points at the real program folder.
    ~LinkGone() {
        if (tests::UnderWine())
            tests::RemoveUnixLink(tests::UnixPath(link));
        else
            RemoveDirectoryW(win32::ApiPath(link).c_str());
    }
};

TEST(UserPlace, FollowsLinks) {
    // Declared before the link guards: locals are destroyed in reverse order, so the links are
    // gone before this folder is cleaned up.
    const tests::TempFolder temp;
    const std::string programFiles = Environment("ProgramFiles");
    // The guards exist before the links do, so an assertion that fails halfway still removes what
    // was made.
    const LinkGone programme{temp.path() + "Programme"}, own{temp.path() + "zu-eigen"};
    ASSERT_TRUE(MakeLink(programFiles, temp.path() + "Programme"));
    ASSERT_TRUE(CreateDirectoryW(win32::ApiPath(temp.path() + "eigen").c_str(), nullptr));
    ASSERT_TRUE(MakeLink(temp.path() + "eigen", temp.path() + "zu-eigen"));
    // By their text both paths lie in the temporary folder; only the links' targets tell them
    // apart, so a check of the text alone would fail the first case.
    const struct {
        std::string path;
        bool own;
    } cases[] = {
        {temp.path() + "Programme\\x.ini", false},
        {temp.path() + "zu-eigen\\x.ini", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsUsersOwnPlace(c.path), c.own) << c.path;
}

} // namespace
} // namespace trelvani::platform
