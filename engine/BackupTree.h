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
};

// What a listing of the backup adds to the tree: entries of one folder, in order.
struct TreePiece {
    std::int32_t parent = 0;
    std::vector<TreeItem> items;
    // The folder could not be listed (whole).
    std::error_code error;
};

// The tree of a backup as a restore window shows it: folders and files with their sizes, times and
// local states, folders with the sums of what lies below them, and which files are ticked. Node 0 is
// the backup's root; nodes are numbered in the order they are added, which a listing that hands out
// pieces in order knows beforehand.
class BackupTree {
public:
    enum class Check : std::uint8_t { Unchecked, Partly, Checked };

    struct Node {
        std::string name;
        std::int32_t parent = -1;
        std::int32_t row = 0; // among its parent's children
        bool folder = false;
        LocalState local = LocalState::Missing; // files
        bool ticked = false;                    // files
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
        std::int64_t tickedBytes = 0;
    };

    BackupTree();

    const Node& node(std::int32_t id) const { return nodes_[static_cast<std::size_t>(id)]; }
    std::int32_t size() const { return static_cast<std::int32_t>(nodes_.size()); }
    std::int32_t files() const { return nodes_[0].files; }

    // Adds a piece's items below its parent; the folders whose sums changed are the parent and those
    // above it. The new nodes' numbers follow on from the last one.
    void Add(const TreePiece& piece);

    // Ticks or unticks a file, or a folder with everything below it.
    void Tick(std::int32_t id, bool ticked);
    Check CheckOf(std::int32_t id) const;
    // The files ticked and their bytes.
    std::int32_t TickedFiles() const { return nodes_[0].tickedFiles; }
    std::int64_t TickedBytes() const { return nodes_[0].tickedBytes; }

    // The path of a node below the backup's root, a folder's ending with the separator.
    std::string RelativePath(std::int32_t id) const;
    // What is ticked as few paths as cover it: a folder ticked whole as itself, else its ticked parts.
    std::vector<std::string> Chosen() const;

private:
    void Count(std::int32_t from, std::int32_t files, const std::array<std::int32_t, LocalStates>& states,
               std::int64_t bytes, double newest);
    void CountTicked(std::int32_t from, std::int32_t files, std::int64_t bytes);
    std::vector<Node> nodes_;
};

} // namespace trelvani::engine
