#include "platform/UserPlace.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvani::platform {

namespace {

// What the system's packages install into: a file put there outlives the package's removal, so it
// is the system's even for root, who may write it.
constexpr std::string_view SystemTrees[] = {
    "/usr", "/opt",  "/etc", "/boot",  "/snap",  "/var/lib", "/var/opt",
    "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
};

bool AtOrBelow(std::string_view path, std::string_view tree) {
    return path.starts_with(tree) && (path.size() == tree.size() || path[tree.size()] == '/');
}

bool IsSystemFolder(std::string_view folder) {
    if (folder == "/")
        return true;
    for (const std::string_view tree : SystemTrees)
        if (AtOrBelow(folder, tree))
            return true;
    return false;
}

std::optional<std::string> Resolved(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    return std::string(resolved.get());
}

bool OwnedByUser(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_uid == geteuid();
}

} // namespace

bool IsUsersOwnPlace(const std::string& filePath) {
    const auto slash = filePath.rfind('/');
    if (slash == std::string::npos || slash + 1 == filePath.size())
        return false;
    struct stat st {};
    const bool exists = stat(filePath.c_str(), &st) == 0;
    if (!exists && (errno != ENOENT || lstat(filePath.c_str(), &st) == 0))
        return false; // unreachable, or a link that leads nowhere
    // Links resolved, so that a link into /usr counts as /usr and a link to a file as that file.
    std::optional<std::string> file;
    if (exists) {
        file = Resolved(filePath);
    } else if (const auto folder = Resolved(slash == 0 ? "/" : filePath.substr(0, slash))) {
        file = (*folder == "/" ? "" : *folder) + filePath.substr(slash);
    }
    if (!file)
        return false;
    const std::string folder = file->substr(0, std::max<std::size_t>(file->rfind('/'), 1));
    return !IsSystemFolder(folder) && OwnedByUser(folder) && (!exists || OwnedByUser(*file));
}

} // namespace trelvani::platform
