/*
 * Reads which file systems are mounted and which mount points the setup names, from mountinfo,
 * fstab and systemd mount units. The system's table passes the fixed paths to the readers, which
 * hand the text to parsers that work on text alone. The parsers share the line walker; the two
 * tables also share the field splitter and the undoing of octal escapes. Lines that do not fit are
 * passed over, so one bad line does not cost the others.
 */
#include "platform/posix/MountTable.h"

#include "platform/WholeFile.h"
#include "platform/posix/MountInfo.h"

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace trelvani::platform {

namespace {

// Turns a backslash with three octal digits into one byte: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a
// blank. A backslash without three such digits after it is kept as it stands.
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

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool IsSpace(char c) {
    return c == ' ';
}

// mountinfo separates its fields with single spaces, fstab with any run of blanks and tabs. The kernel
// escapes only blank, tab, line feed and backslash in a name: a carriage return is part of a field there.
template <typename Separator>
std::vector<std::string_view> SplitFields(std::string_view line, Separator separator) {
    // Runs of separators count as one, so no field is ever empty and callers may use front() on
    // one. The views point into line and are valid only as long as its text.
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && separator(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !separator(line[i]))
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A last line without a line feed is handed over too, and blank lines arrive as empty views.
template <typename Each> void ForEachLine(std::string_view text, Each each) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        each(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
}

// These files are a few lines long; anything near the limits is no setup file.
constexpr std::size_t FstabLimit = 1 << 20;
constexpr std::size_t UnitFileLimit = 64 << 10;
constexpr std::size_t UnitFilesLimit = 4096;

class SystemTables : public MountTable {
public:
    std::vector<MountEntry> Entries() const override {
        std::ifstream in("/proc/self/mountinfo");
        // Files under /proc report a size of zero, so this one is read until its end instead of by
        // size.
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return ParseMountInfo(text);
    }
    std::vector<std::string> ConfiguredMountPoints() const override {
        return ReadConfiguredMountPoints("/etc/fstab", "/etc/systemd/system");
    }
};

std::string WithoutTrailingSeparators(std::string path) {
    // The size check leaves "/" as it is.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    ForEachLine(text, [&](std::string_view line) {
        const auto fields = SplitFields(line, IsSpace);
        // A varying number of optional fields stands before the "-", so it is searched for from
        // index 6. In "36 35 98:0 / /mnt/a rw shared:1 - ext4 /dev/sda1 rw" it is at index 7,
        // which makes the type field 8 and the mount point field 4.
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (fields.size() < 7 || dash + 1 >= fields.size())
            return;
        entries.push_back({WithoutTrailingSeparators(Unescape(fields[4])), Unescape(fields[dash + 1])});
    });
    return entries;
}

std::vector<std::string> ParseFstab(std::string_view text) {
    std::vector<std::string> points;
    ForEachLine(text, [&](std::string_view line) {
        const auto fields = SplitFields(line, IsBlank);
        // The count is tested first, since a blank line has no field 0 to look at.
        if (fields.size() < 2 || fields[0].front() == '#' || (fields.size() > 2 && fields[2] == "swap"))
            return;
        std::string point = Unescape(fields[1]);
        // Drops entries without a folder, such as "none".
        if (point.front() == '/')
            points.push_back(std::move(point));
    });
    return points;
}

std::string ParseMountUnitWhere(std::string_view text) {
    std::string where;
    bool inMount = false;
    ForEachLine(text, [&](std::string_view line) {
        line = Trimmed(line);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            return;
        if (line.front() == '[') {
            // Any other section header ends [Mount], so a Where= in another section is ignored.
            inMount = line == "[Mount]";
            return;
        }
        const std::size_t equals = line.find('=');
        // Each further Where= overwrites the one before, and an empty one clears it.
        if (inMount && equals != std::string_view::npos && Trimmed(line.substr(0, equals)) == "Where")
            where = Trimmed(line.substr(equals + 1));
    });
    return where;
}

std::vector<std::string> ReadConfiguredMountPoints(const std::string& fstab, const std::string& unitFolder) {
    std::string text;
    std::error_code ec;
    std::vector<std::string> points;
    if (ReadWholeFile(fstab, text, ec, FstabLimit) == ReadResult::Read)
        points = ParseFstab(text);

    // The deleter closes the folder on every way out. If it cannot be opened, the points from
    // fstab still count.
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(unitFolder.c_str()), closedir);
    if (!folder)
        return points;
    constexpr std::string_view suffix = ".mount";
    std::size_t units = 0;
    while (const dirent* entry = readdir(folder.get())) {
        const std::string_view name = entry->d_name;
        if (name.size() <= suffix.size() || !name.ends_with(suffix))
            continue;
        // Units are counted before they are read, so unreadable ones use up the limit as well.
        if (++units > UnitFilesLimit)
            break;
        // A masked unit is a link to /dev/null: no plain file, so nothing is read from it.
        if (ReadWholeFile(unitFolder + '/' + entry->d_name, text, ec, UnitFileLimit) != ReadResult::Read)
            continue;
        if (std::string where = ParseMountUnitWhere(text); where.starts_with('/'))
            points.push_back(std::move(where));
    }
    return points;
}

std::shared_ptr<const MountTable> SystemMountTable() {
    return std::make_shared<SystemTables>();
}

} // namespace trelvani::platform
