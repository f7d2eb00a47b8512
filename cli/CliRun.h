#pragma once

#include "cli/CommandLine.h"
#include "common/StateFolder.h"

#include <iosfwd>
#include <memory>
#include <string>

namespace trelvani::engine {
class BackupRoutinen;
struct RunOutcome;
} // namespace trelvani::engine

namespace trelvani::cli {

// Exit statuses of trelvani-cli.
enum ExitStatus {
    ExitDone = 0,
    ExitReportHasErrors = 1,
    ExitFileUnreadable = 1, // checksum: a file named could not be read as a plain file
    ExitUsage = 2,
    ExitDriveMissing = 3,
    ExitReportNotWritten = 4,
    ExitDestinationBusy = 5, // another run of ours writes into the destination; nothing was run
    ExitScheduleRefused = 6, // schedule: the system's scheduler refused or did not answer
    ExitCancelled = 130,
};

// The exit status of a run that ended so: a report not written outweighs a cancel, a cancel outweighs
// failures.
int ExitStatusOf(const engine::RunOutcome& outcome);

// Runs a test, copy or restore the way the window's commands do, without their questions.
// Status texts go to err, the result text to out. run is the run object, made for this one run.
int RunBackupCommand(const Invocation& invocation, const std::shared_ptr<engine::BackupRoutinen>& run,
                     std::ostream& out, std::ostream& err);

// Takes files back from the backup that a copy of the source folder made in the destination folder,
// where they were (or --to another folder): the chosen ones (--only), those missing or older there; a
// test (--test) only tells what it would write. Status texts go to err, the result text to out.
int RunRecoverCommand(const Invocation& invocation, const std::shared_ptr<engine::BackupRoutinen>& run,
                      std::ostream& out, std::ostream& err);

// The window program's per-user places, whose settings and records the command line shares.
common::StateLocations WindowLocations();

// Where the window program's state folder keeps the records of runs (locks, marks of temporary files).
std::string RunRecordFolder();

// Sets, removes or (without a time) shows the schedule of the invocation's name, for --config or the
// configuration NAME.ini in the state folder. Exit 2 for a configuration that cannot be read, 6 when
// the system's scheduler refuses or does not answer.
int ScheduleCommand(const Invocation& invocation, std::ostream& out, std::ostream& err);

// Prints each file's checksum as eight lower-case hex digits, a blank and the name; a file that cannot
// be read (missing, a folder, a pipe, a device) is a line on err and makes the status 1.
int ChecksumCommand(const Invocation& invocation, std::ostream& out, std::ostream& err);

} // namespace trelvani::cli
