#include "platform/KnownFolders.h"

#include "platform/Paths.h"
#include "platform/WholeFile.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvani::platform {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string HomeFolder() {
    std::string home = Environment("HOME");
    if (home.empty())
        if (const passwd* pw = getpwuid(getuid()))
            home = pw->pw_dir ? pw->pw_dir : "";
    return home;
}

// Paths are formed as home + "/name": a home given as "/" or "/home/u/" must not yield "//", which
// would read as a network name.
std::string WithoutTrailingSeparators(std::string path) {
    while (EndsWithSeparator(path))
        path.pop_back();
    return path;
}

// A folder (XDG_DOCUMENTS_DIR, ...) from the user-dirs file: a quoted path, "$HOME/..." or absolute.
std::string FromUserDirs(const std::string& configHome, const std::string& home, const std::string& name) {
    // A few lines at most: anything else under that name (a pipe, a device, a huge file) is not read.
    std::string content;
    std::error_code ec;
    if (ReadWholeFile(configHome + "user-dirs.dirs", content, ec, 64 * 1024) != ReadResult::Read)
        return {};
    std::istringstream in(content);
    for (std::string line; std::getline(in, line);) {
        const std::string key = name + "=\"";
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return {};
}

std::string ConfigHome() {
    std::string dir = Environment("XDG_CONFIG_HOME");
    if (dir.empty() || dir[0] != '/') {
        const std::string home = HomeFolder();
        if (home.empty())
            return {};
        dir = WithoutTrailingSeparators(home) + "/.config";
    }
    return WithTrailingSeparator(dir);
}

} // namespace

std::string SpecialFolder(SpecialFolderId id) {
    switch (id) {
    case SpecialFolderId::ApplicationData:
        return ConfigHome();
    case SpecialFolderId::Documents: {
        if (HomeFolder().empty())
            return {};
        const std::string home = WithoutTrailingSeparators(HomeFolder());
        std::error_code ec;
        std::string docs = FromUserDirs(ConfigHome(), home, "XDG_DOCUMENTS_DIR");
        if (docs.empty() && std::filesystem::is_directory(home + "/Documents", ec))
            docs = home + "/Documents";
        if (docs.empty())
            docs = home;
        return WithTrailingSeparator(docs);
    }
    case SpecialFolderId::Downloads: {
        if (HomeFolder().empty())
            return {};
        const std::string home = WithoutTrailingSeparators(HomeFolder());
        const std::string downloads = FromUserDirs(ConfigHome(), home, "XDG_DOWNLOAD_DIR");
        return WithTrailingSeparator(downloads.empty() ? home : downloads);
    }
    }
    return {};
}

bool CreatePrivateFolder(const std::string& path) {
    // Each level is made with the final mode: a chmod afterwards would leave a moment open, and
    // would be wrong for a folder that was there.
    for (std::size_t end = path.find('/', 1); end != std::string::npos; end = path.find('/', end + 1))
        mkdir(path.substr(0, end).c_str(), 0700);
    mkdir(path.c_str(), 0700);
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace trelvani::platform
