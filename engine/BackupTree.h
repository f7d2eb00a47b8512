#pragma once

#include "engine/BackupListing.h"

#include <array>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace trelvani::engine {

// One entry of a backup with what a restore needs to show of it.
struct TreeItem {
    std::string name;
    bool folder = false;
    std::int64_t size = 0;
    double time = 0; // the backup's last-write time as a local day count
    LocalState local = LocalState::Missing;
    std::error_code error; // an entry that could not be read, a folder that could not be listed
    // A kept version of the file that is the piece's parent: the run folder it lies in ("2027-01-03
    // 17.05.09"); empty for the backup's own entries.
    std::string stamp;
};

// What a listing of the backup adds to the tree: entries of one folder, in order; or, below a file, its
// kept versions, newest first.
struct TreePiece {
    std::int32_t parent = 0;
    std::vector<TreeItem> items;
    // The folder could not be listed (whole).
    std::error_code error;
};

// The tree of a backup as a restore window shows it: folders and files with their sizes, times and
// local states, folders with the sums of what lies below them, and which files are ticked. Below a file
// lie its kept versions; of a file either the backup's copy or one of its versions is ticked, and a
// folder's tick takes the backup's copies. Node 0 is the backup's root; nodes are numbered in the order
// they are added, which a listing that hands out pieces in order knows beforehand.
class BackupTree {
public:
    enum class Check : std::uint8_t { Unchecked, Partly, Checked };

    struct Node {
        std::string name;
        std::int32_t parent = -1;
        std::int32_t row = 0; // among its parent's children
        bool folder = false;
        std::string stamp;                      // versions: the run folder they lie in
        LocalState local = LocalState::Missing; // files and versions
        bool ticked = false;                    // files and versions
        // Folders: ticked whole, so that what is listed below them later is ticked too.
        bool tickedWhole = false;
        std::int64_t size = 0;     // a file's; a folder's: of all files below it
        double time = 0;           // a file's; a folder's: the newest file below it
        std::error_code error;     // an entry that could not be read: nothing to tick
        std::error_code listError; // a folder that could not be listed, or not whole
        std::vector<std::int32_t> children;
        // Folders: the files below by local state, all of them, and those ticked and their bytes.
        std::array<std::int32_t, LocalStates> states{};
        std::int32_t files = 0;
        std::int32_t tickedFiles = 0;
        // Versions ticked below a folder or a file; tickedBytes holds theirs too.
        std::int32_t tickedVersions = 0;
        std::int64_t tickedBytes = 0;
        bool version() const { return !stamp.empty(); }
    };

    BackupTree();

    const Node& node(std::int32_t id) const { return nodes_[static_cast<std::size_t>(id)]; }
    std::int32_t size() const { return static_cast<std::int32_t>(nodes_.size()); }
    std::int32_t files() const { return nodes_[0].files; }

    // Adds a piece's items below its parent; the folders whose sums changed are the parent and those
    // above it. The new nodes' numbers follow on from the last one.
    void Add(const TreePiece& piece);

    // Ticks or unticks a file, a version (instead of its file and the file's other versions), or a
    // folder with every file below it (their versions unticked).
    void Tick(std::int32_t id, bool ticked);
    // A file of which a version is ticked is ticked in part, and so is a folder above it.
    Check CheckOf(std::int32_t id) const;
    // The files and versions ticked and their bytes.
    std::int32_t TickedFiles() const { return nodes_[0].tickedFiles + nodes_[0].tickedVersions; }
    std::int64_t TickedBytes() const { return nodes_[0].tickedBytes; }

    // The path of a node below the backup's root, a folder's ending with the separator.
    std::string RelativePath(std::int32_t id) const;
    // What is ticked as few paths as cover it: a folder ticked whole as itself, else its ticked parts.
    // Versions are not among them.
    std::vector<std::string> Chosen() const;
    struct ChosenVersion {
        std::string stamp;
        std::string relative; // the file's path below the backup's root
        LocalState local = LocalState::Missing;
    };
    // The versions ticked, in the tree's order.
    std::vector<ChosenVersion> ChosenVersions() const;

private:
    void Count(std::int32_t from, std::int32_t files, const std::array<std::int32_t, LocalStates>& states,
               std::int64_t bytes, double newest);
    void CountTicked(std::int32_t from, std::int32_t files, std::int64_t bytes, std::int32_t versions = 0);
    void UntickVersionsOf(std::int32_t file);
    void NotWholeAbove(std::int32_t id);
    std::vector<Node> nodes_;
};

} // namespace trelvani::engine
