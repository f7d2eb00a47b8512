#include "engine/Dirscan.h"

#include "platform/Paths.h"
#include "platform/Volume.h"

#include <algorithm>

namespace trelvani::engine {

namespace {

// What the callback gets of a file's entry. Files carry no identity: only folders are told apart by theirs.
platform::DirEntry ToEntry(std::string_view name, std::uint32_t attributes, platform::EntryKind kind,
                           std::error_code error, std::int64_t size, platform::FileTime lastWrite) {
    platform::DirEntry e;
    e.name.assign(name);
    e.attributes = attributes;
    e.kind = kind;
    e.error = error;
    e.size = size;
    e.lastWrite = lastWrite;
    return e;
}

// The deepest a chain of ".." is followed: far more than any real tree, and it ends a loop.
constexpr int MaxAncestors = 4096;

} // namespace

void Dirscan::ScanFiles(const std::string& root, const std::string& pattern, ScanCallback callback) {
    scanStopped_ = false;
    if (root.empty())
        return;
    root_ = platform::WithTrailingSeparator(root);
    pattern_ = Wildcard(pattern);
    callback_ = std::move(callback);
    ancestors_.clear();
    entered_.clear();
    // The root and every folder above it, as the system resolves them: a link to any of them would
    // walk the root again, or the whole system.
    std::string up = root_;
    for (int i = 0; i < MaxAncestors; ++i) {
        const auto id = platform::IdentityOf(up);
        if (!id || !ancestors_.insert(*id).second)
            break;
        up += "..";
        up += platform::PathSeparator;
    }
    const auto rootId = platform::IdentityOf(root_);
    if (rootId)
        entered_.insert(*rootId);
    // The threads listing ahead go with the walk, whichever way it ends.
    struct Ahead {
        std::unique_ptr<ListingAhead>& ahead;
        ~Ahead() { ahead.reset(); }
    } ahead{ahead_};
    if (listingThreads_ > 1)
        ahead_ = std::make_unique<ListingAhead>(listingThreads_);
    ScanFolder(root_, rootId ? std::optional(rootId->volume) : std::nullopt);
}

void Dirscan::KeepListings(bool keep) {
    keepListings_ = keep;
    if (!keep)
        kept_.clear();
}

void Dirscan::issue(ScanIssue what, const std::string& folder, std::error_code error) const {
    if (issues_)
        issues_(what, folder, error);
}

const Dirscan::Listing& Dirscan::listingOf(const std::string& folder, Listing& local) {
    if (keepListings_) {
        if (auto it = kept_.find(folder); it != kept_.end())
            return it->second;
    }
    // One listing serves both passes of a folder, and no directory stays open while the walk descends.
    std::optional<Listing> early = ahead_ ? ahead_->Take(folder) : std::nullopt;
    Listing listing = early ? std::move(*early) : ListFolder(folder);
    // Named here, in the walk's order, whichever thread listed it.
    if (listing.error)
        issue(ScanIssue::Unlisted, folder, listing.error);
    if (keepListings_)
        return kept_.emplace(folder, std::move(listing)).first->second;
    local = std::move(listing);
    return local;
}

void Dirscan::AskAhead(const std::string& folder, const Listing& listing,
                       std::optional<std::uint64_t> volume) {
    if (!ahead_)
        return;
    // Only folders the walk will enter unless a link leads to them twice: never one above the root, the
    // one left out, another file system (one of the kernel's own may never end), or one without identity.
    std::vector<std::string> next;
    for (const Listing::Entry& e : listing.entries) {
        const std::string_view name = listing.name(e);
        const auto id = listing.identityOf(e);
        if ((e.attributes & platform::Directory) == 0 || name == "." || name == ".." || !id ||
            id->volume != volume || ancestors_.contains(*id) || entered_.contains(*id) || leftOut(*id))
            continue;
        std::string sub = folder;
        sub += name;
        sub += platform::PathSeparator;
        if (!keepListings_ || !kept_.contains(sub))
            next.push_back(std::move(sub));
    }
    ahead_->Ask(std::move(next));
}

bool Dirscan::leftOut(const platform::FileIdentity& id) const {
    return std::find(excluded_.begin(), excluded_.end(), id) != excluded_.end() ||
           std::find(versions_.begin(), versions_.end(), id) != versions_.end();
}

bool Dirscan::MayEnter(const std::string& path, const std::optional<platform::FileIdentity>& identity,
                       std::optional<std::uint64_t> parentVolume) {
    if (!identity) {
        if (platform::IsVirtualFileSystem(path)) {
            issue(ScanIssue::VirtualFileSystem, path);
            return false;
        }
        return true;
    }
    const platform::FileIdentity& id = *identity;
    if (ancestors_.contains(id)) {
        issue(ScanIssue::Ancestor, path);
        return false;
    }
    if (std::find(excluded_.begin(), excluded_.end(), id) != excluded_.end()) {
        issue(ScanIssue::Excluded, path);
        return false;
    }
    if (std::find(versions_.begin(), versions_.end(), id) != versions_.end()) {
        issue(ScanIssue::Versions, path);
        return false;
    }
    if (entered_.contains(id)) {
        issue(ScanIssue::AlreadyEntered, path);
        return false;
    }
    // Only where the walk crosses into another file system can it meet one of the kernel's own.
    if (id.volume != parentVolume && platform::IsVirtualFileSystem(path)) {
        issue(ScanIssue::VirtualFileSystem, path);
        return false;
    }
    entered_.insert(id);
    return true;
}

void Dirscan::ScanFolder(const std::string& folder, std::optional<std::uint64_t> volume) {
    // A listing made ahead that the walk does not take is let go at once.
    struct Untaken {
        const std::unique_ptr<ListingAhead>& ahead;
        const std::string& folder;
        const Listing*& listing;
        ~Untaken() {
            if (ahead && !listing)
                ahead->Drop(folder);
        }
    };
    const Listing* listing = nullptr;
    const Untaken untaken{ahead_, folder, listing};
    if (scanStopped_)
        return;

    Listing local;
    if (const auto notReady = DriveReady(root_)) {
        issue(ScanIssue::Unlisted, folder, notReady);
    } else {
        listing = &listingOf(folder, local);
        AskAhead(folder, *listing, volume);
        // The file pass goes on to its last entry after a stop; only no further folder is entered.
        for (const Listing::Entry& e : listing->entries) {
            const std::string_view name = listing->name(e);
            if ((e.attributes & platform::Directory) == 0 && pattern_.matches(name) &&
                !callback_(folder,
                           ToEntry(name, e.attributes, e.kind, listing->errorOf(e), e.size, e.lastWrite)))
                scanStopped_ = true;
        }
    }

    if (!DriveReady(root_)) {
        if (!listing) {
            listing = &listingOf(folder, local);
            AskAhead(folder, *listing, volume);
        }
        for (const Listing::Entry& e : listing->entries) {
            const std::string_view name = listing->name(e);
            if ((e.attributes & platform::Directory) != 0 && name != "." && name != "..") {
                std::string sub = folder + std::string(name) + platform::PathSeparator;
                const auto id = listing->identityOf(e);
                if (MayEnter(sub, id, volume))
                    ScanFolder(sub, id ? std::optional(id->volume) : std::nullopt);
                else if (ahead_)
                    ahead_->Drop(sub);
            }
            if (scanStopped_)
                return;
        }
    }
}

std::error_code Dirscan::DriveReady(const std::string& root) const {
    // Ready whenever the volume answers: a full or read-only medium is walked like any other.
    if (platform::IsNetworkName(root))
        return std::make_error_code(std::errc::no_such_device_or_address);
    std::error_code why;
    if (platform::FreeBytesAvailable(root, &why).has_value())
        return {};
    return why ? why : std::make_error_code(std::errc::io_error);
}

} // namespace trelvani::engine
