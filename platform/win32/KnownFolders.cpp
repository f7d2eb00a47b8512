#include "platform/KnownFolders.h"

#include "platform/Paths.h"
#include "platform/win32/Win32.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace trelvani::platform {

namespace {

std::string KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path)
        folder = win32::Utf8(path);
    // Freed on failure too: the call may hand back a buffer either way.
    CoTaskMemFree(path);
    return folder.empty() ? folder : WithTrailingSeparator(folder);
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(win32::ApiPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Where the first folder below the root begins: after "C:\", or after "\\server\share\".
std::size_t FirstFolderStart(const std::string& path) {
    if (IsNetworkName(path)) {
        const auto server = path.find(PathSeparator, 2);
        const auto share = server == std::string::npos ? server : path.find(PathSeparator, server + 1);
        return share == std::string::npos ? path.size() : share + 1;
    }
    return path.size() >= 3 && path[1] == ':' && path[2] == PathSeparator ? 3 : 0;
}

} // namespace

std::string SpecialFolder(SpecialFolderId id) {
    switch (id) {
    case SpecialFolderId::ApplicationData:
        return KnownFolder(FOLDERID_RoamingAppData);
    case SpecialFolderId::Documents:
        return KnownFolder(FOLDERID_Documents);
    case SpecialFolderId::Downloads:
        return KnownFolder(FOLDERID_Downloads);
    }
    return {};
}

bool CreatePrivateFolder(const std::string& path) {
    // The new folders inherit the permissions of the folder above; below the user's profile, where
    // the program keeps its state, those are the user's alone already.
    std::string native = path;
    for (auto& c : native)
        if (c == '/')
            c = PathSeparator;
    for (std::size_t end = native.find(PathSeparator, FirstFolderStart(native)); end != std::string::npos;
         end = native.find(PathSeparator, end + 1))
        CreateDirectoryW(win32::ApiPath(native.substr(0, end)).c_str(), nullptr);
    CreateDirectoryW(win32::ApiPath(native).c_str(), nullptr);
    return IsFolder(native);
}

} // namespace trelvani::platform
