/*
 * Decides from a path's spelling which drive it lies on, then asks the mount table or the file
 * system whether that drive is there. The path is cut into segments, and the leading ones pick the
 * rule. The removable drive folders are tested first, then the network drives folder, and an
 * absolute path that matches neither counts as available.
 */
#include "engine/DriveAvailable.h"

#include "platform/FileStatus.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace trelvani::engine {

namespace {

// Empty segments are dropped, so doubled or trailing separators do not shift the positions tested
// later. The views point into path and must not outlive it.
std::vector<std::string_view> Segments(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        const std::size_t end = std::min(path.find(platform::PathSeparator, i), path.size());
        if (end > i)
            parts.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    return parts;
}

std::string Join(const std::vector<std::string_view>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        (out += platform::PathSeparator) += parts[i];
    return out;
}

bool MountedAt(const std::string& folder, const platform::MountTable& mounts) {
    for (const auto& entry : mounts.Entries())
        if (entry.mountPoint == folder)
            return true;
    return false;
}

} // namespace

bool DriveAvailable(const std::string& path, const platform::MountTable& mounts,
                    const std::string& networkDrivesFolder) {
    if (path.empty() || path[0] != platform::PathSeparator || platform::IsNetworkName(path))
        return false;

    const auto parts = Segments(path);
    // "/media/user/STICK/docs" gives four segments, and the first three are joined to
    // "/media/user/STICK" for an exact comparison; "/media/user" has only two and falls through to
    // the later rules.
    if (parts.size() >= 3 && parts[0] == "media")
        return MountedAt(Join(parts, 3), mounts);
    if (parts.size() >= 4 && parts[0] == "run" && parts[1] == "media")
        return MountedAt(Join(parts, 4), mounts);
    if (parts.size() >= 2 && parts[0] == "mnt")
        return MountedAt(Join(parts, 2), mounts);

    if (!networkDrivesFolder.empty()) {
        const std::string folder = platform::WithTrailingSeparator(networkDrivesFolder);
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0) {
            const auto drive = Segments(std::string_view(path).substr(folder.size()));
            if (!drive.empty()) {
                const auto status = platform::StatusOf(folder + std::string(drive[0]));
                return status && status->isDirectory;
            }
        }
    }
    return true;
}

std::string DefaultNetworkDrivesFolder() {
    const char* home = std::getenv("HOME");
    // The empty result makes DriveAvailable skip its network drive rule.
    if (!home || home[0] != platform::PathSeparator)
        return {};
    return platform::WithTrailingSeparator(home) + "Laufwerke" + platform::PathSeparator;
}

} // namespace trelvani::engine
