#pragma once

#include "engine/Versions.h"
#include "platform/CallGate.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>

namespace trelvani::engine {

// Receives a report line of the versions.
using VersionLines = std::function<void(const std::string& line)>;

// What a copy does with the versions folder of its destination: the files it replaces go into a folder
// of its own run there; at its start, earlier runs' versions older than the kept days go; and where the
// medium is full, the oldest runs' versions go first, one removal at a time for all the files in flight.
// Off until started: nothing is kept, nothing removed.
class VersionKeeping {
public:
    // destFolder: the copy's destination folder; start: the run's start in local time. The run's
    // folder is named after it, a second later for each name that is taken there already.
    void Start(const std::string& destFolder, int days, const std::tm& start, platform::CallGate* gate);
    void Reset();
    bool On() const { return on_; }
    int Days() const { return days_; }
    // The versions folder, and this run's folder in it (both end with the separator).
    const std::string& Folder() const { return folder_; }
    const std::string& RunFolder() const { return runFolder_; }
    // Where the file at destination (below the destination folder) is kept when the copy replaces it.
    std::string KeepPathOf(const std::string& destination) const;

    // The earlier runs older than the kept days, a line each version that went.
    void RemoveExpired(std::int64_t nowLocalSeconds, const VersionLines& say);

    // How often room was made so far: a file that found the medium full asks with what it saw before.
    std::uint64_t RoomMade() const { return roomMade_; }
    // The medium is full and a file needs about needed bytes more. Unless another file made room since
    // seen (then true at once), removes the oldest earlier run's versions, a line each. False when none
    // are left, or when all of them and the free bytes together would not hold needed: then none go.
    bool MakeRoom(std::uint64_t seen, std::int64_t needed, const VersionLines& say);
    // What the earlier runs' versions take: what making room could free.
    std::uint64_t EarlierBytes() const;

    void CountKept() { ++kept_; }
    std::int32_t Kept() const { return kept_; }

private:
    // The earlier runs' folders, oldest first, without this run's and those that could not go.
    std::vector<VersionRun> Earlier() const;

    bool on_ = false;
    int days_ = DefaultVersionDays;
    std::string root_;
    std::string folder_;
    std::string runFolder_;
    std::string stamp_;
    platform::CallGate* gate_ = nullptr;
    std::atomic<std::int32_t> kept_{0};
    // One removal at a time, whichever file in flight asks.
    mutable std::mutex roomMutex_;
    std::atomic<std::uint64_t> roomMade_{0};
    // Runs whose removal was tried: what stayed of them is not tried again in this run.
    std::unordered_set<std::string> tried_;
};

} // namespace trelvani::engine
