#pragma once

#include "engine/FolderListing.h"
#include "engine/Wildcard.h"
#include "platform/DirectorySearch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace trelvani::engine {

// Receives the folder that holds a file (ending with the separator) and the file's directory entry.
// Answers true to go on, false to stop the walk.
using ScanCallback = std::function<bool(const std::string& folder, const platform::DirEntry& entry)>;

// Why a folder was not walked, or not walked whole.
enum class ScanIssue {
    Unlisted,          // it could not be listed (error says why): the files in it are unknown
    Ancestor,          // a link to the root or a folder above it: entering it would walk the root again
    AlreadyEntered,    // reached a second time in this walk (through a link)
    VirtualFileSystem, // the kernel's own (proc, sysfs, ...): no files to back up, and some never end
    Excluded,          // the folder the caller asked to leave out (the destination inside the source)
    Versions,          // a folder of kept versions of replaced files: no file of the user's
};

// Receives each folder the walk does not enter, or could not list, with the system's error where
// there is one.
using IssueCallback = std::function<void(ScanIssue issue, const std::string& folder, std::error_code error)>;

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

    // How many threads list folders ahead of the walk (0 or 1: none, the walk lists each folder
    // itself). What the walk yields, and in which order, is the same either way.
    void SetListingThreads(int threads) { listingThreads_ = threads; }

    // Where the folders go that a walk leaves out; without it they are left out in silence.
    void SetIssueCallback(IssueCallback issues) { issues_ = std::move(issues); }
    // Folders no walk enters, wherever they lie in the tree.
    void SetExcludedFolders(std::vector<platform::FileIdentity> folders) { excluded_ = std::move(folders); }
    // Folders of kept versions, left out the same way.
    void SetVersionsFolders(std::vector<platform::FileIdentity> folders) { versions_ = std::move(folders); }

private:
    struct IdentityHash {
        std::size_t operator()(const platform::FileIdentity& id) const {
            return std::hash<std::uint64_t>()(
                (id.file ^ id.fileHigh * 0xC2B2AE3D27D4EB4Full) * 0x9E3779B97F4A7C15ull ^ id.volume);
        }
    };
    using Listing = FolderListing;

    // volume: the folder's own, where its identity is known.
    void ScanFolder(const std::string& folder, std::optional<std::uint64_t> volume);
    // Whether the subfolder at path with identity id may be entered; says why not where it may not.
    // A folder without identity is never taken for one entered already: it is entered (a loop through
    // it is still caught at the next folder that has one).
    bool MayEnter(const std::string& path, const std::optional<platform::FileIdentity>& id,
                  std::optional<std::uint64_t> parentVolume);
    std::error_code DriveReady(const std::string& root) const;
    const Listing& listingOf(const std::string& folder, Listing& local);
    void issue(ScanIssue what, const std::string& folder, std::error_code error = {}) const;

    bool scanStopped_ = false;
    std::string root_;
    Wildcard pattern_{""};
    ScanCallback callback_;
    IssueCallback issues_;
    std::vector<platform::FileIdentity> excluded_;
    std::vector<platform::FileIdentity> versions_;
    bool leftOut(const platform::FileIdentity& id) const;
    // The root and the folders above it, and every folder entered by this walk.
    std::unordered_set<platform::FileIdentity, IdentityHash> ancestors_;
    std::unordered_set<platform::FileIdentity, IdentityHash> entered_;
    // The subfolders of folder that the walk will likely enter, named to the threads listing ahead.
    void AskAhead(const std::string& folder, const Listing& listing, std::optional<std::uint64_t> volume);
    bool keepListings_ = false;
    int listingThreads_ = 0;
    std::unique_ptr<ListingAhead> ahead_;
    std::unordered_map<std::string, Listing> kept_;
};

} // namespace trelvani::engine
