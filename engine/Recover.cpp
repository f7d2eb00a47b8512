/*
 * Puts files of a backup back by running Work on a run's thread through RunOnThread. Work first
 * makes sure of both drives, then holds the medium and the target, and lists files just when
 * RecoverRefusal gives no reason. The engine then works through that list, and the counts go to
 * the calling thread through RunThread. ConcludeRecover turns the result into the outcome once the
 * run is over.
 */
#include "engine/Recover.h"

#include "engine/ReportTexts.h"
#include "engine/RunThread.h"
#include "platform/FileStatus.h"
#include "platform/Paths.h"

namespace trelvani::engine {

namespace {

// The path as the system resolves it where it can (a folder not made yet: its text), with the separator.
std::string Resolved(const std::string& path) {
    // The closing separator keeps neighbours apart when paths are compared: "/m/Ziel2/" does not
    // begin with "/m/Ziel/".
    return platform::WithTrailingSeparator(platform::ResolvedPath(path).value_or(path));
}

void Work(BackupRoutinen& engine, const RecoverRequest& request, RunThread& thread) {
    const std::string& target = request.target();
    if (!engine.DriveAvailable(request.ziel) || !engine.DriveAvailable(target)) {
        thread.DriveMissing();
        return;
    }
    thread.Show("Suche nach Dateien...");
    engine.BackupInit(request.verify, static_cast<std::uint8_t>(request.overwrite), thread.Status());
    // The backup does not change under the recover, and its report goes there like every run's.
    if (!engine.HoldMedium(request.ziel)) {
        thread.Busy(request.ziel);
        return;
    }
    // The medium is held by now, so the order is medium first, target second; ended runs are
    // cleared from the target only under this hold.
    if (!engine.HoldDestination(target, request.testOnly)) {
        thread.Busy(target);
        return;
    }
    if (!request.testOnly)
        engine.ClearEndedRuns(target);
    const BackupPlace place = BackupPlaceOf(*engine.Drives, request.quelle, request.ziel);
    std::int32_t found = 0;
    // A refusal is not thrown. It becomes a failure in the report, found stays 0 and the run still
    // ends as a started one.
    if (const std::string refusal = RecoverRefusal(place, request); !refusal.empty())
        engine.ReportFailure(place.backupRoot, target, refusal);
    else
        found = engine.CollectBackup(place, request.only, request.versions, target);
    thread.Show(std::to_string(found) + " Dateien gefunden.");
    std::int32_t copied = 0;
    // Starts as found, so a run cancelled before the pass counts 0 of found.
    std::int32_t total = found;
    if (!engine.CancelRequested)
        engine.RecoverFiles(copied, total, request.testOnly);
    thread.Counts(copied, total);
}

} // namespace

// The first reason found wins. With no other folder given, target() is quelle, so a source folder
// lying inside ziel is refused as well.
std::string RecoverRefusal(const BackupPlace& place, const RecoverRequest& request) {
    if (request.quelle.empty())
        return "kein Quellverzeichnis angegeben";
    if (request.ziel.empty())
        return NoDestinationReason;
    // Into the medium's destination folder nothing goes back: it would write into what it reads.
    if (IsAtOrBelow(Resolved(request.target()), Resolved(request.ziel)))
        return IntoBackupReason;
    for (const std::string& path : request.only)
        if (!place.RelativeOf(path))
            return path + ": " + OutsideBackupReason;
    // The stamp is tested before the path, because the path is looked up within that stamp's run.
    for (const VersionPick& pick : request.versions) {
        if (!StampSeconds(pick.stamp))
            return pick.stamp + ": " + NoVersionRunReason;
        if (!VersionRelativeOf(place, pick.stamp, pick.path))
            return pick.path + ": " + OutsideBackupReason;
    }
    return {};
}

// The request is captured by value: the thread of a run given up may outlive the caller's own.
RunResult Recover(const std::shared_ptr<BackupRoutinen>& run, const RecoverRequest& request,
                  const RunCallbacks& callbacks) {
    return RunOnThread(
        run, request.testOnly, callbacks,
        [request](BackupRoutinen& engine, RunThread& thread) { Work(engine, request, thread); });
}

// Source and destination are swapped against a copy, since files come from ziel; the report folder
// is therefore passed on its own.
RunOutcome ConcludeRecover(const std::shared_ptr<BackupRoutinen>& run, const RecoverRequest& request,
                           const RunResult& result, const std::function<void()>& idle) {
    RunRequest asRun;
    asRun.source = request.ziel;
    asRun.destination = request.target();
    asRun.testOnly = request.testOnly;
    return ConcludeRun(run, asRun, result, request.ziel, idle);
}

} // namespace trelvani::engine
