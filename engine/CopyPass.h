#pragma once

#include "engine/BackupRoutinen.h"
#include "engine/ReportStore.h"
#include "platform/CallGate.h"
#include "platform/FileCopy.h"
#include "platform/FileStatus.h"
#include "platform/Medium.h"
#include "platform/RunRecords.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace trelvani::engine {

// What the copy pass takes from its run, and nothing more: the table it works through, the counts and the
// report it adds to, the gate that every call and line passes, the run's settings and its marks. The run
// owns the pass, so all of it outlives the pass.
struct PassRun {
    const FileList& table;
    const std::atomic<std::int32_t>& fileCount;
    std::atomic<std::int32_t>& currentIndex;
    std::atomic<std::int32_t>& copiedCount;
    std::atomic<std::int32_t>& failedCount;
    std::atomic<std::int64_t>& changedBytes;
    ReportStore& report;
    platform::CallGate& gate;
    // Set by the pass too: a copy that will not fit and is not wanted, a status text that threw.
    std::atomic<bool>& cancelRequested;
    const bool& verifyCopies;
    const std::uint8_t& overwriteMode;
    const ProgressCallback& progress;
    const std::string& destFolder;
    // The walk's root, the only place on the source's side whose files the pass may change.
    const std::string& sourceRoot;
    // Where the root goes in the destination.
    const std::string& rootCopy;
    const int& copyWorkers;
    const std::function<bool(std::int64_t needed, std::uint64_t free)>& noRoom;
    // The tag of the run's temporary files, and whose run another tag is.
    std::function<const std::string&()> tempTag;
    std::function<platform::MarkState(const std::string& tag)> markOf;
    // How many threads look at the destinations ahead of a pass one file after the other.
    std::function<int()> aheadThreads;
    // The share the copies reach through the program's own client, or none.
    const std::shared_ptr<const platform::ShareRoute>& share;
    // The error line of a file, counted as failed.
    std::function<void(const std::string& source, const std::string& destination, const std::string& reason)>
        reportFailure;
    // Where replaced files are kept, and how room is made on a full medium.
    VersionKeeping& versions;
};

class StatusAhead;

// The copy pass of a run: the file table in order, each file by the overwrite rule copied, verified or only
// reported, one file after the other or several in flight. Its state lasts one pass and is made anew by
// the next; its progress may be read from any thread.
class CopyPass {
public:
    explicit CopyPass(PassRun run);
    ~CopyPass();
    CopyPass(const CopyPass&) = delete;
    CopyPass& operator=(const CopyPass&) = delete;

    // The whole table from its current index; false when the pass was cancelled.
    bool Run(bool testOnly);
    void ProcessFile(std::int32_t index, bool testOnly);
    void CopyAndVerify(const std::string& source, const std::string& destination);
    int WorkersFor(const platform::MediumTraits& medium) const;
    PassProgress Progress() const;
    std::optional<std::uint64_t> DestinationFreeBytes() const;
    std::int64_t BytesToWrite(std::int64_t all, std::uint64_t free);
    // The files in flight that are in a call (not those waiting for their turn), in table order.
    std::vector<std::int32_t> FilesInCall() const;

private:
    struct FileWork;
    bool Cancelled() const { return run_.cancelRequested.load() || run_.gate.closed(); }
    // Measures the destination's medium once per pass, as soon as its folder is there.
    void ProbeDestination(bool testOnly);
    // Another file of this run already has destination's name on a medium that ignores letter case.
    // The earlier file's index, or -1.
    std::int32_t CaseTwin(std::int32_t index);
    // The pass one file after the other, or with several in flight; false when it was cancelled.
    bool PassInOrder(bool testOnly);
    bool PassInFlight(int workers, bool testOnly);
    void ProcessFile(std::int32_t index, bool testOnly, FileWork& work);
    // A file in flight waits here until the files before it are done, then does what shows (report
    // lines, counts, the rename); false when the pass was cancelled meanwhile: the file is dropped.
    bool TakeTurn(FileWork& work);
    // Something that shows: now, or in the file's turn.
    void Shown(std::function<void()> what);
    // One copy attempt that did not land counted, with its line.
    void CountCopy(const std::string& source, const std::string& destination);
    // The copy's content, consistent: a source that changed while it was copied is copied once more,
    // and one that found the medium full once more after room was made.
    bool FillConsistently(platform::SafeCopy& copy, const std::string& source, const std::string& destination,
                          FileWork& work);
    // The medium is full and the file needs about needed bytes more: earlier runs' versions go, the
    // oldest first, their lines shown with the file's. seen: RoomMade before the file's try. False when
    // nothing more can go.
    bool MakeRoom(std::uint64_t seen, std::int64_t needed);
    // In the file's turn: the copy takes its destination's place now, or joins the open group.
    void Commit(std::unique_ptr<platform::SafeCopy> copy, const std::string& source,
                const std::string& destination, FileWork& work);
    // The rename of a whole copy over its destination, with its line and counts.
    // keeps: the replaced destination is kept as a version (counted once it is replaced).
    void Land(platform::SafeCopy& copy, const std::string& source, const std::string& destination,
              std::int32_t index, bool lookedAt, bool exists, bool keeps);
    // Flushes the group's copies together, then lands them and shows what waited behind them, in
    // table order.
    void CloseGroup();
    bool GroupFull() const;
    // Whether the file's destination is one a copy waiting in the group goes to (the table names it twice).
    bool WaitsInGroup(std::int32_t index) const;
    // The status text after the done'th file: now, or behind the open group.
    void StatusDue(std::int32_t done);
    void ShowStatus(std::int32_t done);
    // A destination the pass did not look for was found at the commit: whether to replace it.
    bool ReplaceFound(platform::SafeCopy& copy, const std::string& source, const std::string& destination,
                      std::int32_t index);
    void CopyFailed(const std::string& source, const std::string& destination, std::error_code error);
    void ClearSourceAttributes(const std::string& source);
    // Whether the overwrite mode writes the entry over what the destination holds (status).
    bool WouldWrite(std::size_t index, const std::optional<platform::FileStatus>& status) const;
    // Makes the destination's folder (or removes what ended runs left there) and copies.
    void CopyInto(const std::string& source, const std::string& destination, FileWork& work);
    void CopyAndVerify(const std::string& source, const std::string& destination, FileWork& work);
    // The destination's folder made, or looked at and cleared of what ended runs left there: once per
    // folder and pass, by one file while the others of that folder wait.
    std::error_code ReadyFolder(const std::string& folder);
    // Whether destination lies in a folder this pass made (empty then), on a medium whose rename keeps
    // an existing name: such a file is not looked for first.
    bool InMadeFolder(const std::string& destination);

    PassRun run_;
    // The destinations looked at ahead, during a pass one file after the other.
    StatusAhead* ahead_ = nullptr;
    // What the destination's medium keeps, measured once per pass.
    platform::MediumTraits medium_;
    bool probed_ = false;
    // The root's copy was not there when the pass began: every file of it is new.
    bool newTree_ = false;
    // What the destination's media refused during this pass.
    std::unique_ptr<platform::CopyMemo> memo_ = std::make_unique<platform::CopyMemo>();
    // On a medium that ignores letter case: the folded destination names so far, by hash.
    std::unordered_multimap<std::uint64_t, std::int32_t> foldedDestinations_;
    // The destination folders this pass found or made, and those a file is making now.
    std::mutex foldersMutex_;
    std::condition_variable folderReady_;
    std::unordered_set<std::string> readyFolders_;
    std::unordered_set<std::string> makingFolders_;
    std::unordered_set<std::string> madeFolders_;
    // The files of the pass in flight (for naming a held call: not one that waits for its turn, which
    // makes no call), and how far the pass got with files done in table order; the pass's threads wait
    // on flightChanged_.
    struct InFlight {
        std::int32_t index;
        bool waiting;
    };
    mutable std::mutex flightMutex_;
    std::condition_variable flightChanged_;
    std::vector<InFlight> inFlight_;
    std::int32_t doneInOrder_ = 0;
    // The files done when the last status text had been shown: the file after a hundredth one waits
    // for it, so that a cancel at that text stops the pass where it would one file after the other.
    std::int32_t statusShownAt_ = 0;
    // With files in flight: the status texts due, as the copied count they show, in order; and the
    // last one that waits behind a group (the file after it need not wait for it).
    std::vector<std::int32_t> statusAt_;
    std::int32_t statusDeferredAt_ = 0;
    // Whole copies that replace their destinations, whose turn has come, waiting for their flushes,
    // made together before their renames; and behind them, in table order, everything that shows of
    // the files after them (lines, counts, status texts, the renames of new files), so that the report
    // and the order in which destinations change stay those of one file after the other. Touched only
    // by the file in its turn, or by the pass's thread once no file is in flight.
    struct Landing {
        std::int32_t index = -1;                  // -1: only shows
        bool status = false;                      // a status text
        std::shared_ptr<platform::SafeCopy> copy; // flushed with the group's where it can be
        std::function<void()> land;
    };
    std::vector<Landing> group_;
    int groupCopies_ = 0;
    std::int64_t groupBytes_ = 0;
    // The group's files in a call of its close, for naming a held call; the destinations in the group
    // until it has landed; whether a file waiting to be handed out closes it (all under flightMutex_).
    std::vector<std::int32_t> closing_;
    std::unordered_set<std::string> groupNames_;
    bool closingGroup_ = false;
    // The pass's progress: sizes of the table, less what is passed over, against what moved.
    std::atomic<bool> copying_{false};
    std::atomic<std::int64_t> bytesDone_{0};
    std::atomic<std::int64_t> bytesTotal_{0};
    mutable std::mutex currentMutex_;
    std::string currentFile_;
};

// The last-write time of the file or folder at name as a local day count; 0 when it is not found.
double FileDateOf(const std::string& name);

// Clears the read-only state of the file at name; a failure is ignored. With a root, only a file below
// it, reached through real folders, is changed, never one a link leads to.
void ClearFileAttributes(const std::string& name, const std::string& root = {},
                         platform::CallGate* gate = nullptr);

// A day count rounded down to a file system's step of granularityNs nanoseconds.
double RoundDownDayCount(double dayCount, std::int64_t granularityNs);

} // namespace trelvani::engine
