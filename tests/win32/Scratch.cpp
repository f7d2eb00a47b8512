/*
 * Gives the Windows tests a temporary folder of their own and small helpers for files, attributes
 * and links in it. The constructor of ScratchFolder claims a new folder and the destructor removes
 * it with its contents. Paths come in as UTF-8 and most go through ApiPath to the wide system
 * calls. The helpers that assert return nothing, so a failure ends the helper and is recorded, but
 * the calling test runs on unless it checks for it.
 */
#include "tests/win32/Scratch.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace trelvani::test {

using platform::win32::ApiPath;
using platform::win32::Utf8;

namespace {

// Deletes depth first, since Windows removes only empty folders. The path must come without a
// trailing backslash, as the separator is added here. Failures are passed over, so leftovers do
// not fail a test.
void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            // A read-only file or folder would refuse to be deleted. The branches below still use
            // the attributes from the search, so resetting them here does not hide what kind of
            // entry it is.
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            // A link goes by itself; what it leads to is not ours.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveTree(child);
            else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryW(child.c_str());
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // Comes after FindClose because an open search handle can keep the folder from being removed.
    RemoveDirectoryW(path.c_str());
}

} // namespace

// Names are built from the process id and a counter, such as trelvani-test-4242-0. Creating the
// folder is itself the test for a free name, so two processes cannot claim the same one. An
// existing name leads to the next number; any other error, or an existing name at attempt 101,
// records a failure and leaves path_ empty.
ScratchFolder::ScratchFolder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base(temp, n);
    for (unsigned attempt = 0;; ++attempt) {
        const std::wstring candidate = base + L"trelvani-test-" + std::to_wstring(GetCurrentProcessId()) +
                                       L"-" + std::to_wstring(attempt);
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = Utf8(candidate) + "\\";
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS || attempt > 100) {
            ADD_FAILURE() << "no scratch folder in " << Utf8(base);
            return;
        }
    }
}

ScratchFolder::~ScratchFolder() {
    // An empty path means that no folder was made, and nothing may be deleted then. The closing
    // backslash that path_ carries is cut off for RemoveTree.
    if (!path_.empty())
        RemoveTree(ApiPath(path_.substr(0, path_.size() - 1)));
}

// Replaces a file that exists already. The content goes out in one call whose length is a DWORD,
// so it must stay below 4 GiB.
void WriteBytes(const std::string& path, const std::string& content) {
    platform::win32::Handle h(CreateFileW(ApiPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(h) << path << ": " << platform::win32::LastError().message();
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h.get(), content.data(), static_cast<DWORD>(content.size()), &n, nullptr));
    ASSERT_EQ(n, content.size());
}

std::string ReadBytes(const std::string& path) {
    platform::win32::Handle h(CreateFileW(ApiPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    // The error text in angle brackets takes the place of the content, so a comparison that fails
    // shows why the file could not be read.
    if (!h)
        return std::string("<").append(platform::win32::LastError().message()).append(">");
    std::string out;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr) && n > 0)
        out.append(buffer, n);
    return out;
}

// The folder must end in a backslash, because the * is appended directly. Names come in the file
// system's order, and a folder that cannot be searched gives an empty list just like an empty one.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((ApiPath(folder) + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return out;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            out.push_back(Utf8(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return out;
}

void MakeFolder(const std::string& path) {
    ASSERT_TRUE(CreateDirectoryW(ApiPath(path).c_str(), nullptr))
        << path << ": " << platform::win32::LastError().message();
}

// For a path that does not exist this is INVALID_FILE_ATTRIBUTES, which a test can use to check
// that something is gone.
DWORD Attributes(const std::string& path) {
    return GetFileAttributesW(ApiPath(path).c_str());
}

void SetAttributes(const std::string& path, DWORD attributes) {
    ASSERT_TRUE(SetFileAttributesW(ApiPath(path).c_str(), attributes)) << path;
}

namespace {

// The Unix name of a Windows path under Wine; empty elsewhere.
std::string UnixName(const std::string& path) {
    using Convert = char*(__cdecl*)(const wchar_t*);
    // Through void*: the address comes as a FARPROC, which casts to no other function type cleanly.
    const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    char* name = convert ? convert(platform::win32::Wide(path).c_str()) : nullptr;
    if (!name)
        return {};
    std::string out = name;
    // The name was allocated on the process heap for the caller to free, so it is copied first.
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

bool IsLink(const std::string& path) {
    const DWORD a = GetFileAttributesW(ApiPath(path).c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set and would pass the reparse point test, so a missing
    // path has to be ruled out first.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

// Tries the Windows call first and accepts it only if a reparse point is really there. Otherwise
// it falls back to ln through Wine. On Windows itself both Unix names are empty, so the result
// there is false, and the caller has to deal with links that cannot be made.
bool MakeLink(const std::string& link, const std::string& target, bool folder) {
    const DWORD flags =
        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (CreateSymbolicLinkW(platform::win32::Wide(link).c_str(), platform::win32::Wide(target).c_str(),
                            flags) &&
        IsLink(link))
        return true;
    const std::string unixTarget = UnixName(target);
    const std::string unixLink = UnixName(link);
    if (unixTarget.empty() || unixLink.empty())
        return false;
    // Wine starts a Unix program like a Windows one.
    std::wstring command = platform::win32::Wide("/bin/ln -s \"" + unixTarget + "\" \"" + unixLink + "\"");
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &info))
        return false;
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    // Wine's wait for a Unix program can end before the program does: the link is waited for.
    for (int tries = 0; tries < 500; ++tries) {
        // Looks up to 500 times at 10 ms intervals, about five seconds, and then gives up with
        // false.
        if (GetFileAttributesW(ApiPath(link).c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        Sleep(10);
    }
    return false;
}

// A xorshift generator with a fixed start that is not zero, as zero would stay zero forever. The
// bytes are the same at every run, so expected content can be made again instead of being kept,
// and a shorter pattern is the beginning of a longer one.
std::string Pattern(std::size_t size) {
    std::string out(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return out;
}

} // namespace trelvani::test
