/*
 * Turns what a run returned into one outcome for display. A run that did not start leaves early
 * with a refusal, and its report stays NotDue. For a started run the report comes first; a
 * ReportError there is caught and recorded, so the result sentences are worded either way.
 */
#include "engine/RunOutcome.h"

namespace trelvani::engine {

RunOutcome ConcludeRun(const std::shared_ptr<BackupRoutinen>& run, const RunRequest& request,
                       const RunResult& result, const std::string& zielFolder,
                       const std::function<void()>& idle) {
    RunOutcome outcome;
    outcome.testOnly = request.testOnly;
    outcome.result = result;
    // Asked before started, which is false for a busy run too: the other order would blame the
    // drive.
    if (result.busy) {
        outcome.start = RunStart::DestinationBusy;
        outcome.refusal =
            BusySentence(result.busyDestination.empty() ? request.destination : result.busyDestination);
        return outcome;
    }
    if (!result.started) {
        // The run checks the destination's drive first and starts nothing without it.
        outcome.start = RunStart::DriveMissing;
        outcome.refusal = DriveMissingSentence;
        return outcome;
    }
    outcome.start = RunStart::Started;

    outcome.report = ReportFate::Written;
    try {
        // Thrown inside the try so that an empty folder ends like a refused write: NotWritten,
        // with ReportName as the path.
        if (zielFolder.empty())
            throw ReportError(ReportName, NoDestinationReason);
        outcome.reportFile = run->ReportFileFor(zielFolder);
        SaveReportInTime(run, outcome.reportFile, {{}, idle});
    } catch (const ReportError& e) {
        // Only the two out-of-time reasons make the report Late, and with it callStillHeld true.
        const bool late = e.reason == ReportTooLateReason || e.reason == ReportHeldReason;
        outcome.report = late ? ReportFate::Late : ReportFate::NotWritten;
        outcome.reportFile = e.path;
        outcome.reportReason = e.reason;
        // A test run makes nothing: a destination folder that is not there yet keeps its result.
        if (request.testOnly && e.reason == FolderMissingReason)
            outcome.reportReason += TestMakesNothing;
    }

    outcome.resultSentence = ResultSentence(result, request.testOnly);
    if (request.testOnly) {
        outcome.sizeSentence = SizeSentence(result);
        outcome.versionsSentence = VersionsSentence(result);
    }
    outcome.failureSentence = FailureSentence(result);
    return outcome;
}

} // namespace trelvani::engine
