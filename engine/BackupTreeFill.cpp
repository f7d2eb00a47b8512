/*
 * Walks a backup on a detached thread and queues pieces of its tree, which the caller drains in
 * batches. The walk first gathers the kept versions of the runs into a map, then goes through the
 * backup's folders, holds files against the local ones at their original place and adds the
 * versions the map has for them. A piece names its parent by a number counted here, so pieces must
 * be added in exactly the order they are taken. Thread and object own the state together, so the
 * thread may outlive the object.
 */
#include "engine/BackupTreeFill.h"

#include "engine/BackupListing.h"
#include "platform/FileStatus.h"
#include "platform/LocalTime.h"
#include "platform/Medium.h"
#include "platform/Paths.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace trelvani::engine {

// The mutex guards ready and finished. place is written before the thread starts and only read
// afterwards; stop and listed are atomic and need no lock.
struct BackupTreeFill::Shared {
    BackupPlace place;
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> listed{0};
    mutable std::mutex mutex;
    std::condition_variable ended;
    std::deque<TreePiece> ready;
    bool finished = false;

    void Hand(TreePiece piece) {
        const std::lock_guard lock(mutex);
        ready.push_back(std::move(piece));
    }

    struct Kept {
        std::string stamp;
        std::int64_t size = 0;
        double time = 0;
    };
    // The kept versions of the backup's files by their paths below it, newest first: each run's tree
    // listed once, through real folders only.
    std::unordered_map<std::string, std::vector<Kept>> ListVersions() {
        std::unordered_map<std::string, std::vector<Kept>> kept;
        const std::vector<VersionRun> runs =
            VersionRuns(place.ziel + VersionsFolderName + platform::PathSeparator, place.ziel);
        for (auto run = runs.rbegin(); run != runs.rend() && !stop; ++run) {
            const BackupPlace versions = VersionPlaceOf(place, run->name);
            // The empty path is the run's own root. Paths below it are built as List builds them,
            // so a file kept by two runs falls under one key with two entries.
            std::vector<std::string> open{{}};
            while (!open.empty() && !stop) {
                const std::string folder = std::move(open.back());
                open.pop_back();
                for (const BackupEntry& e : ListBackupFolder(versions, folder).entries) {
                    if (e.error)
                        continue;
                    if (e.folder)
                        open.push_back(folder + e.name + platform::PathSeparator);
                    else
                        kept[folder + e.name].push_back(
                            {run->name, e.size, platform::LocalDayCount(e.lastWrite)});
                }
            }
        }
        return kept;
    }

    void List() {
        const std::int64_t step = BackupTimeStep(place.ziel);
        // Until this walk ends no piece is handed out and the count of listed entries stays 0.
        const auto kept = ListVersions();
        // Depth first, folders in the order their parents listed them; a node's number is known as
        // soon as its piece is handed out, since the tree numbers nodes in the order it adds them.
        struct Open {
            std::int32_t id;
            std::string relative;
        };
        std::vector<Open> open{{0, {}}};
        // The number the next item will get; 0 is the root. If the root holds a.txt with two
        // versions, then sub, these get 1 and 2, the versions 3 and 4, and sub's first entry 5.
        std::int32_t next = 1;
        while (!open.empty() && !stop) {
            const Open folder = std::move(open.back());
            open.pop_back();
            BackupFolder listing = ListBackupFolder(place, folder.relative);
            // A local folder that is not there holds none of the files: no look at each.
            const std::string local = place.originalRoot + folder.relative;
            const auto localFolder = platform::StatusOf(local);
            const bool lookAtFiles = localFolder && localFolder->isDirectory;
            std::vector<Open> below;
            // Behind the folder's own pieces, those of its files' versions, each below its file.
            std::vector<TreePiece> versionPieces;
            TreePiece piece;
            piece.parent = folder.id;
            piece.error = listing.error;
            for (BackupEntry& e : listing.entries) {
                // The piece being filled is dropped: only the destructor sets stop, so nobody is
                // left to take it.
                if (stop)
                    return;
                TreeItem item;
                item.folder = e.folder;
                item.error = e.error;
                if (!e.folder && !e.error) {
                    item.size = e.size;
                    item.time = platform::LocalDayCount(e.lastWrite);
                    const auto status = lookAtFiles ? platform::StatusOf(local + e.name) : std::nullopt;
                    item.local = LocalStateOf(status, item.time, step);
                    // Most backups keep few versions, many none: no name is made for a look then.
                    const auto found = kept.empty() ? kept.end() : kept.find(folder.relative + e.name);
                    if (found != kept.end()) {
                        TreePiece versions;
                        // Still this file's own number: next moves on only once the item is in its
                        // piece.
                        versions.parent = next;
                        for (const Kept& k : found->second) {
                            TreeItem version;
                            version.name = k.stamp;
                            version.stamp = k.stamp;
                            version.size = k.size;
                            version.time = k.time;
                            // One look at the local file serves all its versions, each compared by
                            // its own time.
                            version.local = LocalStateOf(status, k.time, step);
                            versions.items.push_back(std::move(version));
                        }
                        // Handed out at once, it would take the numbers that the folder's
                        // remaining entries are about to get.
                        versionPieces.push_back(std::move(versions));
                    }
                }
                if (e.folder)
                    below.push_back({next, folder.relative + e.name + platform::PathSeparator});
                // Moved only now, since the looks and paths above still need the name.
                item.name = std::move(e.name);
                piece.items.push_back(std::move(item));
                ++next;
                ++listed;
                if (piece.items.size() == PieceItems) {
                    TreePiece more;
                    // Only the parent is carried over: the folder's error went out with its first
                    // piece.
                    more.parent = piece.parent;
                    Hand(std::move(piece));
                    piece = std::move(more);
                }
            }
            // A folder of exactly 2048 entries leaves an empty piece here, which is not handed
            // out.
            if (!piece.items.empty() || piece.error)
                Hand(std::move(piece));
            for (TreePiece& versions : versionPieces) {
                next += static_cast<std::int32_t>(versions.items.size());
                listed += static_cast<std::int64_t>(versions.items.size());
                Hand(std::move(versions));
            }
            // The stack is taken from its back: a, b, c go in as c, b, a, so a and all below it
            // come before b.
            open.insert(open.end(), below.rbegin(), below.rend());
        }
    }
};

BackupTreeFill::BackupTreeFill(BackupPlace place)
    : shared_(std::make_shared<Shared>()) {
    shared_->place = std::move(place);
    std::thread([shared = shared_] {
        try {
            shared->List();
        } catch (...) {
            // Out of memory or a broken name: the tree keeps what was listed.
        }
        // Reached after an exception too; otherwise Done would stay false and the destructor would
        // wait its full time.
        const std::lock_guard lock(shared->mutex);
        shared->finished = true;
        shared->ended.notify_all();
    }).detach();
}

BackupTreeFill::~BackupTreeFill() {
    shared_->stop = true;
    std::unique_lock lock(shared_->mutex);
    // The wait releases the mutex, so the thread can still hand over a piece and report its end.
    shared_->ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return shared_->finished; });
}

std::vector<TreePiece> BackupTreeFill::Take(std::size_t maxItems) {
    std::vector<TreePiece> out;
    std::size_t items = 0;
    const std::lock_guard lock(shared_->mutex);
    // The first piece is taken whatever its size, or a small maxItems would never get past a large
    // one. With 3000, one piece of 2048 goes out and a second waits, as 4096 is too many.
    while (!shared_->ready.empty() &&
           (out.empty() || items + shared_->ready.front().items.size() <= maxItems)) {
        items += shared_->ready.front().items.size();
        out.push_back(std::move(shared_->ready.front()));
        shared_->ready.pop_front();
    }
    return out;
}

bool BackupTreeFill::Done() const {
    const std::lock_guard lock(shared_->mutex);
    // finished alone is not enough: the last pieces may still be queued.
    return shared_->finished && shared_->ready.empty();
}

std::int64_t BackupTreeFill::Listed() const {
    // Counts versions too, and runs ahead of the pieces, as entries count before their piece is
    // handed out.
    return shared_->listed;
}

std::int64_t BackupTimeStep(const std::string& folder, platform::CallGate* gate) {
    return platform::ProbeMedium(folder, gate).timeStepNs;
}

} // namespace trelvani::engine
