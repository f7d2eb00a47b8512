#pragma once

#include "engine/BackupRoutinen.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trelvani::engine {

// One run as the window and the command line start it.
struct RunRequest {
    std::string source;
    std::string destination;
    std::string filter;
    bool exclusion = false; // the patterns name what to leave out
    bool verify = false;
    std::uint8_t overwriteMode = 0;
    bool testOnly = false;
};

struct RunResult {
    bool started = false; // false: the destination's drive is not there, nothing happened
    std::int32_t copied = 0;
    std::int32_t total = 0;
    std::int32_t failed = 0;  // error lines of the report
    std::int32_t skipped = 0; // what was left out on purpose
    bool cancelled = false;
    // A system call held the run past the cancel; it was left to end on its own. The report is
    // complete up to that point, and the engine stays with that thread: the next run takes a fresh one
    // (FreshEngine, KeepForAbandonedRun).
    bool abandoned = false;
};

struct RunCallbacks {
    // The status texts, on the calling thread, in order; the run waits until each has been shown.
    std::function<void(const std::string& text)> status;
    // Called on the calling thread at least every tenth of a second while nothing else comes.
    std::function<void()> idle;
};

// Checks the destination's drive, then collects and copies on a thread of its own while the calling
// thread shows the status texts and stays responsive. A cancel (CancelRequested, set from any thread
// or a signal handler) ends the run within about a second, whatever system call it is in.
RunResult Run(BackupRoutinen& engine, const RunRequest& request, const RunCallbacks& callbacks);

// A fresh engine with the same surroundings (mounts, clock, locale, network drive folder).
std::unique_ptr<BackupRoutinen> FreshEngine(const BackupRoutinen& like);

// Keeps the engine of an abandoned run alive for as long as the process lives: its thread may still
// come back to it.
void KeepForAbandonedRun(std::unique_ptr<BackupRoutinen> engine);

// The overwrite policy's selected index as the engine's mode byte: none selected (-1) is 255.
std::uint8_t OverwriteModeByte(int selectedIndex);

// The report file of a run: "Tolvrin.txt" in the destination field's folder.
inline constexpr const char* ReportName = "Tolvrin.txt";
std::string ReportFileName(const std::string& zielFolder);

// The result message without its question, e.g. "Kopieren beendet, 3 von 5 Dateien kopiert/überschrieben."
std::string ResultSentence(const RunResult& result, bool testOnly);
// The question that offers the report.
inline constexpr const char* ReportQuestion = "Wollen sie die Meldungen einsehen?";
// Said after the result when files failed: how many; empty for a run without failures.
std::string FailureSentence(const RunResult& result);

} // namespace trelvani::engine
