#include "platform/posix/MountTable.h"

#include "platform/FileStatus.h"
#include "platform/Paths.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace trelvani::platform {

namespace {

enum class DriveKind { None, Root, Removable, Network };

struct Drive {
    DriveKind kind = DriveKind::None;
    std::size_t length = 0; // the drive's folder: path.substr(0, length), without the separator after it
};

// The first segments of path, as far as the drive layout looks: where each ends.
struct Segments {
    std::array<std::string_view, 4> name;
    std::array<std::size_t, 4> end{};
    std::size_t count = 0;
};

Segments FirstSegments(std::string_view path) {
    Segments s;
    std::size_t i = 0;
    while (i < path.size() && s.count < s.name.size()) {
        std::size_t stop = path.find(PathSeparator, i);
        if (stop == std::string_view::npos)
            stop = path.size();
        if (stop > i) {
            s.name[s.count] = path.substr(i, stop - i);
            s.end[s.count] = stop;
            ++s.count;
        }
        i = stop + 1;
    }
    return s;
}

Drive DriveOf(const std::string& path, const std::string& networkDrivesFolder) {
    if (path.empty() || path[0] != PathSeparator || IsNetworkName(path))
        return {};
    const Segments s = FirstSegments(path);
    if (s.count >= 3 && s.name[0] == "media")
        return {DriveKind::Removable, s.end[2]};
    if (s.count >= 4 && s.name[0] == "run" && s.name[1] == "media")
        return {DriveKind::Removable, s.end[3]};
    if (s.count >= 2 && s.name[0] == "mnt")
        return {DriveKind::Removable, s.end[1]};
    if (!networkDrivesFolder.empty()) {
        // The folder as a prefix that ends with a separator, without building a new string per call.
        std::string_view folder = networkDrivesFolder;
        const bool separated = EndsWithSeparator(folder);
        if (separated)
            folder.remove_suffix(1);
        if (path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == PathSeparator) {
            const std::size_t start = folder.size() + 1;
            const Segments letter = FirstSegments(std::string_view(path).substr(start));
            if (letter.count > 0)
                return {DriveKind::Network, start + letter.end[0]};
        }
    }
    return {DriveKind::Root, 0};
}

bool MountedAt(std::string_view folder, const MountTable& mounts) {
    for (const auto& entry : mounts.Entries())
        if (entry.mountPoint == folder)
            return true;
    return false;
}

// A path as the mount table names folders: no doubled separators, none at the end.
std::string Plain(std::string_view path) {
    std::string plain;
    for (const char c : path)
        if (c != PathSeparator || plain.empty() || plain.back() != PathSeparator)
            plain += c;
    if (plain.size() > 1 && plain.back() == PathSeparator)
        plain.pop_back();
    return plain;
}

// The configured mount point that path lies at or below, the longest of them; empty for none.
std::string ConfiguredFolderOf(const std::string& path, const MountTable& mounts) {
    const std::string plain = Plain(path);
    std::string found;
    for (const auto& configured : mounts.ConfiguredMountPoints()) {
        std::string point = Plain(configured);
        if (point.size() < 2 || point[0] != PathSeparator || point.size() <= found.size() ||
            plain.compare(0, point.size(), point) != 0)
            continue;
        if (plain.size() == point.size() || plain[point.size()] == PathSeparator)
            found = std::move(point);
    }
    return found;
}

} // namespace

bool DriveAvailable(const std::string& path, const MountTable& mounts,
                    const std::string& networkDrivesFolder) {
    const Drive drive = DriveOf(path, networkDrivesFolder);
    switch (drive.kind) {
    case DriveKind::None:
        return false;
    case DriveKind::Root: {
        // A folder the system's setup mounts a disk at is a drive of its own: while the disk is not
        // there, a copy into the bare folder would fill the root drive and look like a success.
        const std::string folder = ConfiguredFolderOf(path, mounts);
        return folder.empty() || MountedAt(folder, mounts);
    }
    case DriveKind::Removable:
        return MountedAt(Plain(std::string_view(path).substr(0, drive.length)), mounts);
    case DriveKind::Network: {
        const auto status = StatusOf(path.substr(0, drive.length));
        return status && status->isDirectory;
    }
    }
    return false;
}

std::size_t DrivePartLength(const std::string& path, const std::string& networkDrivesFolder) {
    const Drive drive = DriveOf(path, networkDrivesFolder);
    if (drive.kind == DriveKind::None)
        return 0;
    // The separator after the drive's folder belongs to the drive part, as the backslash of "D:\" does.
    return drive.length < path.size() ? drive.length + 1 : drive.length;
}

std::string DefaultNetworkDrivesFolder() {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != PathSeparator)
        return {};
    return WithTrailingSeparator(home) + "Laufwerke" + PathSeparator;
}

namespace {

class MountDrives final : public DriveModel {
public:
    MountDrives(std::shared_ptr<const MountTable> mounts, std::string networkDrivesFolder)
        : mounts_(std::move(mounts))
        , networkDrivesFolder_(std::move(networkDrivesFolder)) {}
    bool DriveAvailable(const std::string& path) const override {
        return platform::DriveAvailable(path, *mounts_, networkDrivesFolder_);
    }
    std::size_t DrivePartLength(const std::string& path) const override {
        return platform::DrivePartLength(path, networkDrivesFolder_);
    }

private:
    std::shared_ptr<const MountTable> mounts_;
    std::string networkDrivesFolder_;
};

} // namespace

std::shared_ptr<const DriveModel> DrivesOf(std::shared_ptr<const MountTable> mounts,
                                           std::string networkDrivesFolder) {
    return std::make_shared<MountDrives>(std::move(mounts), std::move(networkDrivesFolder));
}

std::shared_ptr<const DriveModel> SystemDrives(const std::string& networkDrivesFolder) {
    return DrivesOf(SystemMountTable(), networkDrivesFolder);
}

} // namespace trelvani::platform
