#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace trelvani::engine {

// One file of a run.
struct Dateirec {
    std::string FileName; // full source path
    std::string Destname; // full destination path (MakeDestName)
    double Filedate = 0;  // source's last-write time, local day count (platform::LocalDayCount)
    std::int64_t Filelen = 0;
};

// The run's files in the order found, packed: the files of one folder share that folder's source and
// destination paths, and each entry holds only its name, time and size. A million files then take
// tens of megabytes instead of two full paths each. Entries are handed out as whole Dateirec values.
class FileList {
public:
    FileList() = default;
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;

    // A file named name in sourceFolder, whose destination lies in destFolder (both ending with the
    // separator). Folders come together in a walk: the last one is found without a lookup.
    void Add(std::string_view sourceFolder, std::string_view destFolder, std::string_view name, double date,
             std::int64_t size);
    // A record as it stands, whatever its paths: split at the last separator of each.
    void push_back(const Dateirec& rec);

    // Whether a file may be in the table twice (several patterns walked the tree).
    void SetMayHoldTwice(bool twice) { mayHoldTwice_ = twice; }
    bool MayHoldTwice() const { return mayHoldTwice_; }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear();

    Dateirec operator[](std::size_t i) const;
    Dateirec front() const { return (*this)[0]; }
    Dateirec back() const { return (*this)[size() - 1]; }
    std::string FileName(std::size_t i) const;
    std::string Destname(std::size_t i) const;
    double Filedate(std::size_t i) const { return entries_[i].date; }
    std::int64_t Filelen(std::size_t i) const { return entries_[i].size; }
    // The sizes of all files together.
    std::int64_t Bytes() const {
        std::int64_t all = 0;
        for (const auto& entry : entries_)
            all += entry.size;
        return all;
    }
    // Whether two entries go to the same destination, without making either name.
    bool SameDestination(std::size_t i, std::size_t j) const;
    // The destination folder of an entry (ending with the separator) and its name there.
    const std::string& DestFolderOf(std::size_t i) const { return folders_[entries_[i].folder].dest; }
    std::string_view NameOf(std::size_t i) const { return {entries_[i].name, entries_[i].nameSize}; }

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Dateirec;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Dateirec;
        const_iterator(const FileList* table, std::size_t i)
            : table_(table)
            , i_(i) {}
        Dateirec operator*() const { return (*table_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++i_;
            return was;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }

    private:
        const FileList* table_;
        std::size_t i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    struct Folder {
        std::string source;
        std::string dest;
    };
    struct Entry {
        const char* name;
        std::uint32_t nameSize;
        std::uint32_t folder;
        double date;
        std::int64_t size;
    };
    static std::string PathIn(const std::string& folder, const Entry& e);
    std::uint32_t FolderIndex(std::string_view source, std::string_view dest);
    const char* KeepName(std::string_view name);

    std::vector<Folder> folders_;
    // A folder met again after others (a second pattern's walk) is found by its paths.
    std::unordered_map<std::string, std::uint32_t> folderIndex_;
    std::uint32_t last_ = 0; // the folder of the last entry added
    bool mayHoldTwice_ = true;
    // Names live in blocks that never move, so an entry can point at its name.
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockUsed_ = 0;
    std::size_t blockSize_ = 0;
    // A deque grows without moving what it holds: no doubled peak while a large table grows.
    std::deque<Entry> entries_;
};

} // namespace trelvani::engine
