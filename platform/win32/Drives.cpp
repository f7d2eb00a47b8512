#include "platform/Drives.h"

#include "platform/win32/Win32.h"

namespace trelvani::platform {

namespace {

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Keeps the system from asking the user to insert a medium while a drive is looked at.
class QuietErrors {
public:
    QuietErrors()
        : old_(SetErrorMode(SEM_FAILCRITICALERRORS)) {}
    ~QuietErrors() { SetErrorMode(old_); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    UINT old_;
};

class LetterDrives final : public DriveModel {
public:
    // The drive is named by the path's first two characters ("E" alone stands for "E:").
    bool DriveAvailable(const std::string& path) const override {
        if (path.empty() || !IsLetter(path[0]) || (path.size() > 1 && path[1] != ':'))
            return false;
        const std::wstring root = {static_cast<wchar_t>(path[0]), L':', L'\\'};
        const QuietErrors quiet;
        const UINT type = GetDriveTypeW(root.c_str());
        if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR)
            return false;
        // A removable drive without its medium is there as a letter only.
        if (type == DRIVE_REMOVABLE || type == DRIVE_CDROM)
            return GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0) !=
                   0;
        return true;
    }
    std::size_t DrivePartLength(const std::string& path) const override {
        return path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/')
                   ? 3
                   : 0;
    }
};

} // namespace

std::shared_ptr<const DriveModel> SystemDrives(const std::string&) {
    return std::make_shared<LetterDrives>();
}

std::string DefaultNetworkDrivesFolder() {
    return {};
}

} // namespace trelvani::platform
