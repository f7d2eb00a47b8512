#pragma once

#include "engine/BackupRoutinen.h"
#include "engine/Run.h"

#include <functional>
#include <memory>
#include <string>

namespace trelvani::engine {

// Whether a run went ahead, or why not.
enum class RunStart {
    Started,
    DriveMissing,    // the destination's drive is not there, or did not answer before a cancel
    DestinationBusy, // another live run of ours writes into the destination
};

// What became of the report of a run.
enum class ReportFate {
    NotDue, // the run did not start
    Written,
    NotWritten, // refused by the medium or the folder; a previous report stays
    Late,       // given up while the medium held it: a thread of the run may still be in that call
};

// Why the run did not start when the destination's drive is missing.
inline constexpr const char* DriveMissingSentence = "Ziellaufwerk nicht verbunden!";
// Why no report was written when the destination field is empty.
inline constexpr const char* NoDestinationReason = "kein Zielverzeichnis angegeben";

// The end of a run, worked out once: the window shows it, the command line prints it and takes its
// exit status from it.
struct RunOutcome {
    RunStart start = RunStart::DriveMissing;
    // Why the run did not start, as the user reads it; empty for a run that started.
    std::string refusal;
    bool testOnly = false;
    // The engine's counts and flags: copied, total, failed, cancelled, given up, a test run's bytes.
    RunResult result;
    ReportFate report = ReportFate::NotDue;
    // Where the report went, or was to go.
    std::string reportFile;
    // Why it was not written, the system's reason; for a test run into a folder that is not there
    // yet followed by TestMakesNothing.
    std::string reportReason;
    // What the run did; for a test run what a copy would write (else empty); how many files failed
    // (empty without failures). Shown whether or not the report was written: without it they are all
    // the user has.
    std::string resultSentence;
    std::string sizeSentence;
    // A test run: what the kept versions take on the medium (empty where it holds none).
    std::string versionsSentence;
    std::string failureSentence;

    bool started() const { return start == RunStart::Started; }
    bool reportWritten() const { return report == ReportFate::Written; }
    // A thread of the run may still be in a system call that never returns: the run or its report was
    // given up.
    bool callStillHeld() const { return result.abandoned || report == ReportFate::Late; }
};

// Concludes a run that Run returned for request: unless it did not start, writes its report into
// zielFolder (the destination field's folder, also for a restore) as SaveReportInTime does, calling
// idle meanwhile, and words the result. The run keeps its destination: the caller ends it (EndRun).
RunOutcome ConcludeRun(const std::shared_ptr<BackupRoutinen>& run, const RunRequest& request,
                       const RunResult& result, const std::string& zielFolder,
                       const std::function<void()>& idle = {});

} // namespace trelvani::engine
