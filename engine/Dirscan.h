#pragma once

#include "platform/DirectorySearch.h"

#include <functional>
#include <string>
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

private:
    void ScanFolder(const std::string& folder);
    bool DriveReady(const std::string& root) const;
    bool OnCurrentPath(const platform::FileIdentity& id) const;

    bool scanStopped_ = false;
    std::string root_;
    std::string pattern_;
    ScanCallback callback_;
    // Folders from the root down to the one being visited, so a link back up is not followed again.
    std::vector<platform::FileIdentity> path_;
};

} // namespace trelvani::engine
