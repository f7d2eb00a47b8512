#pragma once

#include "cli/CommandLine.h"
#include "common/RunSettings.h"
#include "engine/Run.h"

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>

namespace trelvani::engine {
class BackupRoutinen;
struct RunOutcome;
} // namespace trelvani::engine

namespace trelvani::cli {

// What every run command of trelvani-cli does the same way around its run.

// The window program, whose settings and records the command line shares.
inline constexpr const char* WindowProgramName = "trelvani";

// The run settings: from --config, or else from the file the window program starts with (else its
// defaults), with the options of the command line over them. Nothing on a configuration file that
// cannot be read (said on err, and without the program's name in why).
std::optional<common::RunSettings> SettingsOf(const Invocation& invocation, std::ostream& err,
                                              std::string* why = nullptr);

// A copy for a configuration file has ended with status: its end goes into the configuration's record
// in the state folder; when the configuration has a schedule and the run failed, a desktop notice
// tells the user. reason says why it failed; outcome, where the run started, its counts and report.
void RecordCopyEnd(const Invocation& invocation, int status, const std::string& reason,
                   const engine::RunOutcome* outcome, std::ostream& err);

// A path typed on a command line or in a file, taken from the working folder.
std::string Absolute(const std::string& path);

// The status texts on standard error: one line that keeps updating on a terminal, a line each
// otherwise, none when quiet; on a terminal also the copy's bytes, the file and the time left.
class RunDisplay {
public:
    RunDisplay(std::ostream& err, bool quiet);
    ~RunDisplay() { finish(); }
    RunDisplay(const RunDisplay&) = delete;
    RunDisplay& operator=(const RunDisplay&) = delete;

    engine::RunCallbacks callbacks();
    void show(const std::string& text);
    // Ends an updating line, so that what follows starts on a line of its own.
    void finish();

private:
    std::ostream& err_;
    bool quiet_;
    bool terminal_;
    bool open_ = false;
    engine::ProgressReading reading_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Prints the end of a run (why it did not start, the report's fate, the result), ends the run and
// gives the exit status; a run whose thread may still be held in a system call ends the process here.
int FinishRun(const engine::RunOutcome& outcome, engine::BackupRoutinen& run, std::ostream& out,
              std::ostream& err);

} // namespace trelvani::cli
