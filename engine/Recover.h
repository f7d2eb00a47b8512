#pragma once

#include "engine/BackupListing.h"
#include "engine/BackupPlace.h"
#include "engine/BackupRoutinen.h"
#include "engine/Run.h"
#include "engine/RunOutcome.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trelvani::engine {

// A recover: files of the backup that a copy of quelle into ziel made, put back where they were (the
// copy's mapping inverted) or into another folder. Beside the restore, which copies the destination
// back by the copy's own mapping and stays as it is.
struct RecoverRequest {
    std::string quelle; // the source folder of the copies (the window's Quelle)
    std::string ziel;   // their destination folder, on the medium (the window's Ziel)
    // Files and folders to take back, each inside the backup or at its original place; none (and no
    // versions): all.
    std::vector<std::string> only;
    // Kept versions to take back besides. They go over a newer local file too: a version is older than
    // what replaced it, and it is asked for by its date. Only the same ones are left alone (and with
    // Never every file that is there).
    std::vector<VersionPick> versions;
    // Where they go: empty for their original place, else a folder that takes the backup's tree.
    std::string to;
    bool verify = false;
    // Older local files are replaced, newer ones kept (OlderByNewer); Always replaces newer ones
    // too; Never writes only missing ones. The same ones are never written.
    OverwritePolicy overwrite = OverwritePolicy::OlderByNewer;
    bool testOnly = false;

    // The folder the files go to.
    const std::string& target() const { return to.empty() ? quelle : to; }
};

// Why a recover cannot be asked for at all (no source or destination folder, a target inside the
// medium's destination folder, a path in only or versions that lies neither in the backup nor at the
// original place, a version that names no run); empty when it can.
std::string RecoverRefusal(const BackupPlace& place, const RecoverRequest& request);

// Runs a recover as Run runs a copy: on a thread of its own that co-owns run, with the status texts,
// idle turns, progress and cancel of any run. Checks that the medium's drive and the target's are
// there, takes the medium (no copy into it meanwhile) and the target (as a copy's destination), lists
// what was asked for, then writes what is missing or older (see RecoverPass), or in a test only
// reports it.
RunResult Recover(const std::shared_ptr<BackupRoutinen>& run, const RecoverRequest& request,
                  const RunCallbacks& callbacks);

// The end of a recover as ConcludeRun works it out: the report goes into the destination folder on the
// medium, as every run's does, and the result is worded as a copy's or a test run's.
RunOutcome ConcludeRecover(const std::shared_ptr<BackupRoutinen>& run, const RecoverRequest& request,
                           const RunResult& result, const std::function<void()>& idle = {});

} // namespace trelvani::engine
