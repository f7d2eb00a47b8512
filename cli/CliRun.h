#pragma once

#include "cli/CommandLine.h"

#include <atomic>
#include <iosfwd>

namespace trelvani::engine {
class BackupRoutinen;
}

namespace trelvani::cli {

// Exit statuses of trelvani-cli.
enum ExitStatus {
    ExitDone = 0,
    ExitReportHasErrors = 1,
    ExitFileUnreadable = 1, // checksum: a file named could not be read as a plain file
    ExitUsage = 2,
    ExitDriveMissing = 3,
    ExitReportNotWritten = 4,
    ExitCancelled = 130,
};

// Runs a test, copy or restore the way the window's commands do, without their questions.
// Status texts go to err, the result text to out.
int RunBackupCommand(const Invocation& invocation, engine::BackupRoutinen& engine, std::ostream& out,
                     std::ostream& err);

// Prints each file's checksum as eight lower-case hex digits, a blank and the name; a file that cannot
// be read (missing, a folder, a pipe, a device) is a line on err and makes the status 1.
int ChecksumCommand(const Invocation& invocation, std::ostream& out, std::ostream& err);

} // namespace trelvani::cli
