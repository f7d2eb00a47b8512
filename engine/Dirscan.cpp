#include "engine/Dirscan.h"

#include "platform/Paths.h"
#include "platform/Volume.h"

#include <algorithm>

namespace trelvani::engine {

namespace {

platform::DirEntry ToEntry(std::string_view name, std::uint32_t attributes, std::int64_t size,
                           platform::FileTime lastWrite, platform::FileIdentity identity) {
    platform::DirEntry e;
    e.name.assign(name);
    e.attributes = attributes;
    e.size = size;
    e.lastWrite = lastWrite;
    e.identity = identity;
    return e;
}

} // namespace

void Dirscan::ScanFiles(const std::string& root, const std::string& pattern, ScanCallback callback) {
    scanStopped_ = false;
    if (root.empty())
        return;
    root_ = platform::WithTrailingSeparator(root);
    pattern_ = Wildcard(pattern);
    callback_ = std::move(callback);
    path_.clear();
    if (auto id = platform::IdentityOf(root_))
        path_.push_back(*id);
    ScanFolder(root_);
}

void Dirscan::KeepListings(bool keep) {
    keepListings_ = keep;
    if (!keep)
        kept_.clear();
}

const Dirscan::Listing& Dirscan::listingOf(const std::string& folder, Listing& local) {
    if (keepListings_) {
        if (auto it = kept_.find(folder); it != kept_.end())
            return it->second;
    }
    // One listing serves both passes of a folder, and no directory stays open while the walk descends.
    Listing listing;
    platform::DirectorySearch search(folder);
    platform::DirEntry entry;
    while (search.next(entry)) {
        listing.entries.push_back({static_cast<std::uint32_t>(listing.names.size()),
                                   static_cast<std::uint32_t>(entry.name.size()), entry.attributes,
                                   entry.size, entry.lastWrite, entry.identity});
        listing.names += entry.name;
    }
    if (keepListings_)
        return kept_.emplace(folder, std::move(listing)).first->second;
    local = std::move(listing);
    return local;
}

void Dirscan::ScanFolder(const std::string& folder) {
    if (scanStopped_)
        return;

    Listing local;
    const Listing* listing = nullptr;
    if (DriveReady(root_)) {
        listing = &listingOf(folder, local);
        // The file pass goes on to its last entry after a stop; only no further folder is entered.
        for (const Listing::Entry& e : listing->entries) {
            const std::string_view name = listing->name(e);
            if ((e.attributes & platform::Directory) == 0 && pattern_.matches(name) &&
                !callback_(folder, ToEntry(name, e.attributes, e.size, e.lastWrite, e.identity)))
                scanStopped_ = true;
        }
    }

    if (DriveReady(root_)) {
        if (!listing)
            listing = &listingOf(folder, local);
        for (const Listing::Entry& e : listing->entries) {
            const std::string_view name = listing->name(e);
            if ((e.attributes & platform::Directory) != 0 && name != "." && name != ".." &&
                !OnCurrentPath(e.identity)) {
                path_.push_back(e.identity);
                ScanFolder(folder + std::string(name) + platform::PathSeparator);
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
