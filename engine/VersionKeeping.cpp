#include "engine/VersionKeeping.h"

#include "engine/ReportTexts.h"
#include "platform/FileStatus.h"
#include "platform/Paths.h"
#include "platform/Reasons.h"
#include "platform/Volume.h"

#include <algorithm>
#include <vector>

namespace trelvani::engine {

namespace {

// A stamp names one run: a folder of that name (or anything else of it) from an earlier run within
// the same seconds is never written into. Far more than two runs can start in.
constexpr int StampTries = 3600;

// Removes a run's folder of versions, a line for each file that went (gone(path)) or stayed.
void RemoveRun(const std::string& runFolder, const std::string& root, platform::CallGate* gate,
               const std::function<std::string(const std::string&)>& gone, std::vector<std::string>& lines) {
    bool stayed = false;
    const std::error_code error =
        platform::RemoveFolderTree(runFolder, root, gate, [&](const std::string& path, std::error_code why) {
            if (!why) {
                lines.push_back(gone(path));
            } else if (why != std::errc::operation_canceled) {
                lines.push_back(VersionStaysLine(path, platform::ReasonText(why)));
                stayed = true;
            }
        });
    // A folder that could not be listed keeps what is in it: said once, for the folder.
    if (error && error != std::errc::operation_canceled && !stayed && platform::StatusOf(runFolder, root))
        lines.push_back(VersionStaysLine(runFolder, platform::ReasonText(error)));
}

} // namespace

void VersionKeeping::Reset() {
    const std::lock_guard lock(roomMutex_);
    on_ = false;
    days_ = DefaultVersionDays;
    root_.clear();
    folder_.clear();
    runFolder_.clear();
    stamp_.clear();
    gate_ = nullptr;
    kept_ = 0;
    roomMade_ = 0;
    tried_.clear();
}

void VersionKeeping::Start(const std::string& destFolder, int days, const std::tm& start,
                           platform::CallGate* gate) {
    Reset();
    if (destFolder.empty())
        return;
    root_ = platform::WithTrailingSeparator(destFolder);
    folder_ = root_ + VersionsFolderName + platform::PathSeparator;
    days_ = std::max(days, 1);
    gate_ = gate;
    const std::int64_t seconds = LocalSeconds(start);
    for (int later = 0; later < StampTries; ++later) {
        stamp_ = StampAt(seconds + later);
        if (!platform::StatusOf(folder_ + stamp_, root_))
            break;
    }
    runFolder_ = folder_ + stamp_ + platform::PathSeparator;
    on_ = true;
}

std::string VersionKeeping::KeepPathOf(const std::string& destination) const {
    if (!on_ || destination.compare(0, root_.size(), root_) != 0)
        return {};
    return runFolder_ + destination.substr(root_.size());
}

std::vector<VersionRun> VersionKeeping::Earlier() const {
    std::vector<VersionRun> runs = VersionRuns(folder_, root_);
    std::erase_if(runs,
                  [&](const VersionRun& run) { return run.name == stamp_ || tried_.contains(run.name); });
    return runs;
}

void VersionKeeping::RemoveExpired(std::int64_t nowLocalSeconds, const VersionLines& say) {
    if (!on_ || !platform::StatusOf(folder_, root_))
        return;
    std::vector<std::string> lines;
    for (const VersionRun& run : ExpiredRuns(Earlier(), nowLocalSeconds, days_)) {
        if (gate_ && gate_->closed())
            break;
        RemoveRun(
            folder_ + run.name, root_, gate_,
            [&](const std::string& path) { return VersionGoneLine(path, days_); }, lines);
    }
    for (const std::string& line : lines)
        say(line);
}

std::uint64_t VersionKeeping::EarlierBytes() const {
    if (!on_)
        return 0;
    std::uint64_t bytes = 0;
    const std::lock_guard lock(roomMutex_);
    for (const VersionRun& run : Earlier())
        bytes += VersionBytes(folder_ + run.name, root_);
    return bytes;
}

bool VersionKeeping::MakeRoom(std::uint64_t seen, std::int64_t needed, const VersionLines& say) {
    if (!on_)
        return false;
    std::vector<std::string> lines;
    {
        const std::lock_guard lock(roomMutex_);
        // Another file made room since this one tried: it tries again before anything more goes.
        if (roomMade_ != seen)
            return true;
        const std::vector<VersionRun> runs = Earlier();
        if (runs.empty())
            return false;
        // A file that would not fit even with every earlier version gone takes none of them with it.
        std::uint64_t could = platform::FreeBytesAvailable(root_).value_or(0);
        for (const VersionRun& run : runs)
            could += VersionBytes(folder_ + run.name, root_);
        if (needed > 0 && could < static_cast<std::uint64_t>(needed))
            return false;
        const VersionRun& oldest = runs.front();
        tried_.insert(oldest.name);
        RemoveRun(
            folder_ + oldest.name, root_, gate_,
            [](const std::string& path) { return VersionGoneForRoomLine(path); }, lines);
        ++roomMade_;
    }
    for (const std::string& line : lines)
        say(line);
    return true;
}

} // namespace trelvani::engine
