#include "platform/UserPlace.h"

#include "platform/Paths.h"
#include "platform/win32/Win32.h"

#include <aclapi.h>
#include <knownfolders.h>
#include <optional>
#include <shlobj.h>
#include <vector>

namespace trelvani::platform {

namespace {

// A path as the program writes it: no long-path prefix, "\\server\share" for a network name.
std::wstring Plain(std::wstring path) {
    if (path.starts_with(L"\\\\?\\UNC\\"))
        return L"\\\\" + path.substr(8);
    if (path.starts_with(L"\\\\?\\"))
        return path.substr(4);
    return path;
}

// Where a folder or file really is, links and junctions followed; nothing when it cannot be opened
// (also a link that leads nowhere).
std::optional<std::wstring> FinalPath(const std::wstring& apiPath) {
    // No access asked for: only the name is wanted, and that works where reading would be refused.
    const win32::Handle h(CreateFileW(apiPath.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h)
        return std::nullopt;
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return std::nullopt;
        if (n < buffer.size()) {
            buffer.resize(n);
            return Plain(std::move(buffer));
        }
        buffer.resize(n + 1);
    }
}

// Whether the folder lists the name, a link that leads nowhere included (the attributes of such a
// link can read as "not found"). A name with wildcards is none Windows can hold.
bool HasEntry(const std::wstring& apiPath) {
    if (apiPath.find_first_of(L"*?", apiPath.rfind(L'\\') + 1) != std::wstring::npos)
        return true;
    WIN32_FIND_DATAW data{};
    const HANDLE h =
        FindFirstFileExW(apiPath.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FindClose(h);
    return true;
}

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path)
        folder = path;
    CoTaskMemFree(path);
    while (folder.size() > 3 && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

bool AtOrBelow(const std::wstring& path, const std::wstring& tree) {
    if (tree.empty() || path.size() < tree.size())
        return false;
    const int n = static_cast<int>(tree.size());
    if (CompareStringOrdinal(path.data(), n, tree.data(), n, TRUE) != CSTR_EQUAL)
        return false;
    return path.size() == tree.size() || path[tree.size()] == L'\\' || tree.back() == L'\\';
}

// The trees that the system and installed programs own: a file put there belongs to the
// installation, even for an administrator who may write it.
bool IsSystemFolder(const std::wstring& folder) {
    for (REFKNOWNFOLDERID id : {FOLDERID_Windows, FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86,
                                FOLDERID_ProgramFilesX64, FOLDERID_ProgramData}) {
        const std::wstring tree = KnownFolder(id);
        if (AtOrBelow(folder, tree) || AtOrBelow(folder, FinalPath(L"\\\\?\\" + tree).value_or(L"")))
            return true;
    }
    return false;
}

// Whether the calling user's token grants the access on the object, as the system would decide it
// when the file is opened.
bool Grants(const std::wstring& apiPath, DWORD access) {
    const SECURITY_INFORMATION parts =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    GetFileSecurityW(apiPath.c_str(), parts, nullptr, 0, &size);
    if (size == 0)
        return false;
    std::vector<unsigned char> descriptor(size);
    if (!GetFileSecurityW(apiPath.c_str(), parts, descriptor.data(), size, &size))
        return false;
    HANDLE process = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process))
        return false;
    const win32::Handle processToken(process);
    HANDLE impersonation = nullptr;
    if (!DuplicateToken(processToken.get(), SecurityImpersonation, &impersonation))
        return false;
    const win32::Handle token(impersonation);
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    MapGenericMask(&access, &mapping);
    PRIVILEGE_SET privileges{};
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    return AccessCheck(descriptor.data(), token.get(), access, &mapping, &privileges, &privilegesSize,
                       &granted, &status) &&
           status;
}

} // namespace

bool IsUsersOwnPlace(const std::string& filePath) {
    std::wstring path = win32::Wide(filePath);
    for (auto& c : path)
        if (c == L'/')
            c = L'\\';
    const auto separator = path.rfind(L'\\');
    if (separator == std::wstring::npos || separator + 1 == path.size())
        return false;
    const std::wstring apiFile = win32::ApiPath(win32::Utf8(path));
    const DWORD attributes = GetFileAttributesW(apiFile.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists && (GetLastError() != ERROR_FILE_NOT_FOUND || HasEntry(apiFile)))
        return false; // unreachable, or a link that leads nowhere
    if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return false;
    // Links resolved, so that a link into Program Files counts as Program Files and a link to a file
    // as that file; a link that leads nowhere exists as a name but cannot be opened.
    std::optional<std::wstring> file;
    if (exists) {
        file = FinalPath(apiFile);
    } else {
        std::wstring folder = path.substr(0, separator);
        if (folder.size() == 2 && folder[1] == L':')
            folder += L'\\';
        if (const auto real = FinalPath(win32::ApiPath(win32::Utf8(folder))))
            file = (real->back() == L'\\' ? *real : *real + L'\\') + path.substr(separator + 1);
    }
    if (!file)
        return false;
    std::wstring folder = file->substr(0, file->rfind(L'\\'));
    if (folder.size() == 2 && folder[1] == L':')
        folder += L'\\';
    if (IsSystemFolder(folder))
        return false;
    // The file is replaced through a new one beside it: the folder must take new files as well.
    if (!Grants(win32::ApiPath(win32::Utf8(folder)), FILE_ADD_FILE))
        return false;
    return !exists || Grants(win32::ApiPath(win32::Utf8(*file)), FILE_GENERIC_WRITE);
}

} // namespace trelvani::platform
