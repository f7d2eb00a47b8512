#pragma once

#include "engine/Wildcard.h"
#include "platform/DirectorySearch.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace trelvani::engine {

// Receives the folder that holds a file (ending with the separator) and the file's directory entry.
// Answers true to go on, false to stop the walk.
using ScanCallback = std::function<bool(const std::string& folder, const platform::DirEntry& entry)>;

// Walks a folder tree and hands every file whose name matches one pattern to a callback:
// pre-order, the matching files of a folder first, then its subfolders one by one.
class Dirscan {
public:
    void ScanFiles(const std::string& root, const std::string& pattern, ScanCallback callback);

    // Set when the callback answered false during the last walk.
    bool ScanStopped() const { return scanStopped_; }

    // While on, each folder is listed once and later walks reuse its listing: several patterns over
    // one tree then cost one listing. Off drops what was kept.
    void KeepListings(bool keep);

private:
    // A folder's entries, packed: the names share one buffer.
    struct Listing {
        struct Entry {
            std::uint32_t nameStart;
            std::uint32_t nameSize;
            std::uint32_t attributes;
            std::int64_t size;
            platform::FileTime lastWrite;
            platform::FileIdentity identity;
        };
        std::string names;
        std::vector<Entry> entries;
        std::string_view name(const Entry& e) const {
            return std::string_view(names).substr(e.nameStart, e.nameSize);
        }
    };

    void ScanFolder(const std::string& folder);
    bool DriveReady(const std::string& root) const;
    bool OnCurrentPath(const platform::FileIdentity& id) const;
    const Listing& listingOf(const std::string& folder, Listing& local);

    bool scanStopped_ = false;
    std::string root_;
    Wildcard pattern_{""};
    ScanCallback callback_;
    // Folders from the root down to the one being visited, so a link back up is not followed again.
    std::vector<platform::FileIdentity> path_;
    bool keepListings_ = false;
    std::unordered_map<std::string, Listing> kept_;
};

} // namespace trelvani::engine
