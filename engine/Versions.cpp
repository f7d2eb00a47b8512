#include "engine/Versions.h"

#include "platform/DirectorySearch.h"
#include "platform/Paths.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace trelvani::engine {

namespace {

std::int64_t CivilSeconds(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    const std::chrono::sys_days days{std::chrono::year{year} / std::chrono::month{month} /
                                     std::chrono::day{day}};
    return std::int64_t(days.time_since_epoch().count()) * 86400 + hour * 3600 + minute * 60 + second;
}

std::string Below(const std::string& folder, const std::string& name) {
    return platform::EndsWithSeparator(folder) ? folder + name : folder + platform::PathSeparator + name;
}

} // namespace

std::string VersionStamp(const std::tm& local) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::int64_t LocalSeconds(const std::tm& local) {
    return CivilSeconds(local.tm_year + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday),
                        local.tm_hour, local.tm_min, local.tm_sec);
}

std::optional<std::int64_t> StampSeconds(std::string_view name) {
    // Exactly "YYYY-MM-DD HH.MM.SS".
    static constexpr std::string_view form = "0000-00-00 00.00.00";
    if (name.size() != form.size())
        return std::nullopt;
    for (std::size_t i = 0; i < form.size(); ++i)
        if ((form[i] == '0') != (name[i] >= '0' && name[i] <= '9') || (form[i] != '0' && name[i] != form[i]))
            return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t digits) {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i)
            value = value * 10 + (name[i] - '0');
        return value;
    };
    const int month = number(5, 2), day = number(8, 2), hour = number(11, 2), minute = number(14, 2),
              second = number(17, 2);
    const std::chrono::year_month_day date{std::chrono::year{number(0, 4)},
                                           std::chrono::month{unsigned(month)},
                                           std::chrono::day{unsigned(day)}};
    if (!date.ok() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    return CivilSeconds(number(0, 4), unsigned(month), unsigned(day), hour, minute, second);
}

std::vector<VersionRun> VersionRuns(const std::string& versionsFolder, const std::string& root) {
    std::vector<VersionRun> runs;
    platform::DirectorySearch search(versionsFolder, root);
    platform::DirEntry entry;
    while (search.next(entry))
        if (entry.kind == platform::EntryKind::Folder)
            if (const auto seconds = StampSeconds(entry.name))
                runs.push_back({entry.name, *seconds});
    std::sort(runs.begin(), runs.end(),
              [](const VersionRun& a, const VersionRun& b) { return a.localSeconds < b.localSeconds; });
    return runs;
}

std::vector<VersionRun> ExpiredRuns(const std::vector<VersionRun>& runs, std::int64_t nowLocalSeconds,
                                    int days) {
    std::vector<VersionRun> expired;
    for (const VersionRun& run : runs)
        if (nowLocalSeconds - run.localSeconds > std::int64_t(days) * 86400)
            expired.push_back(run);
    return expired;
}

std::uint64_t VersionBytes(const std::string& versionsFolder, const std::string& root) {
    std::uint64_t bytes = 0;
    std::vector<std::string> folders{versionsFolder};
    while (!folders.empty()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        platform::DirectorySearch search(folder, root);
        platform::DirEntry entry;
        while (search.next(entry)) {
            if (entry.name == "." || entry.name == "..")
                continue;
            if (entry.kind == platform::EntryKind::Folder)
                folders.push_back(Below(folder, entry.name));
            else if (entry.kind == platform::EntryKind::File)
                bytes += std::uint64_t(std::max<std::int64_t>(entry.size, 0));
        }
    }
    return bytes;
}

} // namespace trelvani::engine
