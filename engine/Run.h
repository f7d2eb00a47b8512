#pragma once

#include "engine/BackupRoutinen.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace trelvani::engine {

// What to do with a file that exists on both sides, as the window's policy lists it. The value is the
// engine's mode byte; NoneSelected (no item chosen) overwrites like Always.
enum class OverwritePolicy : std::uint8_t {
    OlderByNewer = 0,
    Always = 1,
    Never = 2,
    NoneSelected = 255,
};

// The policy's selected index as the engine takes it: none selected (-1) is NoneSelected.
OverwritePolicy OverwritePolicyOf(int selectedIndex);

// One run as the window and the command line start it.
struct RunRequest {
    std::string source;
    std::string destination;
    std::string filter;
    bool exclusion = false; // the patterns name what to leave out
    bool verify = false;
    OverwritePolicy overwrite = OverwritePolicy::OlderByNewer;
    bool testOnly = false;
    // A copy onto the medium keeps the files it replaces in the destination's versions folder, and
    // versions for so many days (BackupRoutinen::KeepVersions). Not for a test or the restore.
    bool keepVersions = false;
    int versionDays = DefaultVersionDays;
};

struct RunResult {
    bool started = false; // false: nothing happened (see busy), no report is due
    // Another live run of ours writes into the destination (busyDestination); this run did not start.
    bool busy = false;
    std::string busyDestination;
    std::int32_t copied = 0;
    std::int32_t total = 0;
    std::int32_t failed = 0;  // error lines of the report
    std::int32_t skipped = 0; // what was left out on purpose
    bool cancelled = false;
    // A system call held the run past the cancel; the run was given up: its report is complete up to
    // that point and names a call still held, and the run changes nothing more. Its thread, which
    // co-owns the run object, ends on its own.
    bool abandoned = false;
    // A test run: the bytes a copy would write, and what is free where the destination is (or would be).
    std::int64_t bytesToCopy = 0;
    std::optional<std::uint64_t> freeBytes;
    // A test run: what the versions kept in the destination take, where it holds any.
    std::optional<std::uint64_t> versionBytes;
};

struct RunCallbacks {
    // The status texts, on the calling thread, in order; the run waits until each has been shown.
    std::function<void(const std::string& text)> status;
    // Called on the calling thread at least every tenth of a second while nothing else comes.
    std::function<void()> idle;
    // A copy needs more room than the destination has: asked on the calling thread before the first
    // file; false ends the run as cancelled. Unset: the copy goes on and writes what fits.
    std::function<bool(std::int64_t needed, std::uint64_t free)> noRoom{};
    // Where the copy pass stands, on the calling thread about ten times a second while the run lasts.
    std::function<void(const PassProgress&)> progress{};
};

// A progress display's reading of a run: the rate over the last seconds and the time left.
class ProgressReading {
public:
    // Takes a snapshot taken now; steady clock seconds as a double for testability.
    void take(const PassProgress& progress, double seconds);
    double bytesPerSecond() const { return rate_; }
    // Seconds left at the current rate; negative while unknown.
    double secondsLeft() const;
    // "12,3 MB von 45,6 MB (27 %), 3,2 MB/s, noch 0:14"
    std::string text() const;
    int percent() const;

private:
    PassProgress last_;
    double lastSeconds_ = -1;
    double rate_ = 0;
};

// Checks the destination's drive, then, on a thread of its own that co-owns run, takes the destination
// (real runs), collects and copies, while the calling thread shows the status texts and stays
// responsive. A cancel (run->CancelRequested, set from any thread or a signal handler; set before the
// call, the run stops at its first chance) ends the run within about a second, whatever system call it
// is in. One object per run (NextRun).
RunResult Run(const std::shared_ptr<BackupRoutinen>& run, const RunRequest& request,
              const RunCallbacks& callbacks);

// Writes the run's report to fileName off the calling thread, which calls idle meanwhile. Once a
// cancel is pending (run->CancelRequested: a cancelled or given-up run, or one asked for during the
// writing) the writing gets about a second more; then it is given up and writes nothing more.
// Throws ReportError when the report is not written (in time).
void SaveReportInTime(const std::shared_ptr<BackupRoutinen>& run, const std::string& fileName,
                      const RunCallbacks& callbacks);
// Said after FolderMissingReason for a test run, which makes nothing.
inline constexpr const char* TestMakesNothing = " (ein Test legt nichts an)";
// The reason of a ReportError for a report that the medium did not take in time.
inline constexpr const char* ReportTooLateReason = "der Datenträger antwortet nicht";
// The same while the medium still holds the last call: the report may still appear.
inline constexpr const char* ReportHeldReason =
    "der Datenträger antwortet nicht, der Bericht kann noch verspätet erscheinen";

// The report file of a run: "Tolvrin.txt" in the destination field's folder.
inline constexpr const char* ReportName = "Tolvrin.txt";
// Its name when a file of the user's goes to "Tolvrin.txt" there (BackupRoutinen::ReportFileFor).
inline constexpr const char* ReportNamesakeName = "Tolvrin (Bericht).txt";
std::string ReportFileName(const std::string& zielFolder);

// The result message without its question, e.g. "Kopieren beendet, 3 von 5 Dateien kopiert/überschrieben."
std::string ResultSentence(const RunResult& result, bool testOnly);
// The question that offers the report.
inline constexpr const char* ReportQuestion = "Wollen sie die Meldungen einsehen?";
// Said after the result when files failed: how many; empty for a run without failures.
std::string FailureSentence(const RunResult& result);
// A byte count as people read it: "980 Bytes", "12,3 MB", "1,5 GB" (binary units, decimal comma).
std::string ByteText(std::uint64_t bytes);
// After a test run's result: how much a copy would write and how much room there is.
std::string SizeSentence(const RunResult& result);
// After that: what the kept versions take on the medium; empty where it holds none.
std::string VersionsSentence(const RunResult& result);
// Before a copy that will not fit: how much it needs and how much is free.
std::string NoRoomSentence(std::int64_t needed, std::uint64_t free);
// Why a run did not start while another one writes into its destination.
std::string BusySentence(const std::string& destination);

} // namespace trelvani::engine
