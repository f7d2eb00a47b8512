// How the command line turns a run's end into its exit status.
#include "cli/CliRun.h"
#include "engine/RunOutcome.h"

#include <gtest/gtest.h>

using namespace trelvani;
using engine::ReportFate;
using engine::RunStart;

// The rows fix which fact wins when several hold: an unwritten report outranks a cancel, and a
// cancel outranks failures. With cancelled true and failed 1 the status is 130, but 4 once the
// report is NotWritten.
TEST(ExitStatus, ARunsEndMapsToOneStatus) {
    const struct {
        const char* what;
        RunStart start;
        ReportFate report;
        bool cancelled;
        // A count that does not carry through: 2 failures still give status 1.
        int failed;
        int status;
    } cases[] = {
        {"done", RunStart::Started, ReportFate::Written, false, 0, 0},
        {"done with failures", RunStart::Started, ReportFate::Written, false, 2, 1},
        {"cancelled", RunStart::Started, ReportFate::Written, true, 0, 130},
        {"cancelled with failures", RunStart::Started, ReportFate::Written, true, 1, 130},
        {"report refused", RunStart::Started, ReportFate::NotWritten, false, 0, 4},
        {"report refused after a cancel with failures", RunStart::Started, ReportFate::NotWritten, true, 1,
         4},
        {"report given up", RunStart::Started, ReportFate::Late, true, 0, 4},
        {"no drive", RunStart::DriveMissing, ReportFate::NotDue, false, 0, 3},
        {"destination busy", RunStart::DestinationBusy, ReportFate::NotDue, false, 0, 5},
    };
    for (const auto& c : cases) {
        engine::RunOutcome outcome;
        outcome.start = c.start;
        outcome.report = c.report;
        // Both flags are derived from start so that the outcome cannot contradict itself; for
        // DriveMissing both are false and start alone names the reason.
        outcome.result.started = c.start == RunStart::Started;
        outcome.result.busy = c.start == RunStart::DestinationBusy;
        outcome.result.cancelled = c.cancelled;
        outcome.result.failed = c.failed;
        // The row's name goes into the message, since all rows share this line.
        EXPECT_EQ(cli::ExitStatusOf(outcome), c.status) << c.what;
    }
}
