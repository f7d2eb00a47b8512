#include "platform/posix/MountRecord.h"

#include "platform/FileCopy.h"
#include "platform/Paths.h"
#include "platform/WholeFile.h"

#include <algorithm>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trelvani::platform::posix {

namespace {

constexpr std::size_t RecordLimit = 64 * 1024;

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Inside(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == PathSeparator);
}

// The recorded roots whose mount is still there: a mount that went away without us (the server
// gone, another program unmounted it) is forgotten, so that a later mount of the same share by
// someone else is not taken for ours.
std::vector<std::string> Read(const std::string& file) {
    std::string content;
    std::error_code ec;
    std::vector<std::string> roots;
    if (ReadWholeFile(file, content, ec, RecordLimit) != ReadResult::Read)
        return roots;
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && IsFolder(line))
            roots.push_back(line);
    return roots;
}

// Whole or not at all, and a link planted under the record's name is replaced, never written through.
bool Write(const std::string& file, const std::vector<std::string>& roots, std::string* why) {
    std::error_code ec;
    const bool written = WriteFileReplacing(
        file,
        [&roots](const ContentWriter& write) {
            for (const auto& root : roots)
                if (!write(root) || !write("\n"))
                    return false;
            return true;
        },
        ec);
    if (!written && why)
        *why = file + ": " + ec.message();
    return written;
}

} // namespace

MountRecord::MountRecord(std::string drivesFolder)
    : drivesFolder_(WithTrailingSeparator(drivesFolder))
    , file_(drivesFolder_ + ".own-mounts") {}

bool MountRecord::Contains(const std::string& root) const {
    const auto roots = Read(file_);
    return std::find(roots.begin(), roots.end(), root) != roots.end();
}

bool MountRecord::Add(const std::string& root, std::string* why) {
    auto roots = Read(file_);
    if (std::find(roots.begin(), roots.end(), root) != roots.end())
        return true;
    roots.push_back(root);
    return Write(file_, roots, why);
}

bool MountRecord::Remove(const std::string& root, std::string* why) {
    auto roots = Read(file_);
    roots.erase(std::remove(roots.begin(), roots.end(), root), roots.end());
    return Write(file_, roots, why);
}

bool MountRecord::LetterLeadsInto(const std::string& root, char except) const {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (letter == except)
            continue;
        const std::string entry = drivesFolder_ + letter;
        char target[4096];
        const ssize_t n = readlink(entry.c_str(), target, sizeof target);
        if (n > 0 && std::size_t(n) < sizeof target && Inside(std::string(target, std::size_t(n)), root))
            return true;
    }
    return false;
}

} // namespace trelvani::platform::posix
