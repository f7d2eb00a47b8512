/*
 * Fetches file statuses in pieces on worker threads while the copy pass asks for them one by one.
 * Workers and pass meet in Shared, under one mutex: Work claims the next piece and fills its slot,
 * Take reads the slot and drops those behind it. Moving taken forward is what lets the workers
 * begin further pieces.
 */
#include "engine/StatusAhead.h"

#include "engine/AheadThreads.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace trelvani::engine {

struct StatusAhead::Shared {
    enum class State { Busy, Done };
    struct Slot {
        State state = State::Busy;
        std::vector<std::optional<platform::FileStatus>> statuses;
    };
    const FileList* table = nullptr; // read only under the mutex, and never once stopped
    std::string root;
    std::size_t from = 0;
    std::size_t pieces = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::size_t, Slot> slots; // by piece
    std::size_t next = 0;              // the next piece to begin
    std::size_t taken = 0;             // the piece the pass is at
    int running = 0;
    bool stop = false;

    void Work() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || (next < pieces && next < taken + PiecesAhead); });
            if (stop)
                break;
            const std::size_t piece = next++;
            // The empty slot marks the piece as begun, so Take waits for it instead of looking
            // itself.
            slots[piece]; // busy
            const std::size_t first = from + piece * Piece;
            // A piece boundary, so the table's size ends a short last piece: with 600 files from
            // 0, piece 2 runs from 512 to 600, not 768.
            const std::size_t last = std::min(first + Piece, from + pieces * Piece);
            std::vector<std::string> names;
            names.reserve(last - first);
            for (std::size_t i = first; i < last && i < table->size(); ++i)
                names.push_back(table->Destname(i));
            // The names are copies, so the slow looks need neither the table nor the mutex, and a
            // hanging one does not block Take.
            lock.unlock();
            std::vector<std::optional<platform::FileStatus>> statuses;
            statuses.reserve(names.size());
            for (const std::string& name : names)
                statuses.push_back(platform::StatusOf(name, root));
            lock.lock();
            // Take may have erased the slot meanwhile; the statuses are then dropped.
            if (const auto slot = slots.find(piece); slot != slots.end()) {
                slot->second.statuses = std::move(statuses);
                slot->second.state = State::Done;
            }
            changed.notify_all();
        }
        --running;
        changed.notify_all();
    }
};

StatusAhead::StatusAhead(const FileList& table, std::string root, std::size_t from, std::size_t to,
                         int threads)
    : shared_(std::make_shared<Shared>()) {
    shared_->table = &table;
    shared_->root = std::move(root);
    shared_->from = from;
    // Rounded up: 600 files make 3 pieces.
    shared_->pieces = to > from ? (to - from + Piece - 1) / Piece : 0;
    StartAhead(shared_, threads);
}

StatusAhead::~StatusAhead() {
    std::unique_lock lock(shared_->mutex);
    shared_->table = nullptr;
    StopAhead(*shared_, lock);
}

std::optional<std::optional<platform::FileStatus>> StatusAhead::Take(std::size_t i) {
    // Must come before the unsigned subtraction, which would wrap.
    if (i < shared_->from)
        return std::nullopt;
    const std::size_t piece = (i - shared_->from) / Piece;
    std::unique_lock lock(shared_->mutex);
    if (piece != shared_->taken) {
        // The pass moved on: what lies behind it goes, and the threads may go further ahead.
        shared_->slots.erase(shared_->slots.begin(), shared_->slots.lower_bound(piece));
        shared_->taken = piece;
        shared_->changed.notify_all();
    }
    auto slot = shared_->slots.find(piece);
    if (slot == shared_->slots.end()) {
        // Not begun: the pass is quicker than the threads, which go on after it.
        if (shared_->next <= piece)
            shared_->next = piece + 1;
        return std::nullopt;
    }
    // The iterator survives the wait: workers only insert into the map, and erasing happens only
    // in Take.
    shared_->changed.wait(lock, [&] { return slot->second.state == Shared::State::Done; });
    // For i = 700 and from = 100, piece is 2 and at is 600 - 512 = 88.
    const std::size_t at = i - shared_->from - piece * Piece;
    if (at >= slot->second.statuses.size())
        return std::nullopt;
    return slot->second.statuses[at];
}

} // namespace trelvani::engine
