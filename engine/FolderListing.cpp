/*
 * Lists a folder into one packed record, and runs such listings on threads ahead of a walk. Ask
 * gives each new folder a slot and puts it on a stack; Work pops it, lists it without the lock and
 * stores the result in the slot, from where Take moves it out or Drop discards it. The mutex
 * guards the stack, the slots and the counters, and one condition variable serves both the threads
 * and the walk.
 */
#include "engine/FolderListing.h"

#include "engine/AheadThreads.h"

#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace trelvani::engine {

FolderListing ListFolder(const std::string& folder) {
    FolderListing listing;
    platform::DirectorySearch search(folder);
    platform::DirEntry entry;
    while (search.next(entry)) {
        std::uint32_t error = 0;
        if (entry.error) {
            listing.errors.push_back(entry.error);
            // Taken after the push, so the first error gets 1 and 0 stays free to mean none.
            error = static_cast<std::uint32_t>(listing.errors.size());
        }
        std::uint32_t identity = 0;
        if (entry.identity && entry.isDirectory()) {
            listing.identities.push_back(*entry.identity);
            identity = static_cast<std::uint32_t>(listing.identities.size());
        }
        // The name's start is the buffer's length before the name is appended: after "ab" at 0,
        // the next name starts at 2.
        listing.entries.push_back(
            {entry.lastWrite, entry.size, static_cast<std::uint32_t>(listing.names.size()),
             static_cast<std::uint32_t>(entry.name.size()), entry.attributes, error, identity, entry.kind});
        listing.names += entry.name;
    }
    // Entries read before a failure stay in the listing, so an error here does not mean it is
    // empty.
    listing.error = search.error();
    return listing;
}

struct ListingAhead::Shared {
    enum class State { Pending, Busy, Done, Dropped };
    struct Slot {
        State state = State::Pending;
        FolderListing listing;
    };
    std::mutex mutex;
    std::condition_variable changed;
    // Folders to list, the next on top; one that was taken or dropped meanwhile has no slot.
    std::vector<std::string> stack;
    std::unordered_map<std::string, Slot> slots;
    // The sum of entries over the slots that are Done: raised by Work, lowered by Take and Drop.
    std::size_t waitingEntries = 0;
    int running = 0;
    bool stop = false;

    void Work() {
        std::unique_lock lock(mutex);
        for (;;) {
            // The bound is tested before a listing begins, not during it, so it can be overshot:
            // at 65535 waiting entries a folder of 10000 is still begun, leaving 75535.
            changed.wait(lock,
                         [&] { return stop || (!stack.empty() && waitingEntries < MaxWaitingEntries); });
            if (stop)
                break;
            std::string folder = std::move(stack.back());
            stack.pop_back();
            const auto slot = slots.find(folder);
            // Take and Drop erase a pending slot but leave its name on the stack, so a popped name
            // may have nothing left to do.
            if (slot == slots.end() || slot->second.state != State::Pending)
                continue;
            slot->second.state = State::Busy;
            // The walk can ask, take and drop during the slow listing. Slots added meanwhile may
            // rehash the map and invalidate the iterator, so the slot is looked up again
            // afterwards.
            lock.unlock();
            FolderListing listing = ListFolder(folder);
            lock.lock();
            // The slot stays where it is: only the walk removes a busy one's, after it is done.
            Slot& mine = slots[folder];
            // Nobody will take this listing, so it is discarded without being counted.
            if (mine.state == State::Dropped) {
                slots.erase(folder);
            } else {
                waitingEntries += listing.entries.size();
                mine.listing = std::move(listing);
                mine.state = State::Done;
            }
            changed.notify_all();
        }
        --running;
        changed.notify_all();
    }
};

ListingAhead::ListingAhead(int threads)
    : shared_(std::make_shared<Shared>()) {
    StartAhead(shared_, threads);
}

ListingAhead::~ListingAhead() {
    std::unique_lock lock(shared_->mutex);
    shared_->stack.clear();
    // Each thread co-owns what it shares: one that a medium holds ends on its own when the call returns.
    StopAhead(*shared_, lock);
}

void ListingAhead::Ask(std::vector<std::string> folders) {
    if (folders.empty())
        return;
    const std::lock_guard lock(shared_->mutex);
    // Pushed in reverse so that the walk's first folder ends on top: A, B, C go in as C, B, A and
    // A is popped first. A folder that already has a slot is not pushed again.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (shared_->slots.try_emplace(*it).second)
            shared_->stack.push_back(std::move(*it));
    }
    shared_->changed.notify_all();
}

std::optional<FolderListing> ListingAhead::Take(const std::string& folder) {
    std::unique_lock lock(shared_->mutex);
    const auto slot = shared_->slots.find(folder);
    if (slot == shared_->slots.end())
        return std::nullopt;
    if (slot->second.state == Shared::State::Pending) {
        shared_->slots.erase(slot); // the walk is quicker: a thread that meets it later passes it by
        return std::nullopt;
    }
    shared_->changed.wait(lock, [&] { return shared_->slots[folder].state != Shared::State::Busy; });
    Shared::Slot& done = shared_->slots[folder];
    FolderListing listing = std::move(done.listing);
    shared_->slots.erase(folder);
    // Counted from the moved-out listing, as the slot is gone. The lower sum may let threads held
    // at the bound go on, hence the wake-up.
    shared_->waitingEntries -= listing.entries.size();
    shared_->changed.notify_all();
    return listing;
}

void ListingAhead::Drop(const std::string& folder) {
    const std::lock_guard lock(shared_->mutex);
    const auto slot = shared_->slots.find(folder);
    if (slot == shared_->slots.end())
        return;
    // A listing under way is not interrupted; the mark leaves it to the working thread to erase
    // the slot once it returns.
    if (slot->second.state == Shared::State::Busy) {
        slot->second.state = Shared::State::Dropped;
        return;
    }
    // Only a finished listing was added to the sum; a pending slot has nothing to give back.
    if (slot->second.state == Shared::State::Done)
        shared_->waitingEntries -= slot->second.listing.entries.size();
    shared_->slots.erase(slot);
    shared_->changed.notify_all();
}

} // namespace trelvani::engine
