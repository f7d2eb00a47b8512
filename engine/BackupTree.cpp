#include "engine/BackupTree.h"

#include "platform/Paths.h"

#include <algorithm>

namespace trelvani::engine {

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
        n.time = std::max(n.time, newest);
    }
}

void BackupTree::CountTicked(std::int32_t from, std::int32_t files, std::int64_t bytes) {
    for (std::int32_t id = from; id >= 0; id = nodes_[static_cast<std::size_t>(id)].parent) {
        Node& n = nodes_[static_cast<std::size_t>(id)];
        n.tickedFiles += files;
        n.tickedBytes += bytes;
    }
}

void BackupTree::Add(const TreePiece& piece) {
    const auto parent = static_cast<std::size_t>(piece.parent);
    if (piece.error && !nodes_[parent].listError)
        nodes_[parent].listError = piece.error;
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
        n.time = item.folder ? 0 : item.time;
        n.error = item.error;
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
    std::int32_t files = 0;
    std::int64_t bytes = 0;
    if (!top.folder) {
        if (top.ticked == ticked)
            return;
        top.ticked = ticked;
        files = ticked ? 1 : -1;
        bytes = ticked ? top.size : -top.size;
    } else {
        files = (ticked ? top.files : 0) - top.tickedFiles;
        bytes = (ticked ? top.size : 0) - top.tickedBytes;
        // Everything below takes the same state: each folder's ticked sums are then all or nothing.
        std::vector<std::int32_t> below{id};
        while (!below.empty()) {
            Node& n = nodes_[static_cast<std::size_t>(below.back())];
            below.pop_back();
            if (n.error)
                continue;
            if (!n.folder) {
                n.ticked = ticked;
                continue;
            }
            n.tickedWhole = ticked;
            n.tickedFiles = ticked ? n.files : 0;
            n.tickedBytes = ticked ? n.size : 0;
            below.insert(below.end(), n.children.begin(), n.children.end());
        }
    }
    const std::int32_t parent = nodes_[static_cast<std::size_t>(id)].parent;
    if (parent >= 0)
        CountTicked(parent, files, bytes);
    // A folder above one that is no longer whole is no longer ticked whole either.
    if (!ticked)
        for (std::int32_t up = parent; up >= 0; up = nodes_[static_cast<std::size_t>(up)].parent)
            nodes_[static_cast<std::size_t>(up)].tickedWhole = false;
}

BackupTree::Check BackupTree::CheckOf(std::int32_t id) const {
    const Node& n = nodes_[static_cast<std::size_t>(id)];
    if (!n.folder)
        return n.ticked ? Check::Checked : Check::Unchecked;
    if (n.tickedWhole || (n.files > 0 && n.tickedFiles == n.files))
        return Check::Checked;
    return n.tickedFiles == 0 ? Check::Unchecked : Check::Partly;
}

std::string BackupTree::RelativePath(std::int32_t id) const {
    std::vector<const std::string*> names;
    for (std::int32_t at = id; at > 0; at = nodes_[static_cast<std::size_t>(at)].parent)
        names.push_back(&nodes_[static_cast<std::size_t>(at)].name);
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        path += **it;
        path += platform::PathSeparator;
    }
    if (id > 0 && !nodes_[static_cast<std::size_t>(id)].folder)
        path.pop_back();
    return path;
}

std::vector<std::string> BackupTree::Chosen() const {
    std::vector<std::string> out;
    std::vector<std::int32_t> open{0};
    while (!open.empty()) {
        const std::int32_t id = open.back();
        open.pop_back();
        switch (CheckOf(id)) {
        case Check::Unchecked:
            break;
        case Check::Checked:
            out.push_back(RelativePath(id));
            break;
        case Check::Partly: {
            const auto& children = nodes_[static_cast<std::size_t>(id)].children;
            open.insert(open.end(), children.rbegin(), children.rend());
            break;
        }
        }
    }
    return out;
}

} // namespace trelvani::engine
