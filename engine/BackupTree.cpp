/*
 * Keeps the tree in one flat vector whose nodes refer to each other by index, with the sums of
 * everything below a folder held in the folder itself. Adding entries and changing ticks both work
 * out a difference and pass it up the parent chain, so a query reads sums instead of walking a
 * subtree. The check state is derived from those sums, and the two methods that gather the
 * selection use them to pass over branches that hold nothing for them. A piece's parent must
 * already be a node, since it is used directly as an index.
 */
#include "engine/BackupTree.h"

#include "platform/Paths.h"

#include <algorithm>

namespace trelvani::engine {

// The root keeps parent -1, the value at which the upward walks of the counting methods end.
BackupTree::BackupTree() {
    Node root;
    root.folder = true;
    nodes_.push_back(std::move(root));
}

void BackupTree::Count(std::int32_t from, std::int32_t files,
                       const std::array<std::int32_t, LocalStates>& states, std::int64_t bytes,
                       double newest) {
    for (std::int32_t id = from; id >= 0; id = nodes_[static_cast<std::size_t>(id)].parent) {
        Node& n = nodes_[static_cast<std::size_t>(id)];
        n.files += files;
        for (int s = 0; s < LocalStates; ++s)
            n.states[static_cast<std::size_t>(s)] += states[static_cast<std::size_t>(s)];
        n.size += bytes;
        // Nodes are never removed, so a running maximum stays right without looking at the
        // children again.
        n.time = std::max(n.time, newest);
    }
}

// Takes signed differences, so one walk serves ticking and unticking. It includes from itself: a
// changed file is counted from its parent, a changed version from its file, which holds a version
// count of its own.
void BackupTree::CountTicked(std::int32_t from, std::int32_t files, std::int64_t bytes,
                             std::int32_t versions) {
    for (std::int32_t id = from; id >= 0; id = nodes_[static_cast<std::size_t>(id)].parent) {
        Node& n = nodes_[static_cast<std::size_t>(id)];
        n.tickedFiles += files;
        n.tickedVersions += versions;
        n.tickedBytes += bytes;
    }
}

// Clears id as well as what lies above it; a flag left standing would make Add tick entries listed
// later.
void BackupTree::NotWholeAbove(std::int32_t id) {
    for (std::int32_t up = id; up >= 0; up = nodes_[static_cast<std::size_t>(up)].parent)
        nodes_[static_cast<std::size_t>(up)].tickedWhole = false;
}

void BackupTree::UntickVersionsOf(std::int32_t file) {
    for (const std::int32_t child : nodes_[static_cast<std::size_t>(file)].children) {
        Node& v = nodes_[static_cast<std::size_t>(child)];
        if (v.ticked) {
            v.ticked = false;
            CountTicked(file, 0, -v.size, -1);
        }
    }
}

void BackupTree::Add(const TreePiece& piece) {
    const auto parent = static_cast<std::size_t>(piece.parent);
    if (piece.error && !nodes_[parent].listError)
        nodes_[parent].listError = piece.error;
    if (!nodes_[parent].folder) {
        // A file's versions: none of them counts as a file of the backup, and none comes ticked.
        for (const TreeItem& item : piece.items) {
            Node n;
            n.name = item.name;
            // A non-empty stamp is what makes version() true, so the name steps in; without it
            // Tick would treat the node as a file.
            n.stamp = item.stamp.empty() ? item.name : item.stamp;
            n.parent = piece.parent;
            n.row = static_cast<std::int32_t>(nodes_[parent].children.size());
            n.local = item.local;
            n.time = item.time;
            n.size = item.size;
            n.error = item.error;
            const auto id = static_cast<std::int32_t>(nodes_.size());
            nodes_.push_back(std::move(n));
            nodes_[parent].children.push_back(id);
        }
        return;
    }
    // Only a whole tick is inherited. If a folder's 3 files were ticked one by one it shows as
    // Checked, but a fourth listed later comes unticked and turns it to Partly.
    const bool tickNew = nodes_[parent].tickedWhole;
    std::array<std::int32_t, LocalStates> states{};
    std::int32_t files = 0;
    std::int32_t ticked = 0;
    std::int64_t bytes = 0;
    std::int64_t tickedBytes = 0;
    double newest = 0;
    for (const TreeItem& item : piece.items) {
        Node n;
        n.name = item.name;
        n.parent = piece.parent;
        n.row = static_cast<std::int32_t>(nodes_[parent].children.size());
        n.folder = item.folder;
        n.local = item.local;
        // A folder's time and size come only from the files counted below it, so its own time is
        // dropped.
        n.time = item.folder ? 0 : item.time;
        n.error = item.error;
        // An unreadable entry becomes a node but enters no sum, so it cannot keep its folder from
        // being Checked.
        const bool file = !item.folder && !item.error;
        if (file) {
            n.size = item.size;
            ++files;
            ++states[static_cast<std::size_t>(item.local)];
            bytes += item.size;
            newest = std::max(newest, item.time);
            n.ticked = tickNew;
            if (tickNew) {
                ++ticked;
                tickedBytes += item.size;
            }
        }
        n.tickedWhole = item.folder && !item.error && tickNew;
        const auto id = static_cast<std::int32_t>(nodes_.size());
        // Growing the vector may move its nodes, so the parent is reached by index each time and
        // not through a kept reference.
        nodes_.push_back(std::move(n));
        nodes_[parent].children.push_back(id);
    }
    if (files > 0)
        Count(piece.parent, files, states, bytes, newest);
    if (ticked > 0)
        CountTicked(piece.parent, ticked, tickedBytes);
}

void BackupTree::Tick(std::int32_t id, bool ticked) {
    Node& top = nodes_[static_cast<std::size_t>(id)];
    if (top.error)
        return;
    const std::int32_t parent = top.parent;
    if (top.version()) {
        if (top.ticked == ticked)
            return;
        // One of a file's copies at a time: its backup's or one of its versions.
        if (ticked) {
            // Going through Tick takes the file out of the sums above it first. With a ticked file
            // of 100 bytes and a version of 80, the folders above lose 1 file and 100 bytes here,
            // then gain 1 version and 80 bytes below.
            if (nodes_[static_cast<std::size_t>(parent)].ticked)
                Tick(parent, false);
            UntickVersionsOf(parent);
        }
        Node& v = nodes_[static_cast<std::size_t>(id)];
        v.ticked = ticked;
        CountTicked(parent, 0, ticked ? v.size : -v.size, ticked ? 1 : -1);
        // Needed when ticking too: a whole tick stands for the backup's copies, and a version now
        // takes the place of one.
        NotWholeAbove(parent);
        return;
    }
    std::int32_t files = 0;
    std::int64_t bytes = 0;
    std::int32_t versions = 0;
    if (!top.folder) {
        if (ticked && top.tickedVersions > 0)
            UntickVersionsOf(id);
        Node& file = nodes_[static_cast<std::size_t>(id)];
        if (file.ticked == ticked)
            return;
        file.ticked = ticked;
        files = ticked ? 1 : -1;
        bytes = ticked ? file.size : -file.size;
    } else {
        // The differences must be taken before the loop overwrites the sums. With 5 files of 500
        // bytes in all, of which 2 files (200 bytes) and a version (30 bytes) are ticked, ticking
        // the folder gives +3 files, +270 bytes and -1 version.
        files = (ticked ? top.files : 0) - top.tickedFiles;
        bytes = (ticked ? top.size : 0) - top.tickedBytes;
        versions = -top.tickedVersions;
        // Everything below takes the same state, and no version stays ticked: each folder's ticked
        // sums are then all or nothing.
        std::vector<std::int32_t> below{id};
        while (!below.empty()) {
            Node& n = nodes_[static_cast<std::size_t>(below.back())];
            below.pop_back();
            if (n.error)
                continue;
            if (n.version()) {
                n.ticked = false;
                continue;
            }
            n.tickedVersions = 0;
            if (!n.folder) {
                n.ticked = ticked;
                below.insert(below.end(), n.children.begin(), n.children.end());
                continue;
            }
            n.tickedWhole = ticked;
            n.tickedFiles = ticked ? n.files : 0;
            n.tickedBytes = ticked ? n.size : 0;
            below.insert(below.end(), n.children.begin(), n.children.end());
        }
    }
    // Starts at the parent because the node's own state is already set; the root has none above it
    // to update.
    if (parent >= 0)
        CountTicked(parent, files, bytes, versions);
    // A folder above one that is no longer whole is no longer ticked whole either.
    if (!ticked)
        NotWholeAbove(parent);
}

BackupTree::Check BackupTree::CheckOf(std::int32_t id) const {
    const Node& n = nodes_[static_cast<std::size_t>(id)];
    if (!n.folder) {
        if (n.ticked)
            return Check::Checked;
        return n.tickedVersions > 0 ? Check::Partly : Check::Unchecked;
    }
    // The flag alone covers a folder with no files listed yet. Without the files > 0 test, an
    // empty folder would count as Checked because 0 equals 0.
    if (n.tickedVersions == 0 && (n.tickedWhole || (n.files > 0 && n.tickedFiles == n.files)))
        return Check::Checked;
    return n.tickedFiles == 0 && n.tickedVersions == 0 ? Check::Unchecked : Check::Partly;
}

std::string BackupTree::RelativePath(std::int32_t id) const {
    // A version lies where its file does.
    if (id > 0 && nodes_[static_cast<std::size_t>(id)].version())
        id = nodes_[static_cast<std::size_t>(id)].parent;
    std::vector<const std::string*> names;
    // Stops before node 0, so the root adds no name and its own path is empty. Names are gathered
    // from the bottom up and joined in reverse.
    for (std::int32_t at = id; at > 0; at = nodes_[static_cast<std::size_t>(at)].parent)
        names.push_back(&nodes_[static_cast<std::size_t>(at)].name);
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        path += **it;
        path += platform::PathSeparator;
    }
    // Each name was given a separator, so a file drops the last one; id is above 0 here, so there
    // is at least one to drop.
    if (id > 0 && !nodes_[static_cast<std::size_t>(id)].folder)
        path.pop_back();
    return path;
}

std::vector<std::string> BackupTree::Chosen() const {
    std::vector<std::string> out;
    // Entries are taken from the back, so children are pushed in reverse to come out in the tree's
    // order. A Checked folder ends the descent, since its path covers what lies below.
    std::vector<std::int32_t> open{0};
    while (!open.empty()) {
        const std::int32_t id = open.back();
        open.pop_back();
        const Node& n = nodes_[static_cast<std::size_t>(id)];
        switch (CheckOf(id)) {
        case Check::Unchecked:
            break;
        case Check::Checked:
            out.push_back(RelativePath(id));
            break;
        case Check::Partly:
            // A file ticked in part has a version ticked instead.
            if (n.folder)
                open.insert(open.end(), n.children.rbegin(), n.children.rend());
            break;
        }
    }
    return out;
}

std::vector<BackupTree::ChosenVersion> BackupTree::ChosenVersions() const {
    std::vector<ChosenVersion> out;
    if (nodes_[0].tickedVersions == 0)
        return out;
    std::vector<std::int32_t> open{0};
    while (!open.empty()) {
        const Node& n = nodes_[static_cast<std::size_t>(open.back())];
        const std::int32_t id = open.back();
        open.pop_back();
        if (n.version()) {
            if (n.ticked)
                out.push_back({n.stamp, RelativePath(id), n.local});
        } else if (n.tickedVersions > 0) {
            // Files are opened as well as folders, since versions are children of their file; a
            // branch without a ticked version is never entered.
            open.insert(open.end(), n.children.rbegin(), n.children.rend());
        }
    }
    return out;
}

} // namespace trelvani::engine
