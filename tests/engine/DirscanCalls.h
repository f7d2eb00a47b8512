#pragma once

// What the walker's tests share: the callback's calls and the issues of a walk, with paths below
// the root written with "/" on every system.

#include "engine/Dirscan.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace trelvani::test {

using engine::Dirscan;
using engine::ScanIssue;
using platform::DirEntry;

inline std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), platform::PathSeparator, '/');
    return path;
}

struct Call {
    std::string folder;
    std::string name;
    friend bool operator==(const Call&, const Call&) = default;
};

// Every callback call in order; folder arguments must always end with the separator.
inline std::vector<Call> Walk(Dirscan& scan, const std::string& root, const std::string& pattern) {
    std::vector<Call> calls;
    scan.ScanFiles(root, pattern, [&](const std::string& folder, const DirEntry& entry) {
        EXPECT_TRUE(!folder.empty() && folder.back() == platform::PathSeparator) << folder;
        EXPECT_FALSE(entry.isDirectory()) << folder << entry.name;
        calls.push_back({folder, entry.name});
        return true;
    });
    return calls;
}

inline std::vector<Call> Walk(const std::string& root, const std::string& pattern) {
    Dirscan scan;
    return Walk(scan, root, pattern);
}

// The calls as paths below root, sorted: for checks that do not depend on the listing order.
inline std::vector<std::string> Relative(const std::vector<Call>& calls, const std::string& root) {
    std::vector<std::string> out;
    for (const Call& c : calls) {
        EXPECT_EQ(c.folder.rfind(root, 0), 0u) << c.folder;
        out.push_back(Slashed(c.folder.substr(root.size()) + c.name));
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

inline std::string Parent(const std::string& folder) {
    return folder.substr(0, folder.rfind(platform::PathSeparator, folder.size() - 2) + 1);
}

// What a walk leaves out, as "ISSUE path-below-root" lines, sorted.
struct IssueLog {
    std::string root;
    std::vector<std::string> lines;
    void attach(Dirscan& scan) {
        scan.SetIssueCallback([this](ScanIssue issue, const std::string& folder, std::error_code error) {
            static const std::map<ScanIssue, std::string> names = {{ScanIssue::Unlisted, "unlisted"},
                                                                   {ScanIssue::Ancestor, "ancestor"},
                                                                   {ScanIssue::AlreadyEntered, "entered"},
                                                                   {ScanIssue::VirtualFileSystem, "virtual"},
                                                                   {ScanIssue::Excluded, "excluded"}};
            EXPECT_TRUE(!folder.empty() && folder.back() == platform::PathSeparator) << folder;
            std::string line = names.at(issue);
            line += ' ';
            line += Slashed(folder.rfind(root, 0) == 0 ? folder.substr(root.size()) : folder);
            if (error) {
                line += ' ';
                line += std::to_string(error.value());
            }
            lines.push_back(line);
            std::sort(lines.begin(), lines.end());
        });
    }
};

} // namespace trelvani::test
