#include "platform/Medium.h"

#include "platform/CallClock.h"
#include "platform/win32/FileTimes.h"
#include "platform/win32/Win32.h"

#include <random>

namespace trelvani::platform {

namespace {

std::int64_t Nanoseconds(const FileTime& t) {
    return t.seconds * 1'000'000'000 + t.nanoseconds;
}

std::string OtherCase(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

bool Exists(const std::string& path) {
    return GetFileAttributesW(win32::ApiPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// What the volume says of itself, for a folder that cannot take the probe: the steps of the file
// systems Windows brings, and the volume's own word on letter case for any other.
MediumTraits VolumeTraits(const std::string& folder) {
    MediumTraits traits;
    std::wstring volume(MAX_PATH + 1, L'\0');
    if (!GetVolumePathNameW(win32::ApiPath(folder).c_str(), volume.data(), static_cast<DWORD>(volume.size())))
        return traits;
    wchar_t system[MAX_PATH + 1] = {};
    DWORD flags = 0;
    if (!GetVolumeInformationW(volume.c_str(), nullptr, 0, nullptr, nullptr, &flags, system, MAX_PATH + 1))
        return traits;
    const std::wstring_view name = system;
    if (name == L"FAT" || name == L"FAT32" || name == L"vfat") {
        traits.timeStepNs = 2'000'000'000;
        traits.foldsCase = true;
    } else if (name == L"exFAT") {
        traits.timeStepNs = 10'000'000;
        traits.foldsCase = true;
    } else if (name == L"NTFS" || name == L"ReFS") {
        // They keep case-sensitive names, but the calls of this program look names up ignoring case.
        traits.timeStepNs = 100;
        traits.foldsCase = true;
    } else {
        traits.foldsCase = (flags & FILE_CASE_SENSITIVE_SEARCH) == 0;
    }
    return traits;
}

} // namespace

MediumTraits ProbeMedium(const std::string& folderPath, CallGate* gate) {
    MediumTraits traits;
    if (folderPath.empty())
        return traits;
    const win32::Handle folder(CreateFileW(win32::ApiPath(folderPath).c_str(),
                                           FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION before{};
    if (!folder || !GetFileInformationByHandle(folder.get(), &before) ||
        !(before.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return traits;
    const GateScope scope(gate);
    if (!scope)
        return traits;
    traits = VolumeTraits(folderPath);

    // Neither the probe's name nor its other case may be there before, so that finding the other case
    // afterwards can only mean that the medium folds.
    std::string base = folderPath;
    if (base.back() != '\\' && base.back() != '/')
        base += '\\';
    std::mt19937 random{std::random_device{}()};
    CallClock clock;
    std::string name;
    win32::Handle probe;
    for (int attempt = 0; attempt < 10 && !probe; ++attempt) {
        name = "trv" + std::to_string(10'000 + random() % 90'000) + ".tmp";
        if (clock([&] { return Exists(base + OtherCase(name)); }))
            continue;
        probe = win32::Handle(clock([&] {
            return CreateFileW(win32::ApiPath(base + name).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        }));
        if (!probe && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (!probe)
        return traits;

    // An odd second with a fraction: FAT's two-second steps and whole seconds both show.
    const FileTime set = {1'600'000'001, 123'456'789};
    const FILETIME written = win32::ToWindowsTime(set);
    WIN32_FILE_ATTRIBUTE_DATA back{};
    if (clock([&] { return SetFileTime(probe.get(), nullptr, nullptr, &written); })) {
        probe.reset(); // the medium keeps what it keeps once the file is closed
        if (clock([&] {
                return GetFileAttributesExW(win32::ApiPath(base + name).c_str(), GetFileExInfoStandard,
                                            &back);
            })) {
            traits.timeStepNs =
                TimeStepOf(Nanoseconds(set), Nanoseconds(win32::ToFileTime(back.ftLastWriteTime)));
            traits.foldsCase = clock([&] { return Exists(base + OtherCase(name)); });
            traits.measured = true;
        }
    }
    probe.reset();
    clock([&] { return DeleteFileW(win32::ApiPath(base + name).c_str()); });
    traits.callNs = clock.middle();
    // The folder looks as it did: a test run leaves no trace, not even a newer folder time.
    SetFileTime(folder.get(), nullptr, &before.ftLastAccessTime, &before.ftLastWriteTime);
    return traits;
}

} // namespace trelvani::platform
