#include "platform/MountTable.h"

#include "platform/posix/MountInfo.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace trelvani::platform {

namespace {

std::string Unescape(std::string_view field) {
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

std::vector<std::string_view> SplitBlanks(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

class ProcMountTable : public MountTable {
public:
    std::vector<MountEntry> Entries() const override {
        std::ifstream in("/proc/self/mountinfo");
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return ParseMountInfo(text);
    }
};

std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool IsBelowOrAt(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/")
        return !path.empty() && path[0] == '/';
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

} // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        const auto fields = SplitBlanks(line);
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (fields.size() < 7 || dash + 1 >= fields.size())
            continue;
        entries.push_back({WithoutTrailingSeparators(Unescape(fields[4])), Unescape(fields[dash + 1])});
    }
    return entries;
}

std::shared_ptr<const MountTable> SystemMountTable() {
    return std::make_shared<ProcMountTable>();
}

std::string FileSystemTypeOf(const std::string& path, const MountTable& table) {
    if (path.empty() || path[0] != '/')
        return {};
    // The deepest part of the path that exists, with its links resolved, as the mount table names it.
    std::string existing = WithoutTrailingSeparators(path);
    std::string resolved;
    for (;;) {
        if (char* real = realpath(existing.c_str(), nullptr)) {
            resolved = real;
            std::free(real);
            break;
        }
        const std::size_t slash = existing.find_last_of('/');
        if (slash == std::string::npos || existing == "/")
            return {};
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
    std::string type;
    std::size_t best = 0;
    bool found = false;
    // A later mount over the same point hides the earlier one, so the last match of equal depth wins.
    for (const MountEntry& entry : table.Entries()) {
        if (IsBelowOrAt(resolved, entry.mountPoint) && (!found || entry.mountPoint.size() >= best)) {
            best = entry.mountPoint.size();
            type = entry.fileSystemType;
            found = true;
        }
    }
    return type;
}

std::int64_t TimeGranularityOf(const std::string& fileSystemType) {
    constexpr std::int64_t second = 1'000'000'000;
    if (fileSystemType == "vfat" || fileSystemType == "msdos" || fileSystemType == "fat" ||
        fileSystemType == "umsdos")
        return 2 * second;
    if (fileSystemType == "exfat")
        return 10'000'000;
    // GVfs shares and the old read-only and Apple formats keep whole seconds.
    if (fileSystemType.rfind("fuse.gvfs", 0) == 0 || fileSystemType == "iso9660" || fileSystemType == "hfs" ||
        fileSystemType == "hfsplus")
        return second;
    // Everything else counts as exact: a coarser file system taken for exact costs a needless copy,
    // the other way round a changed file could be missed.
    return 1;
}

} // namespace trelvani::platform
