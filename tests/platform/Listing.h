#pragma once

// What the folder listing's tests share.

#include "platform/DirectorySearch.h"

#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace trelvani::test {

namespace fs = std::filesystem;
using namespace platform;

inline std::map<std::string, DirEntry> List(const fs::path& folder) {
    std::map<std::string, DirEntry> entries;
    DirectorySearch search(Utf8(folder));
    EXPECT_TRUE(search.isOpen()) << folder;
    for (DirEntry e; search.next(e);)
        EXPECT_TRUE(entries.emplace(e.name, e).second) << "listed twice: " << e.name;
    return entries;
}

// Whether a search of folder opens, whether it finds anything, and what it leaves in the entry.
inline std::string Opens(const fs::path& folder) {
    DirectorySearch search(Utf8(folder));
    DirEntry entry;
    entry.name = "untouched";
    const bool any = search.next(entry);
    return std::string(search.isOpen() ? "open" : "closed") + (any ? " entries " : " empty ") + entry.name;
}

} // namespace trelvani::test
