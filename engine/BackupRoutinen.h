#pragma once

#include "engine/Dirscan.h"
#include "engine/FileList.h"
#include "engine/ReportStore.h"
#include "engine/VersionKeeping.h"
#include "platform/CallGate.h"
#include "platform/Drives.h"
#include "platform/Medium.h"
#include "platform/RunRecords.h"
#include "platform/ShareRoute.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <locale>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace trelvani::engine {

// Where a copy pass stands, for a progress display: the bytes moved so far against the bytes of the
// files it writes (files found unchanged leave the sum as they are passed over), and the file it is at.
struct PassProgress {
    bool copying = false; // a real run's copy pass is going on
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;
    std::string currentFile;
};

// Receives the status texts of a run.
using ProgressCallback = std::function<void(const std::string& text)>;

// The reason of a ReportError for a report whose folder is not there (yet).
inline constexpr const char* FolderMissingReason = "der Zielordner existiert noch nicht";

// A report that could not be written; what() names the file and the system's reason.
class ReportError : public std::runtime_error {
public:
    ReportError(const std::string& fileName, const std::string& why)
        : std::runtime_error(fileName + ": " + why)
        , path(fileName)
        , reason(why) {}
    std::string path;
    std::string reason;
};

class CopyPass;
class RecoverPass;
struct BackupPlace;
struct PassRun;
struct VersionPick;

// The state of one synchronisation run and its phases: reset (BackupInit), collection of the file
// table (CollectFiles, CollectExcluded), the copy pass (BackupFiles, which hands the table to its
// CopyPass) and the report (SaveReport).
// One object per run (NextRun): the run's thread co-owns it, so a run that is given up while a system
// call holds its thread keeps its own state alive, and nothing of it is shared with the next run.
class BackupRoutinen {
public:
    BackupRoutinen();
    ~BackupRoutinen();
    BackupRoutinen(const BackupRoutinen&) = delete;
    BackupRoutinen& operator=(const BackupRoutinen&) = delete;

    // --- run state ---
    // In the order found; a file matched twice is there twice.
    FileList FileTable;
    // The counts are atomic: a run given up while its thread waits in a system call is read from
    // another thread.
    std::atomic<std::int32_t> FileCount{0};
    std::atomic<std::int32_t> CurrentIndex{0};
    std::atomic<std::int32_t> CopiedCount{
        0}; // every copy attempt in a real run, every difference in a test run
    std::atomic<std::int32_t> FailedCount{
        0}; // error lines: files and folders that could not be read or copied
    std::atomic<std::int32_t> SkippedCount{
        0}; // lines for what is left out on purpose (pipes, links back up, ...)
    // The bytes of the files a test run found different: what a copy would write.
    std::atomic<std::int64_t> ChangedBytes{0};
    // A test run: what the kept versions take in the destination, when it holds a versions folder.
    // Set on the run's thread, read once it has ended.
    std::optional<std::uint64_t> KeptVersionBytes;
    bool VerifyCopies = false;
    std::uint8_t OverwriteMode = 0; // 0 older by newer, 1 always, 2 never; anything else as 1
    ProgressCallback ProgressProc;
    std::string DestFolder;
    // Written through AddReportLine while the run's gate is open; read once it is closed or the run ended.
    ReportStore Report;
    std::vector<std::string> ExcludeList;
    // Set by the cancel command, or by a signal handler: lock-free so that is allowed.
    std::atomic<bool> CancelRequested{false};
    static_assert(std::atomic<bool>::is_always_lock_free);

    // --- surroundings, replaceable for tests ---
    std::shared_ptr<const platform::DriveModel> Drives;
    std::function<std::chrono::system_clock::time_point()> Clock;
    std::locale Locale;
    // Where this user's runs keep their destination locks and the marks of their temporary files
    // (platform/RunRecords.h); empty: no lock is taken, and no temporary file is ever taken for an
    // ended run's.
    std::string RecordFolder;
    // Asked before a copy pass that needs more room than the destination has (bytes needed, bytes
    // free); false ends the run as cancelled before the first file. Unset: the pass goes on.
    std::function<bool(std::int64_t needed, std::uint64_t free)> NoRoom;
    // How often a differing copy is made before the file is reported as failed.
    static constexpr int MaxCopies = 3;
    // How many files the copy pass has in flight at once: 0 lets the destination's medium decide (a few
    // where each call is a round trip, one on a local disk), 1 is one file after the other.
    int CopyWorkers = 0;
    // How many threads list the source's folders ahead of the walk: 0 lets the machine decide, 1 is the
    // walk alone.
    int ListingThreads = 0;
    int ListingThreadsFor() const;
    // A share that the program connected and speaks to itself: the copies into folders it covers go
    // through its own connections (platform/ShareRoute.h). None: every copy goes through the folders.
    std::shared_ptr<const platform::ShareRoute> Share;
    // Where the route to the share is made first, on the run's thread before a copy pass (a login on a
    // server may take a while); Share once it gives one.
    std::function<std::shared_ptr<const platform::ShareRoute>()> OpenShare;
    // The files in flight where the medium is latency-bound, and from how long a call on it takes.
    static constexpr int LatencyBoundWorkers = 4;
    // The files in flight on a local disk into a tree that is not there yet, from how many bytes a
    // file on average.
    static constexpr int NewFolderWorkers = 2;
    static constexpr std::int64_t NewTreeBytesPerFile = 16 * 1024;
    static constexpr std::int64_t LatencyBoundCallNs = 20'000;

    // --- operations ---
    bool DriveAvailable(const std::string& path) const;
    void BackupInit(bool verify, std::uint8_t overwriteMode, ProgressCallback progress);
    std::int32_t CollectFiles(const std::string& root, const std::string& destFolder,
                              const std::string& filter);
    std::int32_t CollectExcluded(const std::string& root, const std::string& filter);
    bool AddFileProc(const std::string& folder, const platform::DirEntry& entry);
    bool AddExcludedProc(const std::string& folder, const platform::DirEntry& entry);
    std::string MakeDestName(const std::string& sourceName) const;
    // Writes the report whole or not at all: a new file beside fileName, renamed over it (over a link
    // of that name too, never through it). Throws ReportError; the previous report then stays.
    // With a gate, a closed gate stops the writing.
    // Its temporary file carries the run's tag, and what ended runs left in that folder goes first.
    void SaveReport(const std::string& fileName, platform::CallGate* gate = nullptr);
    // The report's writing was given up: its temporary file may stay, so the run's mark stays too.
    void KeepMark() { keepMark_ = true; }
    // The run is over, its report written or not: it lets go of its destination and its mark, so that
    // a window left open after it blocks no other run. While a thread of the run is still in a call
    // (a run or report given up), both stay until that thread ends, since the call may still land;
    // the mark of such a run stays as an ended run's, for a later run to clear what it left.
    void EndRun();
    // A thread that makes the run's calls begins and ends (Run's, the report's).
    void EnterThread();
    void LeaveThread();
    // The report's place in zielFolder: ReportFileName, unless a file of the table is copied to that
    // very name (letter case aside); then the report goes beside it as "Tolvrin (Bericht).txt" (or
    // "... (Bericht 2).txt" ...), so that it never replaces a file of the user's.
    std::string ReportFileFor(const std::string& zielFolder) const;

    // The copy pass between its start and end lines; the end line only when it was not cancelled.
    // With versions kept, those that expired go after the start line, and a line says how many
    // replaced files this run kept.
    void BackupFiles(std::int32_t& copied, std::int32_t& total, bool testOnly);

    // A copy into destination keeps the files it replaces in a folder of this run's start in the
    // versions folder there, and earlier runs' versions for days (see VersionKeeping). After
    // BackupInit, which turns it off again.
    void KeepVersions(const std::string& destination, int days);
    const VersionKeeping& Versions() const { return versions_; }
    // What the versions folder in destination holds, in bytes; nothing without one.
    std::optional<std::uint64_t> VersionsTaken(const std::string& destination) const;

    // The collection of a recover: the files of the backup at place below the paths of only (inside
    // the backup or at the original place; none: the whole backup), each going back to target (the
    // original place or another folder) + its path below the backup. A search line per path.
    std::int32_t CollectBackup(const BackupPlace& place, const std::vector<std::string>& only,
                               const std::string& target);
    // The same with kept versions of files and folders besides (only and versions both empty: the
    // whole backup), which follow the backup's files in the table.
    std::int32_t CollectBackup(const BackupPlace& place, const std::vector<std::string>& only,
                               const std::vector<VersionPick>& versions, const std::string& target);
    // The recover's pass (RecoverPass) between the start and end lines.
    void RecoverFiles(std::int32_t& copied, std::int32_t& total, bool testOnly);
    // Takes the folder a recover reads from, so that no copy of ours writes into it meanwhile (nothing
    // is made there); false when a live run holds it. Let go with the destination.
    bool HoldMedium(const std::string& folder);
    void ProcessFile(std::int32_t index, bool testOnly);
    void CopyAndVerify(const std::string& source, const std::string& destination);
    // How many files the pass has in flight for the destination's medium as measured (CopyWorkers).
    int WorkersFor(const platform::MediumTraits& medium) const;

    // Where the copy pass stands; safe from any thread.
    PassProgress Progress() const;

    // Free bytes where the destination is, or above it while it is not there yet.
    std::optional<std::uint64_t> DestinationFreeBytes() const;
    // What the copy pass will write, less what it replaces: all bytes of the table (all) when they fit
    // in free anyway, else a look at each destination.
    std::int64_t BytesToWrite(std::int64_t all, std::uint64_t free);

    // The current time as the report stamps it.
    std::string Now() const;

    // Appends a line to Report; once the run is given up, lines are dropped.
    void AddReportLine(const std::string& line);
    // Gives the run up while a system call holds its thread: from now on it makes no call that
    // changes anything and adds no line; a call still inside is named in a last line.
    void GiveUp();
    bool GivenUp() const { return gate_.closed(); }
    // Takes the destination for this run, so that no other run of ours writes into it meanwhile
    // (made first when missing); false when a live run holds it.
    // A test run makes no folder: it holds the destination by the name it would have.
    bool HoldDestination(const std::string& destination, bool testOnly = false);
    // Removes what runs into the held destination left when they ended before their work (killed,
    // given up), wherever below it that lies, and then their marks: one walk, only when such a run
    // is on record.
    void ClearEndedRuns(const std::string& destination);
    // A file or folder that could not be read or copied: the error line with the system's reason.
    void ReportFailure(const std::string& source, const std::string& destination, const std::string& reason);
    // Something left out on purpose, with the reason.
    void ReportSkipped(const std::string& source, const std::string& destination, const std::string& reason);

private:
    static std::vector<std::string> SplitFilter(const std::string& filter);
    // One walk of the tree per pattern, in the order written, each followed by the status text with
    // the count found so far.
    void WalkPatterns(const std::string& rootFolder, const std::string& filter, const ScanCallback& add,
                      const std::function<std::int32_t()>& found);
    static std::u32string FoldedName(const std::string& name);
    void OnScanIssue(ScanIssue issue, const std::string& folder, std::error_code error);
    // How much of path names its drive (the part a destination name leaves out).
    std::size_t DrivePart(const std::string& path) const;
    // The destination folder of a source folder (MakeDestName of it), worked out once per folder.
    const std::string& DestFolderFor(const std::string& folder);
    bool Cancelled() const { return CancelRequested.load() || gate_.closed(); }
    // The tag of this run's temporary files; the run's mark is made with the first real copy.
    const std::string& TempTag();
    // Whether a name of the temporary form is one of our runs' (and so no file of the user's).
    platform::MarkState MarkOf(const std::string& tag);
    Dirscan scanner_;
    // The folded names of ExcludeList, so that a lookup does not cost a search of the list.
    std::unordered_set<std::u32string> excludedNames_;
    // The last source folder met and its destination folder.
    std::string lastSourceFolder_;
    std::string lastDestFolder_;
    // Folders already named in a report line during this run: each only once, however many walks.
    std::unordered_set<std::string> reportedFolders_;
    // Every call of the run that changes something, and every line of its report, pass here.
    mutable platform::CallGate gate_;
    std::unique_ptr<platform::RunMark> mark_;
    // The held destination's resolved path, as the run's mark names it (under endMutex_).
    std::string destinationKey_;
    std::once_flag markMade_;
    platform::DestinationLock destinationLock_;
    // The walk's root, the only place on the source's side whose files the run may change.
    std::string sourceRoot_;
    // Where the walk's root goes in the destination.
    std::string rootCopy_;
    // A recover's table: the files from here on are kept versions.
    std::int32_t versionPicksFrom_ = std::numeric_limits<std::int32_t>::max();
    // Collects what lies at the chosen paths below place's backup.
    void CollectFrom(const BackupPlace& place, std::vector<std::string> chosen);
    std::atomic<bool> keepMark_{false};
    // The run's threads still going, and whether the run is over: the last one lets go.
    std::mutex endMutex_;
    int threads_ = 0;
    bool ended_ = false;
    void LetGo();
    platform::DestinationLock mediumLock_;
    // A recover's pass, not the copy pass, is the run's (for its progress and the files in a call).
    std::atomic<bool> recovering_{false};
    VersionKeeping versions_;
    // What either pass takes from the run.
    PassRun PassRunOf();
    // Declared last: they refer to the run's state above, and go first.
    std::unique_ptr<CopyPass> pass_;
    std::unique_ptr<RecoverPass> recover_;
};

// A new run object with the same surroundings (mounts, clock, locale, folders, files in flight) as like.
std::shared_ptr<BackupRoutinen> NextRun(const BackupRoutinen& like);

// What the walker found in a folder entry that is not a plain file: the reason it is not copied, or
// empty for a plain file (and for an entry that could not be read, whose reason is the system's).
std::string SpecialKindReason(platform::EntryKind kind);

} // namespace trelvani::engine
