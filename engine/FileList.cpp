/*
 * Stores the files of a run in packed form and rebuilds their full paths on request. Add finds or
 * creates the pair of source and destination folder, copies the name into a block and appends an
 * entry that refers to both; push_back splits two full paths and goes through Add. Entries hold
 * raw pointers into the blocks and indexes into the folders, so all of these are emptied together,
 * in clear. FileName, Destname and operator[] join folder and name into new strings, which stay
 * valid after that.
 */
#include "engine/FileList.h"

#include "platform/Paths.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace trelvani::engine {

namespace {

// Large enough that a block's own cost vanishes, small enough that a small run stays small.
constexpr std::size_t NameBlock = 64 * 1024;

// The separating byte keeps pairs apart that would otherwise join to the same text: "/a/" with
// "b/c/" and "/a/b/" with "c/" both give "/a/b/c/".
std::string FolderKey(std::string_view source, std::string_view dest) {
    std::string key;
    key.reserve(source.size() + 1 + dest.size());
    key.append(source);
    key.push_back('\0'); // no path holds one
    key.append(dest);
    return key;
}

} // namespace

void FileList::clear() {
    entries_.clear();
    entries_.shrink_to_fit();
    folders_.clear();
    folders_.shrink_to_fit();
    folderIndex_.clear();
    blocks_.clear();
    // With no room left on record, KeepName allocates for the next non-empty name instead of
    // writing into a block just released.
    blockUsed_ = 0;
    blockSize_ = 0;
    last_ = 0;
    mayHoldTwice_ = true;
}

std::uint32_t FileList::FolderIndex(std::string_view source, std::string_view dest) {
    // The size check covers an empty table, where last_ is 0 but no folder has that index.
    if (last_ < folders_.size() && folders_[last_].source == source && folders_[last_].dest == dest)
        return last_;
    std::string key = FolderKey(source, dest);
    if (const auto it = folderIndex_.find(key); it != folderIndex_.end())
        return last_ = it->second; // met again: a later pattern's walk
    if (folders_.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("too many folders");
    last_ = static_cast<std::uint32_t>(folders_.size());
    folders_.push_back({std::string(source), std::string(dest)});
    folderIndex_.emplace(std::move(key), last_);
    return last_;
}

const char* FileList::KeepName(std::string_view name) {
    if (name.size() > NameBlock) {
        // Longer than any name a file system holds; kept in a block of its own all the same.
        blocks_.push_back(std::make_unique<char[]>(name.size()));
        std::memcpy(blocks_.back().get(), name.data(), name.size());
        blockUsed_ = blockSize_ = 0; // the next name starts a block
        return blocks_.back().get();
    }
    // A name is never split over two blocks: with 65530 of 65536 bytes used, a name of 10 bytes
    // starts a new block and the last 6 bytes stay unused.
    if (blockSize_ - blockUsed_ < name.size()) {
        blocks_.push_back(std::make_unique<char[]>(NameBlock));
        blockSize_ = NameBlock;
        blockUsed_ = 0;
    }
    char* kept = blocks_.back().get() + blockUsed_;
    std::memcpy(kept, name.data(), name.size());
    blockUsed_ += name.size();
    return kept;
}

void FileList::Add(std::string_view sourceFolder, std::string_view destFolder, std::string_view name,
                   double date, std::int64_t size) {
    // Entries keep the length in 32 bits; a longer name is refused before any folder or block is
    // touched.
    if (name.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("name too long");
    const std::uint32_t folder = FolderIndex(sourceFolder, destFolder);
    entries_.push_back({KeepName(name), static_cast<std::uint32_t>(name.size()), folder, date, size});
}

// For "/a/b.txt" the last separator is at 2, so split gives 3: folder "/a/", name "b.txt". Without
// a separator the folder is empty and the whole path is the name.
void FileList::push_back(const Dateirec& rec) {
    const auto split = [](const std::string& path) {
        const std::size_t slash = path.find_last_of(platform::PathSeparator);
        return slash == std::string::npos ? std::size_t{0} : slash + 1;
    };
    const std::size_t source = split(rec.FileName);
    const std::size_t dest = split(rec.Destname);
    const std::string_view sourceName = std::string_view(rec.FileName).substr(source);
    const std::string_view destName = std::string_view(rec.Destname).substr(dest);
    // The mapping keeps a file's name: the table holds it once.
    if (sourceName != destName)
        throw std::invalid_argument("a file table entry keeps its name on both sides");
    Add(std::string_view(rec.FileName).substr(0, source), std::string_view(rec.Destname).substr(0, dest),
        sourceName, rec.Filedate, rec.Filelen);
}

// Adds no separator of its own, so the folder must bring it. The kept name has no terminating
// zero, hence the explicit length.
std::string FileList::PathIn(const std::string& folder, const Entry& e) {
    std::string name;
    name.reserve(folder.size() + e.nameSize);
    name.append(folder).append(e.name, e.nameSize);
    return name;
}

std::string FileList::FileName(std::size_t i) const {
    return PathIn(folders_[entries_[i].folder].source, entries_[i]);
}

std::string FileList::Destname(std::size_t i) const {
    return PathIn(folders_[entries_[i].folder].dest, entries_[i]);
}

Dateirec FileList::operator[](std::size_t i) const {
    return {FileName(i), Destname(i), entries_[i].date, entries_[i].size};
}

bool FileList::SameDestination(std::size_t i, std::size_t j) const {
    const Entry& a = entries_[i];
    const Entry& b = entries_[j];
    if (a.nameSize != b.nameSize || std::memcmp(a.name, b.name, a.nameSize) != 0)
        return false;
    // Different indexes can still mean one destination, since folders with different sources may
    // share it.
    return a.folder == b.folder || folders_[a.folder].dest == folders_[b.folder].dest;
}

} // namespace trelvani::engine
