#pragma once

#include "platform/DirectorySearch.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace trelvani::engine {

// A folder's entries as one listing gave them, packed: the names share one buffer.
struct FolderListing {
    struct Entry {
        platform::FileTime lastWrite;
        std::int64_t size;
        std::uint32_t nameStart;
        std::uint32_t nameSize;
        std::uint32_t attributes;
        std::uint32_t error;    // 1 + its index in errors, 0 for none: errors are rare
        std::uint32_t identity; // 1 + its index in identities, 0 for none
        platform::EntryKind kind;
    };
    std::string names;
    std::vector<Entry> entries;
    std::vector<std::error_code> errors;
    // Only folders keep their identity: the walk tells loops by them, and the files' would take a
    // third of what a large listing kept for later walks holds.
    std::vector<platform::FileIdentity> identities;
    std::error_code error; // why the listing failed or broke off

    std::error_code errorOf(const Entry& e) const {
        return e.error ? errors[e.error - 1] : std::error_code{};
    }
    std::optional<platform::FileIdentity> identityOf(const Entry& e) const {
        return e.identity ? std::optional(identities[e.identity - 1]) : std::nullopt;
    }
    std::string_view name(const Entry& e) const {
        return std::string_view(names).substr(e.nameStart, e.nameSize);
    }
};

// Lists one folder whole.
FolderListing ListFolder(const std::string& folder);

// Lists folders on threads of its own ahead of a walk that asks for them in an order of its own. The
// walk names the folders it will likely enter next; the latest named are listed first, as a walk depth
// first needs them. Only listings are made here, nothing is changed anywhere. What waits to be taken is
// bounded: past it the threads wait, and a folder not begun is listed by the walk itself.
class ListingAhead {
public:
    explicit ListingAhead(int threads);
    // Threads still inside a listing (a medium that hangs) are waited for a tenth of a second, then left
    // to end on their own: they touch nothing but what they share with no one else.
    ~ListingAhead();
    ListingAhead(const ListingAhead&) = delete;
    ListingAhead& operator=(const ListingAhead&) = delete;

    // Folders the walk will ask for, in the walk's order.
    void Ask(std::vector<std::string> folders);
    // The listing of a folder asked for: waited for while it is being made; nothing when it was never
    // asked for or not begun yet (the caller lists it then).
    std::optional<FolderListing> Take(const std::string& folder);
    // A folder asked for that the walk does not enter after all.
    void Drop(const std::string& folder);

    // Entries listed and not yet taken, beyond which no further listing is begun.
    static constexpr std::size_t MaxWaitingEntries = 1 << 16;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace trelvani::engine
