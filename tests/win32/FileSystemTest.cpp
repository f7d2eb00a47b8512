/*
 * Runs the folder listing, file status, folder making, medium probe and free space calls against
 * real files, and compares the results with what was set through the Windows API. Each test works
 * in a temporary folder of its own, so none depends on another. Files are prepared with the
 * helpers for attributes and write times, then read back through the platform calls.
 * MakeFolderWithParents returns an error code, so false there means success, while ClearReadOnly
 * and CanWrite return true for it. Where Wine and Windows differ, a test skips or accepts Wine's
 * answer.
 */
#include "platform/DirectorySearch.h"
#include "platform/FileStatus.h"
#include "platform/Medium.h"
#include "platform/Volume.h"
#include "platform/win32/FileTimes.h"
#include "tests/win32/WineSide.h"

#include <gtest/gtest.h>

#include <map>

namespace trelvani::platform {
namespace {

using tests::TempFolder;
using tests::WriteFile;

// Reads the search to its end and keys the entries by name, so tests can look them up whatever
// order the system lists them in. The error is read after the last next(), when it covers the
// whole run; without a pointer it is dropped, and a folder that cannot be opened looks like an
// empty map.
std::map<std::string, DirEntry> Listing(const std::string& folder, std::error_code* error = nullptr) {
    std::map<std::string, DirEntry> entries;
    DirectorySearch search(folder);
    DirEntry entry;
    while (search.next(entry))
        entries[entry.name] = entry;
    if (error)
        *error = search.error();
    return entries;
}

bool SetAttributes(const std::string& path, DWORD attributes) {
    return SetFileAttributesW(win32::ApiPath(path).c_str(), attributes) != 0;
}

// Works for folders as well as files, since Windows opens a folder only with
// FILE_FLAG_BACKUP_SEMANTICS; the medium test relies on that. FILETIME counts steps of 100 ns, so
// a time comes back exactly only if its nanoseconds are a multiple of 100, as 123'456'700 is.
bool SetWriteTime(const std::string& path, const FileTime& time) {
    const win32::Handle file(CreateFileW(win32::ApiPath(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const FILETIME ft = win32::ToWindowsTime(time);
    // The handle is tested first, so a failed open returns false without a call to SetFileTime.
    return file && SetFileTime(file.get(), nullptr, nullptr, &ft);
}

TEST(DirectorySearchWin32, ListsEveryEntryWithWindowsAttributesAndFolderIdentities) {
    TempFolder dir;
    ASSERT_TRUE(WriteFile(dir.path() + "Brief.txt", "12345"));
    ASSERT_TRUE(SetWriteTime(dir.path() + "Brief.txt", {1'600'000'001, 123'456'700}));
    ASSERT_TRUE(WriteFile(dir.path() + "fest.txt", ""));
    ASSERT_TRUE(SetAttributes(dir.path() + "fest.txt", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(WriteFile(dir.path() + "versteckt.txt", "x"));
    ASSERT_TRUE(SetAttributes(dir.path() + "versteckt.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    ASSERT_FALSE(MakeFolderWithParents(dir.path() + "Ordner"));

    std::error_code error;
    const auto entries = Listing(dir.path(), &error);
    EXPECT_FALSE(error);
    ASSERT_EQ(entries.size(), 6u); // ".", "..", three files, one folder
    ASSERT_TRUE(entries.contains(".") && entries.contains(".."));

    const DirEntry& brief = entries.at("Brief.txt");
    EXPECT_EQ(brief.kind, EntryKind::File);
    EXPECT_EQ(brief.size, 5);
    EXPECT_EQ(brief.lastWrite, (FileTime{1'600'000'001, 123'456'700}));
    // Only these four bits are compared, because Windows may set others on a new file, such as the
    // archive attribute.
    EXPECT_EQ(brief.attributes & (ReadOnly | Hidden | System | Directory), 0u);
    EXPECT_EQ(entries.at("fest.txt").attributes & ReadOnly, static_cast<std::uint32_t>(ReadOnly));
    EXPECT_EQ(entries.at("versteckt.txt").attributes & (Hidden | System),
              static_cast<std::uint32_t>(Hidden | System));

    // Folders carry the identity the walker tells loops by; plain files carry none.
    const DirEntry& folder = entries.at("Ordner");
    EXPECT_EQ(folder.kind, EntryKind::Folder);
    EXPECT_TRUE(folder.isDirectory());
    EXPECT_EQ(folder.size, 0);
    // This would hold as well if neither side had an identity. The comparison of folder and "."
    // further down rules that out, since two missing identities would be equal.
    EXPECT_EQ(folder.identity, IdentityOf(dir.path() + "Ordner"));
    EXPECT_EQ(entries.at(".").identity, IdentityOf(dir.path()));
    EXPECT_NE(folder.identity, entries.at(".").identity);
    EXPECT_EQ(brief.identity, std::nullopt);
    EXPECT_FALSE(IsVirtualFileSystem(dir.path()));
}

TEST(DirectorySearchWin32, MissingFolderOrFileIsNoOpenSearch) {
    TempFolder dir;
    ASSERT_TRUE(WriteFile(dir.path() + "datei", "x"));
    // One path does not exist, the other is a file. Both must give a closed search with an error;
    // the exact error is checked only for the missing folder.
    for (const std::string& path : {dir.path() + "fehlt", dir.path() + "datei"}) {
        DirectorySearch search(path);
        DirEntry entry;
        EXPECT_FALSE(search.isOpen()) << path;
        EXPECT_FALSE(search.next(entry)) << path;
        EXPECT_TRUE(search.error()) << path;
    }
    EXPECT_EQ(DirectorySearch(dir.path() + "fehlt").error(), std::errc::no_such_file_or_directory);
}

// Wine 8 shows a Unix link as what it leads to, without a reparse point: a folder link back to its
// parent is a folder with the parent's identity, which is how the walker sees the loop. (Wine hides a
// dangling Unix link altogether, so DanglingLink cannot be shown here.)
TEST(DirectorySearchWin32, FolderLinkBackToItsParentHasTheParentsIdentity) {
    TempFolder dir;
    ASSERT_FALSE(MakeFolderWithParents(dir.path() + "a"));
    const std::string unix = tests::UnixPath(dir.path() + "a");
    if (unix.empty())
        GTEST_SKIP() << "links are made through Wine's Unix side";
    ASSERT_TRUE(tests::MakeUnixLink(unix, unix + "/zurueck"));

    const auto entries = Listing(dir.path() + "a");
    ASSERT_TRUE(entries.contains("zurueck"));
    EXPECT_EQ(entries.at("zurueck").kind, EntryKind::Folder);
    // "zurueck" stands inside "a" and leads to "a", so its identity is that of the folder being
    // listed.
    EXPECT_EQ(entries.at("zurueck").identity, IdentityOf(dir.path() + "a"));
    // The link goes before dir leaves its scope, so no loop is left in the tree by then.
    ASSERT_TRUE(tests::RemoveUnixLink(unix + "/zurueck"));
}

TEST(FileStatusWin32, PathsLongerThanMaxPathAreMadeListedAndStatted) {
    TempFolder dir;
    std::string deep = dir.path();
    // Each round adds 29 characters, so the path ends between 400 and 428, well past MAX_PATH
    // (260), while each single name stays short enough for the file system.
    while (deep.size() < 400)
        deep += "Unterordner_mit_langem_Namen\\";
    ASSERT_GT(deep.size(), static_cast<std::size_t>(MAX_PATH));
    ASSERT_FALSE(MakeFolderWithParents(deep));
    ASSERT_TRUE(WriteFile(deep + "tief.txt", "abc"));

    const auto status = StatusOf(deep + "tief.txt");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->size, 3);
    EXPECT_FALSE(status->isDirectory);
    EXPECT_TRUE(Listing(deep).contains("tief.txt"));
    // "." and ".." segments mean what they mean without the long-path prefix too.
    EXPECT_TRUE(StatusOf(deep + "..\\" + "Unterordner_mit_langem_Namen\\.\\tief.txt"));
    // Wine's GetFinalPathNameByHandleW gives up beyond MAX_PATH (ERROR_MORE_DATA); Windows does not.
    if (const auto resolved = ResolvedPath(deep + "tief.txt")) {
        // rfind from position 0 matches only at the very start, so this says the result does not
        // begin with the long-path prefix.
        EXPECT_EQ(resolved->rfind("\\\\?\\", 0), std::string::npos) << *resolved;
        EXPECT_EQ(resolved->substr(resolved->size() - 9), "\\tief.txt");
    } else {
        // No result is accepted under Wine only; on Windows it fails the test.
        EXPECT_TRUE(tests::UnderWine());
    }
}

TEST(FileStatusWin32, ResolvedPathIsTheDriveFormWithoutPrefix) {
    TempFolder dir;
    ASSERT_TRUE(WriteFile(dir.path() + "f.txt", "x"));
    ASSERT_FALSE(MakeFolderWithParents(dir.path() + "sub"));
    const auto direct = ResolvedPath(dir.path() + "f.txt");
    ASSERT_TRUE(direct);
    // Skips the drive letter, which depends on where the temporary folder lies, and checks the two
    // characters behind it.
    EXPECT_EQ(direct->substr(1, 2), ":\\") << *direct;
    EXPECT_EQ(direct->substr(direct->size() - 6), "\\f.txt");
    // "sub" has to exist for this, and the detour through it must end in the very same text as the
    // direct path.
    EXPECT_EQ(ResolvedPath(dir.path() + "sub\\..\\.\\f.txt"), direct);
    EXPECT_FALSE(ResolvedPath(dir.path() + "fehlt"));
}

TEST(FileStatusWin32, StatusOfFilesFoldersAndNothing) {
    TempFolder dir;
    ASSERT_TRUE(WriteFile(dir.path() + "d.bin", std::string(70'000, 'x')));
    // The seconds are negative and the fraction is not zero, so a conversion that loses the sign
    // or the half second shows up in the comparison below.
    ASSERT_TRUE(SetWriteTime(dir.path() + "d.bin", {-86'400, 500'000'000})); // before 1970
    const auto file = StatusOf(dir.path() + "d.bin");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size, 70'000);
    EXPECT_EQ(file->lastWrite, (FileTime{-86'400, 500'000'000}));
    EXPECT_FALSE(file->readOnly);

    const auto folder = StatusOf(dir.path());
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isDirectory);
    EXPECT_EQ(folder->size, 0);

    EXPECT_FALSE(StatusOf(dir.path() + "fehlt"));
    EXPECT_FALSE(StatusOf(""));
    // Below a root, a path that is not below it reaches nothing.
    EXPECT_FALSE(StatusOf(dir.path() + "d.bin", dir.path() + "anderswo"));
    // The same file with its real root is found, so the failure before came from the root and not
    // from the file.
    EXPECT_TRUE(StatusOf(dir.path() + "d.bin", dir.path()));
}

TEST(FileStatusWin32, MakeFolderWithParentsStopsAtAFileAndAtAClosedGate) {
    TempFolder dir;
    ASSERT_TRUE(WriteFile(dir.path() + "datei", "x"));
    // A file in the folder's own place has a defined error; for a file further up the path, any
    // error will do.
    EXPECT_EQ(MakeFolderWithParents(dir.path() + "datei"), std::errc::not_a_directory);
    EXPECT_TRUE(MakeFolderWithParents(dir.path() + "datei\\unten"));

    CallGate gate;
    gate.close();
    // The closed gate stops the work before the first folder: not even "x" is there afterwards.
    EXPECT_EQ(MakeFolderWithParents(dir.path() + "x\\y", {}, &gate), std::errc::operation_canceled);
    EXPECT_FALSE(StatusOf(dir.path() + "x"));

    // Made below a root, and there already afterwards is no error.
    EXPECT_FALSE(MakeFolderWithParents(dir.path() + "r\\a\\b", dir.path()));
    // The second call names the same folder with a separator at the end, and finds it made
    // already.
    EXPECT_FALSE(MakeFolderWithParents(dir.path() + "r\\a\\b\\", dir.path()));
    EXPECT_TRUE(StatusOf(dir.path() + "r\\a\\b")->isDirectory);
}

// Wine cannot clear the archive attribute (it always reads back set); what it can show is that the
// read-only state goes and the file's other attributes stay.
TEST(FileStatusWin32, ClearReadOnlyTakesTheReadOnlyStateAwayThroughTheGate) {
    TempFolder dir;
    const std::string file = dir.path() + "quelle.txt";
    ASSERT_TRUE(WriteFile(file, "x"));
    ASSERT_TRUE(
        SetAttributes(file, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
    // Confirms the starting state, without which the later checks for a cleared attribute would
    // prove nothing.
    ASSERT_TRUE(StatusOf(file)->readOnly);

    CallGate closed;
    closed.close();
    // Both refusals, by the closed gate and by a root the file is not below, must leave the
    // attribute as it was. That is why the state is read again after each.
    EXPECT_FALSE(ClearReadOnly(file, {}, &closed));
    EXPECT_TRUE(StatusOf(file)->readOnly);
    EXPECT_FALSE(ClearReadOnly(file, dir.path() + "anderswo"));
    EXPECT_TRUE(StatusOf(file)->readOnly);

    EXPECT_TRUE(ClearReadOnly(file, dir.path()));
    EXPECT_FALSE(StatusOf(file)->readOnly);
    // Asked from Windows directly, to see that clearing one attribute did not reset the whole set.
    const DWORD after = GetFileAttributesW(win32::ApiPath(file).c_str());
    EXPECT_TRUE(after & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(CanWrite(file));
    EXPECT_TRUE(ClearReadOnly(file)); // nothing left to clear is no failure

    EXPECT_FALSE(ClearReadOnly(dir.path() + "fehlt"));
    EXPECT_FALSE(ClearReadOnly(dir.path())); // folders keep their attributes
}

TEST(FileStatusWin32, CanWriteFollowsTheReadOnlyAttribute) {
    TempFolder dir;
    const std::string file = dir.path() + "f.txt";
    ASSERT_TRUE(WriteFile(file, "x"));
    EXPECT_TRUE(CanWrite(file));
    ASSERT_TRUE(SetAttributes(file, FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(CanWrite(file));
    EXPECT_FALSE(CanWrite(dir.path() + "fehlt"));
    EXPECT_TRUE(CanWrite(dir.path()));
}

TEST(MediumWin32, ProbeOnAWineDriveLeavesNoTrace) {
    TempFolder dir;
    // Creating or deleting a file in a folder changes the folder's write time. Setting a known old
    // time first makes such a change visible, and the last comparison shows that the probe leaves
    // that time in place.
    ASSERT_TRUE(SetWriteTime(dir.path(), {1'500'000'000, 0}));
    const MediumTraits traits = ProbeMedium(dir.path());
    EXPECT_TRUE(traits.measured);
    EXPECT_EQ(traits.timeStepNs, 100); // Windows' own step, kept exactly by Wine's SetFileTime
    EXPECT_TRUE(traits.foldsCase);
    const auto entries = Listing(dir.path());
    EXPECT_EQ(entries.size(), 2u); // "." and ".." only
    EXPECT_EQ(StatusOf(dir.path())->lastWrite, (FileTime{1'500'000'000, 0}));

    CallGate closed;
    closed.close();
    // A probe that could not run says so through measured; the other traits are not looked at
    // then.
    EXPECT_FALSE(ProbeMedium(dir.path(), &closed).measured);
    EXPECT_FALSE(ProbeMedium(dir.path() + "fehlt").measured);
}

TEST(VolumeWin32, FreeBytesOfADriveAndWhyNot) {
    TempFolder dir;
    EXPECT_TRUE(FreeBytesAvailable(dir.path()));
    std::error_code why;
    EXPECT_FALSE(FreeBytesAvailable(dir.path() + "fehlt\\", &why));
    EXPECT_TRUE(why);
    // Reset so that the next check sees the second call's reason and not the one left from the
    // missing folder.
    why = {};
    EXPECT_FALSE(FreeBytesAvailable("", &why));
    EXPECT_EQ(why, std::errc::no_such_file_or_directory);
}

} // namespace
} // namespace trelvani::platform
