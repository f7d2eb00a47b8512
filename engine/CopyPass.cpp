// The copy pass: the file table in order, each file by the overwrite rule copied, verified or only
// reported. Where the destination's medium answers each call only after a round trip (a network share,
// a FUSE medium), several files are in flight at once; what shows stays as one file after the other
// would make it (see FileWork and TakeTurn).
#include "engine/CopyPass.h"

#include "engine/Checksum.h"
#include "engine/ReportTexts.h"
#include "engine/StatusAhead.h"
#include "platform/CaseMapping.h"
#include "platform/FileCopy.h"
#include "platform/FileStatus.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"
#include "platform/Reasons.h"
#include "platform/Volume.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

namespace trelvani::engine {

// One file of the pass on its way. Off its turn, what shows (report lines, counts, changes to the
// source) waits in `later`, in the order it happened; in its turn it is done at once.
struct CopyPass::FileWork {
    std::int32_t index = -1;
    bool inTurn = true; // one file after the other: every file is in its turn
    bool dropped = false;
    bool exists = false;    // the destination was there when the file was looked at
    bool lookedAt = true;   // false: not looked for, its folder was made by this pass
    bool keeps = false;     // a destination it replaces is kept as a version
    std::int32_t twin = -1; // an earlier file with the same name but for letter case
    std::int64_t moved = 0; // bytes this file moved
    std::vector<std::function<void()>> later;
    // Set once the file's copy waits in a group: a cancel no longer drops it.
    std::shared_ptr<std::atomic<bool>> landing;
};

namespace {

// The file the calling thread works on, while it is off its turn.
thread_local void* offTurn = nullptr;
// Whether the calling thread is one of the pass's workers: their status texts are shown by the pass's
// own thread.
thread_local bool onWorker = false;

// A group of replaced files is closed at 64 copies or 64 MiB. Their flushes are made together (the disk
// gets their writing as one stream, one journal commit serves them all), and beyond some dozens of files
// a larger group gains little; each copy waiting in it holds three descriptors (source, temporary
// file, folder), which stays far below the usual limit of 1024, with copies in flight beside it. The
// bytes bound what a run given up during the group has copied in vain, and how long lines wait.
constexpr int GroupFiles = 64;
constexpr std::int64_t GroupBytes = std::int64_t{64} << 20;

} // namespace

CopyPass::CopyPass(PassRun run)
    : run_(std::move(run)) {}

CopyPass::~CopyPass() = default;

void CopyPass::Shown(std::function<void()> what) {
    if (offTurn) {
        static_cast<FileWork*>(offTurn)->later.push_back(std::move(what));
        return;
    }
    // Behind replaced files not yet in place, nothing of a later file may show.
    if (!group_.empty()) {
        group_.push_back({-1, false, nullptr, std::move(what)});
        return;
    }
    what();
}

bool CopyPass::GroupFull() const {
    return groupCopies_ >= GroupFiles || groupBytes_ >= GroupBytes;
}

bool CopyPass::WaitsInGroup(std::int32_t index) const {
    // A table from one walk names no destination twice: no name is made for the look.
    return run_.table.MayHoldTwice() && !groupNames_.empty() &&
           groupNames_.contains(run_.table.Destname(static_cast<std::size_t>(index)));
}

void CopyPass::StatusDue(std::int32_t done) {
    // Behind an open group the text waits for the files before it to land, so that its count is
    // theirs; the files after it need not wait for it meanwhile.
    if (!group_.empty()) {
        group_.push_back({-1, true, nullptr, [this, done] { ShowStatus(done); }});
        if (onWorker)
            statusDeferredAt_ = done;
        return;
    }
    if (onWorker)
        statusAt_.push_back(run_.copiedCount);
    else
        ShowStatus(done);
}

void CopyPass::ShowStatus(std::int32_t done) {
    if (!onWorker) {
        if (run_.progress)
            run_.progress(PassStatus(done, run_.fileCount, run_.copiedCount));
        return;
    }
    // From a worker the pass's thread shows it, and the worker waits for that, as a file waits for the
    // text before it.
    std::unique_lock lock(flightMutex_);
    statusAt_.push_back(run_.copiedCount);
    flightChanged_.notify_all();
    while (statusShownAt_ < done && !Cancelled())
        flightChanged_.wait_for(lock, std::chrono::milliseconds(100));
}

bool CopyPass::TakeTurn(FileWork& work) {
    if (work.inTurn)
        return true;
    offTurn = nullptr;
    {
        std::unique_lock lock(flightMutex_);
        const auto self = std::find_if(inFlight_.begin(), inFlight_.end(),
                                       [&](const InFlight& file) { return file.index == work.index; });
        self->waiting = true;
        // A cancel or a give-up is a flag without a signal: looked at ten times a second.
        const auto due = [&] {
            return doneInOrder_ == work.index &&
                   (work.index % 100 != 0 || !run_.progress || statusShownAt_ >= work.index ||
                    statusDeferredAt_ >= work.index);
        };
        while (!due() && !Cancelled())
            flightChanged_.wait_for(lock, std::chrono::milliseconds(100));
        // A dropped file only takes its temporary file away: no call of it is worth naming.
        if (Cancelled()) {
            work.dropped = true;
            return false;
        }
        std::find_if(inFlight_.begin(), inFlight_.end(), [&](const InFlight& file) {
            return file.index == work.index;
        })->waiting = false;
    }
    // The files before this one are done: its turn.
    work.inTurn = true;
    for (auto& what : work.later)
        Shown(std::move(what));
    work.later.clear();
    return true;
}

bool CopyPass::WouldWrite(std::size_t index, const std::optional<platform::FileStatus>& status) const {
    if (!status || status->isDirectory)
        return true;
    if (run_.overwriteMode == 0)
        return platform::LocalDayCount(status->lastWrite) <
               RoundDownDayCount(run_.table.Filedate(index), medium_.timeStepNs);
    return run_.overwriteMode != 2;
}

std::optional<std::uint64_t> CopyPass::DestinationFreeBytes() const {
    // The destination may not be there yet (a test run makes nothing): the nearest folder above it.
    std::string folder = run_.destFolder;
    for (;;) {
        if (const auto free = platform::FreeBytesAvailable(folder))
            return free;
        while (!folder.empty() && folder.back() == platform::PathSeparator)
            folder.pop_back();
        const std::size_t slash = folder.find_last_of(platform::PathSeparator);
        if (folder.empty() || slash == std::string::npos)
            return std::nullopt;
        folder.resize(slash + 1);
    }
}

std::int64_t CopyPass::BytesToWrite(std::int64_t all, std::uint64_t free) {
    if (all <= static_cast<std::int64_t>(free))
        return all; // fits even if every file were written: no need to look closer
    // A closer look only where it matters: what the pass will write, less what it replaces.
    std::int64_t needed = 0;
    for (std::size_t i = 0; i < run_.table.size(); ++i) {
        if (Cancelled())
            break;
        const auto status = platform::StatusOf(run_.table.Destname(i), run_.destFolder);
        if (status && status->isLink)
            continue;
        // A replaced file that is kept as a version keeps its room.
        if (WouldWrite(i, status))
            needed += run_.table.Filelen(i) -
                      (status && !status->isDirectory && !run_.versions.On() ? status->size : 0);
    }
    return needed;
}

int CopyPass::WorkersFor(const platform::MediumTraits& medium) const {
    if (run_.copyWorkers > 0)
        return std::min(run_.copyWorkers, 16);
    return medium.callNs >= BackupRoutinen::LatencyBoundCallNs ? BackupRoutinen::LatencyBoundWorkers : 1;
}

bool CopyPass::Run(bool testOnly) {
    platform::ForgetOpenFolders();
    run_.currentIndex = 0;
    probed_ = false;
    newTree_ = false;
    medium_ = {};
    memo_ = std::make_unique<platform::CopyMemo>();
    foldedDestinations_.clear();
    {
        const std::lock_guard lock(foldersMutex_);
        readyFolders_.clear();
        madeFolders_.clear();
    }
    bytesDone_ = 0;
    const std::int64_t all = run_.table.Bytes();
    bytesTotal_ = all;
    copying_ = !testOnly;
    if (run_.fileCount > 0)
        ProbeDestination(testOnly);
    // A copy that will not fit is known before the first file.
    if (!testOnly && run_.noRoom && run_.fileCount > 0) {
        if (const auto free = DestinationFreeBytes()) {
            const std::int64_t needed = BytesToWrite(all, *free);
            // What earlier runs' versions take is room too: they go, the oldest first, when it runs out.
            const auto room = [&] {
                return static_cast<std::int64_t>(*free) +
                       (run_.versions.On() ? static_cast<std::int64_t>(run_.versions.EarlierBytes()) : 0);
            };
            if (needed > static_cast<std::int64_t>(*free) && needed > room() && !run_.noRoom(needed, *free))
                run_.cancelRequested = true;
        }
    }
    int workers = WorkersFor(medium_);
    // Into a tree that is not there yet every file is a copy: where the files hold content, two in
    // flight halve the kernel's share of the wait on a local disk. Tiny files, and a pass that mostly
    // looks at files that are there, are quicker alone (the turns cost more than the work they share).
    if (workers == 1 && newTree_ && run_.copyWorkers == 0 && run_.fileCount > 0 &&
        all / run_.fileCount >= BackupRoutinen::NewTreeBytesPerFile)
        workers = BackupRoutinen::NewFolderWorkers;
    bool completed = false;
    try {
        completed =
            workers > 1 && run_.fileCount > 1 ? PassInFlight(workers, testOnly) : PassInOrder(testOnly);
    } catch (...) {
        CloseGroup();
        throw;
    }
    // At the end, or at a cancel: the files whose turn came are put in place, the others were dropped.
    CloseGroup();
    platform::ForgetOpenFolders();
    copying_ = false;
    return completed;
}

bool CopyPass::PassInOrder(bool testOnly) {
    // Looks made ahead hold as long as only the pass writes: a test run writes nothing, and a table from
    // one walk names each destination once, so no file of the pass writes where a later one was looked at.
    std::unique_ptr<StatusAhead> ahead;
    const int threads = run_.aheadThreads ? run_.aheadThreads() : 0;
    if (threads > 1 && (testOnly || !run_.table.MayHoldTwice()) &&
        run_.fileCount - run_.currentIndex > static_cast<std::int32_t>(StatusAhead::Piece))
        ahead = std::make_unique<StatusAhead>(run_.table, run_.destFolder,
                                              static_cast<std::size_t>(run_.currentIndex.load()),
                                              static_cast<std::size_t>(run_.fileCount.load()), threads);
    struct Ahead {
        StatusAhead*& in;
        ~Ahead() { in = nullptr; }
    } inPass{ahead_};
    ahead_ = ahead.get();
    while (run_.currentIndex < run_.fileCount) {
        if (Cancelled())
            return false;
        FileWork work;
        work.index = run_.currentIndex;
        if (medium_.foldsCase)
            work.twin = CaseTwin(work.index);
        // A file named twice in the table meets what its first visit wrote, which may wait in the group.
        if (WaitsInGroup(work.index))
            CloseGroup();
        ProcessFile(work.index, testOnly, work);
        ++run_.currentIndex;
        if (run_.currentIndex % 100 == 0)
            StatusDue(run_.currentIndex);
        if (GroupFull())
            CloseGroup();
        if (Cancelled())
            return false;
    }
    return true;
}

bool CopyPass::PassInFlight(int workers, bool testOnly) {
    // Files are handed out in table order; each is looked at, copied and verified off its turn, and
    // shows (lines, counts, the rename over the old destination) in its turn, after all before it.
    // So the report, the counts and the status texts are those of one file after the other, and a
    // cancel leaves what a cancel between two files would: nothing of a later file shows.
    std::int32_t next = run_.currentIndex;
    int running = workers;
    {
        const std::lock_guard lock(flightMutex_);
        doneInOrder_ = run_.currentIndex;
        statusShownAt_ = run_.currentIndex;
        statusDeferredAt_ = run_.currentIndex;
        statusAt_.clear();
        inFlight_.clear();
    }
    const auto worker = [&] {
        onWorker = true;
        for (;;) {
            FileWork work;
            {
                std::unique_lock lock(flightMutex_);
                // A file named twice in the table waits for its first visit: the second one then
                // finds what the first one wrote, as it would one after the other.
                const auto sameName = [&] {
                    return std::any_of(inFlight_.begin(), inFlight_.end(), [&](const InFlight& other) {
                        return run_.table.SameDestination(static_cast<std::size_t>(next),
                                                          static_cast<std::size_t>(other.index));
                    });
                };
                // Its first visit may also wait in the group: then the group lands first, by the
                // file whose turn it is, or here once all before this one are done.
                while (next < run_.fileCount && !Cancelled() && (sameName() || WaitsInGroup(next))) {
                    if (!sameName() && doneInOrder_ == next && !closingGroup_) {
                        closingGroup_ = true;
                        lock.unlock();
                        CloseGroup();
                        lock.lock();
                        closingGroup_ = false;
                        continue;
                    }
                    flightChanged_.wait_for(lock, std::chrono::milliseconds(100));
                }
                if (next >= run_.fileCount || Cancelled()) {
                    --running;
                    flightChanged_.notify_all();
                    return;
                }
                work.index = next++;
                inFlight_.push_back({work.index, false});
                if (medium_.foldsCase)
                    work.twin = CaseTwin(work.index);
            }
            work.inTurn = false;
            offTurn = &work;
            ProcessFile(work.index, testOnly, work);
            TakeTurn(work);
            offTurn = nullptr;
            // Still in its turn: a full group lands now.
            if (!work.dropped && GroupFull())
                CloseGroup();
            const std::lock_guard lock(flightMutex_);
            std::erase_if(inFlight_, [&](const InFlight& file) { return file.index == work.index; });
            if (!work.dropped) {
                doneInOrder_ = work.index + 1;
                run_.currentIndex = doneInOrder_;
                if (doneInOrder_ % 100 == 0)
                    StatusDue(doneInOrder_);
            }
            flightChanged_.notify_all();
        }
    };
    std::vector<std::thread> threads;
    // The workers end before this function does, also when a status text throws: the pass then stops.
    struct Joined {
        std::vector<std::thread>& threads;
        std::atomic<bool>& stop;
        ~Joined() {
            if (std::uncaught_exceptions() > 0)
                stop = true;
            for (std::thread& thread : threads)
                thread.join();
        }
    } joined{threads, run_.cancelRequested};
    for (int i = 0; i < workers; ++i)
        threads.emplace_back(worker);
    // The status texts come from this thread, as they do one file after the other.
    std::size_t shown = 0;
    for (;;) {
        std::vector<std::int32_t> due;
        bool finished;
        {
            std::unique_lock lock(flightMutex_);
            flightChanged_.wait_for(lock, std::chrono::milliseconds(100),
                                    [&] { return running == 0 || statusAt_.size() > shown; });
            due.assign(statusAt_.begin() + static_cast<std::ptrdiff_t>(shown), statusAt_.end());
            finished = running == 0;
        }
        for (const std::int32_t copiedThen : due) {
            ++shown;
            const auto done = static_cast<std::int32_t>(shown * 100);
            if (run_.progress)
                run_.progress(PassStatus(done, run_.fileCount, copiedThen));
            const std::lock_guard lock(flightMutex_);
            statusShownAt_ = done;
            flightChanged_.notify_all();
        }
        if (finished && due.empty())
            break;
    }
    return run_.currentIndex >= run_.fileCount && !Cancelled();
}

void CopyPass::ProbeDestination(bool testOnly) {
    if (probed_)
        return;
    probed_ = true;
    const auto status = platform::StatusOf(run_.destFolder);
    if (!status || !status->isDirectory) {
        // A test run makes nothing; without a destination folder there is nothing to compare with.
        if (testOnly || platform::MakeFolderWithParents(run_.destFolder, {}, &run_.gate))
            return;
    }
    newTree_ = !testOnly && !run_.rootCopy.empty() && !platform::StatusOf(run_.rootCopy, run_.destFolder);
    medium_ = platform::ProbeMedium(run_.destFolder, &run_.gate);
}

std::int32_t CopyPass::CaseTwin(std::int32_t index) {
    const auto i = static_cast<std::size_t>(index);
    const std::u32string folded = platform::FoldCase(run_.table.Destname(i));
    const std::uint64_t key = std::hash<std::u32string>()(folded);
    const auto [first, last] = foldedDestinations_.equal_range(key);
    for (auto it = first; it != last; ++it) {
        const auto other = static_cast<std::size_t>(it->second);
        if (run_.table.SameDestination(other, i))
            return -1; // the same file matched twice: the overwrite rule decides
        if (platform::FoldCase(run_.table.Destname(other)) == folded)
            return it->second;
    }
    foldedDestinations_.emplace(key, index);
    return -1;
}

std::vector<std::int32_t> CopyPass::FilesInCall() const {
    std::vector<std::int32_t> files;
    {
        const std::lock_guard lock(flightMutex_);
        for (const InFlight& file : inFlight_)
            if (!file.waiting)
                files.push_back(file.index);
        files.insert(files.end(), closing_.begin(), closing_.end());
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

PassProgress CopyPass::Progress() const {
    PassProgress p;
    p.copying = copying_;
    p.bytesDone = bytesDone_;
    p.bytesTotal = bytesTotal_;
    const std::lock_guard lock(currentMutex_);
    p.currentFile = currentFile_;
    return p;
}

void CopyPass::ProcessFile(std::int32_t index, bool testOnly) {
    ProbeDestination(testOnly);
    FileWork work;
    work.index = index;
    if (medium_.foldsCase)
        work.twin = CaseTwin(index);
    ProcessFile(index, testOnly, work);
    CloseGroup();
}

void CopyPass::ProcessFile(std::int32_t index, bool testOnly, FileWork& work) {
    const Dateirec rec = run_.table[static_cast<std::size_t>(index)];
    const std::string& source = rec.FileName;
    const std::string& destination = rec.Destname;
    if (work.inTurn) {
        const std::lock_guard lock(flightMutex_);
        inFlight_.push_back({index, false});
    }
    // Whatever happens to the file, it counts in the total with what really moved, and it is no
    // longer in flight.
    struct Settle {
        CopyPass& pass;
        FileWork& work;
        std::int64_t size;
        bool inOrder;
        ~Settle() {
            pass.bytesTotal_ += work.moved - size;
            if (inOrder) {
                const std::lock_guard lock(pass.flightMutex_);
                std::erase_if(pass.inFlight_, [&](const InFlight& file) { return file.index == work.index; });
            }
        }
    } settle{*this, work, testOnly ? 0 : rec.Filelen, work.inTurn};
    try {
        if (work.twin >= 0) {
            const std::string reason =
                CaseTwinReason(run_.table.FileName(static_cast<std::size_t>(work.twin)));
            Shown([=, this] { run_.reportFailure(source, destination, reason); });
            return;
        }
        // Below the destination root no link is followed: one in the way is named, never written through.
        // In a folder this pass made, the destination is looked for only if the rename finds one.
        std::optional<platform::FileStatus> status;
        work.lookedAt = testOnly || !InMadeFolder(destination);
        if (work.lookedAt) {
            auto early = ahead_ && work.inTurn ? ahead_->Take(static_cast<std::size_t>(index)) : std::nullopt;
            status = early ? *early : platform::StatusOf(destination, run_.destFolder);
        }
        if (status && status->isLink) {
            Shown([=, this] { run_.reportFailure(source, destination, LinkReason); });
            return;
        }
        work.exists = status && !status->isDirectory;
        const bool write = WouldWrite(static_cast<std::size_t>(index), status);
        if (write && testOnly) {
            const std::int64_t size = rec.Filelen;
            Shown([=, this] {
                run_.gate.whileOpen([&] {
                    run_.report.add(ChangedLine(source, destination));
                    ++run_.copiedCount;
                    run_.changedBytes += size;
                });
            });
        } else if (write) {
            {
                const std::lock_guard lock(currentMutex_);
                currentFile_ = source;
            }
            CopyInto(source, destination, work);
        }
    } catch (const std::system_error& e) {
        // A cancel in the middle of a file is the run's end, not the file's fault.
        if (e.code() != std::errc::operation_canceled) {
            const std::string reason = platform::ReasonText(e.code());
            Shown([=, this] { run_.reportFailure(source, destination, reason); });
        }
    } catch (const std::exception& e) {
        const std::string reason = e.what();
        Shown([=, this] { run_.reportFailure(source, destination, reason); });
    }
}

std::error_code CopyPass::ReadyFolder(const std::string& folder) {
    {
        std::unique_lock lock(foldersMutex_);
        folderReady_.wait(lock, [&] { return !makingFolders_.contains(folder); });
        if (readyFolders_.contains(folder))
            return {};
        makingFolders_.insert(folder);
    }
    std::error_code error;
    const auto folderStatus = platform::StatusOf(folder, run_.destFolder);
    const bool made = !folderStatus || !folderStatus->isDirectory;
    if (!made) {
        // What an ended run of ours left beside the files it was writing goes now; nothing else.
        platform::RemoveStaleCopyTemps(
            folder, run_.destFolder,
            [this](const std::string& tag) { return run_.markOf(tag) == platform::MarkState::Ended; },
            &run_.gate);
    } else {
        error = platform::MakeFolderWithParents(folder, run_.destFolder, &run_.gate);
    }
    const std::lock_guard lock(foldersMutex_);
    makingFolders_.erase(folder);
    // A folder that could not be made is tried again by the next file that needs it.
    if (!error)
        readyFolders_.insert(folder);
    if (!error && made)
        madeFolders_.insert(folder);
    folderReady_.notify_all();
    return error;
}

bool CopyPass::InMadeFolder(const std::string& destination) {
    // Only where a rename keeps an existing name: whatever is found there then gets the overwrite rule.
    if (!memo_->renameKeepsExistingNames())
        return false;
    const std::size_t slash = destination.find_last_of(platform::PathSeparator);
    if (slash == std::string::npos)
        return false;
    const std::string folder = destination.substr(0, slash + 1);
    const std::lock_guard lock(foldersMutex_);
    return madeFolders_.contains(folder);
}

bool CopyPass::ReplaceFound(platform::SafeCopy& copy, const std::string& source,
                            const std::string& destination, std::int32_t index) {
    // A file of that name came after all (the table names it twice, or someone else wrote it): looked at
    // now, as it would have been first, and the overwrite rule decides.
    const auto status = platform::StatusOf(destination, run_.destFolder);
    if (status && status->isLink) {
        run_.reportFailure(source, destination, LinkReason);
        return false;
    }
    if (index < 0 || !WouldWrite(static_cast<std::size_t>(index), status))
        return false;
    if (status && !status->isDirectory)
        platform::ClearReadOnly(destination, run_.destFolder, &run_.gate);
    copy.replaceExisting();
    return true;
}

void CopyPass::CopyInto(const std::string& source, const std::string& destination, FileWork& work) {
    const std::size_t slash = destination.find_last_of(platform::PathSeparator);
    if (slash != std::string::npos) {
        if (const auto error = ReadyFolder(destination.substr(0, slash + 1))) {
            if (error != std::errc::operation_canceled) {
                const std::string reason = platform::ReasonText(error);
                Shown([=, this] { run_.reportFailure(source, destination, reason); });
            }
            return;
        }
    }
    CopyAndVerify(source, destination, work);
}

void CopyPass::CopyFailed(const std::string& source, const std::string& destination, std::error_code error) {
    // A cancelled copy leaves the old destination and no line: the run ends as cancelled.
    if (error != std::errc::operation_canceled) {
        const std::string reason = platform::ReasonText(error);
        Shown([=, this] { run_.reportFailure(source, destination, reason); });
    }
}

void CopyPass::ClearSourceAttributes(const std::string& source) {
    // Only the file itself, below the walk's root: never one that a link in the source leads to.
    ClearFileAttributes(source, run_.sourceRoot, &run_.gate);
}

void CopyPass::CountCopy(const std::string& source, const std::string& destination) {
    Shown([=, this] {
        run_.gate.whileOpen([&] {
            ++run_.copiedCount;
            run_.report.add(CopiedLine(source, destination));
        });
    });
}

bool CopyPass::MakeRoom(std::uint64_t seen, std::int64_t needed) {
    if (!run_.versions.On() || Cancelled())
        return false;
    return run_.versions.MakeRoom(seen, needed, [this](const std::string& line) {
        Shown([this, line] { run_.gate.whileOpen([&] { run_.report.add(line); }); });
    });
}

bool CopyPass::FillConsistently(platform::SafeCopy& copy, const std::string& source,
                                const std::string& destination, FileWork& work) {
    const std::int64_t size = work.index >= 0 ? run_.table.Filelen(static_cast<std::size_t>(work.index)) : 0;
    // Once more when the source changed meanwhile; a file that keeps changing is not copied.
    for (int fills = 0; fills < 2; ++fills) {
        bool changed = false;
        const std::uint64_t seen = run_.versions.RoomMade();
        if (const auto error = copy.fill(changed)) {
            // What this try wrote goes with the next one: the rest is what the medium lacks.
            if (error == std::errc::no_space_on_device &&
                MakeRoom(seen, std::max<std::int64_t>(size - copy.bytesHeld(), 0))) {
                --fills;
                continue;
            }
            CopyFailed(source, destination, error);
            return false;
        }
        if (!changed)
            return true;
        if (Cancelled())
            return false;
    }
    Shown([=, this] { run_.reportFailure(source, destination, ChangedReason); });
    return false;
}

void CopyPass::Commit(std::unique_ptr<platform::SafeCopy> copy, const std::string& source,
                      const std::string& destination, FileWork& work) {
    // What comes before the rename and changes nothing of the destination is not made in the turn: on a
    // share route, its round trips would add up one file after the other.
    copy->finishAhead();
    // The old destination is replaced only in the file's turn: a cancel before it keeps it.
    if (!TakeTurn(work))
        return;
    const std::shared_ptr<platform::SafeCopy> held = std::move(copy);
    const bool joins = held->canFlushTogether();
    // The destination's read-only state goes only as it is replaced, so that a file a cancel drops
    // leaves its destination as it was.
    auto land = [this, held, source, destination, index = work.index, lookedAt = work.lookedAt,
                 exists = work.exists, keeps = work.keeps] {
        if (exists)
            platform::ClearReadOnly(destination, run_.destFolder, &run_.gate);
        Land(*held, source, destination, index, lookedAt, exists, keeps);
    };
    if (!joins && group_.empty()) {
        land();
        return;
    }
    // Its turn has come: from now on a cancel no longer drops it, the group's close lands it.
    if (work.landing)
        *work.landing = true;
    // Whether it joins the flush is asked again at the close: by then the medium may be known better.
    group_.push_back({work.index, false, held, std::move(land)});
    if (run_.table.MayHoldTwice()) {
        const std::lock_guard lock(flightMutex_);
        groupNames_.insert(destination);
    }
    ++groupCopies_;
    if (work.index >= 0)
        groupBytes_ += run_.table.Filelen(static_cast<std::size_t>(work.index));
}

void CopyPass::Land(platform::SafeCopy& copy, const std::string& source, const std::string& destination,
                    std::int32_t index, bool lookedAt, bool exists, bool keeps) {
    // The rename and its line are one step: a run given up in between still names this file.
    if (!run_.gate.enter())
        return;
    std::uint64_t seen = run_.versions.RoomMade();
    std::error_code error = copy.commit();
    if (error == std::errc::file_exists && !lookedAt) {
        run_.gate.leave();
        if (!ReplaceFound(copy, source, destination, index) || !run_.gate.enter())
            return;
        exists = true;
        seen = run_.versions.RoomMade();
        error = copy.commit();
    }
    // A full medium may refuse the version's folder or the rename's name: room first, then again.
    while (error == std::errc::no_space_on_device && copy.canCommitAgain() && MakeRoom(seen, 0)) {
        seen = run_.versions.RoomMade();
        error = copy.commit();
    }
    if (!error && exists && keeps)
        run_.versions.CountKept();
    bool copied = false;
    run_.gate.leaveWith([&] {
        if (!error) {
            ++run_.copiedCount;
            run_.report.add(CopiedLine(source, destination));
            copied = true;
        } else if (error != std::errc::operation_canceled) {
            ++run_.failedCount;
            run_.report.add(WithReason(ErrorLine(source, destination), platform::ReasonText(error)));
        }
    });
    if (copied && copy.sourceHasAttributesToClear())
        ClearSourceAttributes(source);
}

void CopyPass::CloseGroup() {
    if (group_.empty())
        return;
    // Taken out first: what the landings show goes straight to the report.
    std::vector<Landing> group;
    group.swap(group_);
    groupCopies_ = 0;
    groupBytes_ = 0;
    const auto inCall = [this](std::vector<std::int32_t> files) {
        const std::lock_guard lock(flightMutex_);
        closing_ = std::move(files);
    };
    struct Closed {
        CopyPass& pass;
        ~Closed() {
            const std::lock_guard lock(pass.flightMutex_);
            pass.closing_.clear();
            pass.groupNames_.clear();
            pass.flightChanged_.notify_all();
        }
    } closed{*this};
    // A cancel that came before does not stop what had its turn; one at a status text in the group
    // stops the pass there, as it would one file after the other: what waited behind it is dropped.
    const bool cancelledBefore = Cancelled();
    std::vector<platform::SafeCopy*> copies;
    std::vector<std::int32_t> flushing;
    for (const Landing& landing : group) {
        if (landing.copy) {
            copies.push_back(landing.copy.get());
            flushing.push_back(landing.index);
        }
    }
    inCall(std::move(flushing));
    // A closed gate stops it: the copies then answer their commits as cancelled, and stay.
    platform::FlushTogether(copies);
    for (Landing& landing : group) {
        inCall(landing.index >= 0 ? std::vector<std::int32_t>{landing.index} : std::vector<std::int32_t>{});
        landing.land();
        if (landing.status && !cancelledBefore && Cancelled())
            break;
    }
}

void CopyPass::CopyAndVerify(const std::string& source, const std::string& destination) {
    FileWork work;
    CopyAndVerify(source, destination, work);
    CloseGroup();
}

void CopyPass::CopyAndVerify(const std::string& source, const std::string& destination, FileWork& work) {
    platform::CopyControl control;
    control.root = run_.destFolder;
    control.tag = run_.tempTag();
    control.gate = &run_.gate;
    // Once the copy waits in a group its turn has come: only the gate stops it then.
    work.landing = std::make_shared<std::atomic<bool>>(false);
    control.cancelled = [this, landing = work.landing] { return !*landing && Cancelled(); };
    control.moved = [this, &work](std::int64_t bytes) {
        work.moved += bytes;
        bytesDone_ += bytes;
    };
    control.memo = memo_.get();
    control.route = run_.share.get();
    control.replaces = work.exists;
    control.lookedAt = work.lookedAt;
    // What the copy replaces is kept as a version of this run. A file the table names twice is kept
    // once: its second visit replaces what the first one wrote.
    if (run_.versions.On()) {
        control.keepReplacedAt = run_.versions.KeepPathOf(destination);
        if (!control.keepReplacedAt.empty() && run_.table.MayHoldTwice() &&
            platform::StatusOf(control.keepReplacedAt, run_.destFolder))
            control.keepReplacedAt.clear();
        work.keeps = !control.keepReplacedAt.empty();
    }
    // Everything happens in the temporary copy: the destination changes only when the copy is whole
    // (and verified, where asked), so a copy that fails never takes the old one's place.
    std::uint64_t seen = run_.versions.RoomMade();
    auto held = std::make_unique<platform::SafeCopy>(source, destination, control);
    // Even its temporary file may need room on a full medium.
    while (held->error() == std::errc::no_space_on_device && MakeRoom(seen, 0)) {
        seen = run_.versions.RoomMade();
        held = std::make_unique<platform::SafeCopy>(source, destination, control);
    }
    platform::SafeCopy& copy = *held;
    if (const auto error = copy.error()) {
        CopyFailed(source, destination, error);
        return;
    }
    const auto cancelled = [this] { return Cancelled(); };
    for (int copies = 1;; ++copies) {
        if (!FillConsistently(copy, source, destination, work))
            return;
        if (!run_.verifyCopies) {
            Commit(std::move(held), source, destination, work);
            return;
        }
        bool same = false;
        try {
            same = SameContent(source, copy, cancelled);
        } catch (const std::system_error& e) {
            if (e.code() == std::errc::operation_canceled)
                return;
            // The attempt was made and counts; what could not be read back is the file's error. The
            // source keeps its attributes: nothing landed.
            CountCopy(source, destination);
            const std::string reason = platform::ReasonText(e.code());
            Shown([=, this] { run_.reportFailure(source, destination, reason); });
            return;
        }
        if (same) {
            Commit(std::move(held), source, destination, work);
            return;
        }
        // Every attempt copies, counts and reports; the differing copy never replaces the old file, and
        // the source keeps its attributes (on Windows the archive bit tells other programs it is saved).
        CountCopy(source, destination);
        if (copies == BackupRoutinen::MaxCopies) {
            Shown([=, this] { run_.reportFailure(source, destination, VerifyReason); });
            return;
        }
        if (Cancelled())
            return;
    }
}

double FileDateOf(const std::string& name) {
    const auto status = platform::StatusOf(name);
    return status ? platform::LocalDayCount(status->lastWrite) : 0;
}

void ClearFileAttributes(const std::string& name, const std::string& root, platform::CallGate* gate) {
    platform::ClearReadOnly(name, root, gate);
}

double RoundDownDayCount(double dayCount, std::int64_t granularityNs) {
    const std::int64_t stepMs = granularityNs / 1'000'000;
    if (stepMs <= 1 || dayCount == 0)
        return dayCount;
    const std::int64_t ms = platform::LocalMsFromDayCount(dayCount);
    const std::int64_t floor = ms / stepMs * stepMs - ((ms % stepMs < 0) ? stepMs : 0);
    return platform::DayCountFromLocalMs(floor);
}

} // namespace trelvani::engine
