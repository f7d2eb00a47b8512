#include "engine/Dirscan.h"

#include "engine/Wildcard.h"
#include "platform/Paths.h"
#include "platform/Volume.h"

#include <algorithm>

namespace trelvani::engine {

void Dirscan::ScanFiles(const std::string& root, const std::string& pattern, ScanCallback callback) {
    scanStopped_ = false;
    if (root.empty())
        return;
    root_ = platform::WithTrailingSeparator(root);
    pattern_ = pattern;
    callback_ = std::move(callback);
    path_.clear();
    if (auto id = platform::IdentityOf(root_))
        path_.push_back(*id);
    ScanFolder(root_);
}

void Dirscan::ScanFolder(const std::string& folder) {
    if (scanStopped_)
        return;

    if (DriveReady(root_)) {
        platform::DirectorySearch search(folder);
        platform::DirEntry entry;
        // The file pass goes on to its last entry after a stop; only no further folder is entered.
        while (search.next(entry)) {
            if (!entry.isDirectory() && MatchesWildcard(pattern_, entry.name) && !callback_(folder, entry))
                scanStopped_ = true;
        }
    }

    if (DriveReady(root_)) {
        platform::DirectorySearch search(folder);
        platform::DirEntry entry;
        while (search.next(entry)) {
            if (entry.isDirectory() && entry.name != "." && entry.name != ".." &&
                !OnCurrentPath(entry.identity)) {
                path_.push_back(entry.identity);
                ScanFolder(folder + entry.name + platform::PathSeparator);
                path_.pop_back();
            }
            if (scanStopped_)
                return;
        }
    }
}

bool Dirscan::DriveReady(const std::string& root) const {
    // Ready whenever the volume answers: a full or read-only medium is walked like any other.
    return !platform::IsNetworkName(root) && platform::FreeBytesAvailable(root).has_value();
}

bool Dirscan::OnCurrentPath(const platform::FileIdentity& id) const {
    return std::find(path_.begin(), path_.end(), id) != path_.end();
}

} // namespace trelvani::engine
