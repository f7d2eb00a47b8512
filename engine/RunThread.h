#pragma once

#include "engine/BackupRoutinen.h"
#include "engine/Run.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace trelvani::engine {

struct RunExchange;

// What the work of a run, on the run's own thread, hands to the thread that started it.
class RunThread {
public:
    RunThread(RunExchange& exchange, const RunCallbacks& callbacks)
        : x_(exchange)
        , callbacks_(callbacks) {}

    // The status callback for the engine: each text shown on the calling thread, the run waiting until
    // it has been; empty without anyone to show them (no hand-over at all then).
    ProgressCallback Status();
    void Show(const std::string& text);
    // Runs what on the calling thread and waits for it; not at all once the run is given up.
    void OnCaller(std::function<void()> what);
    // A question before the first file of a copy (RunCallbacks::noRoom), asked on the calling thread.
    std::function<bool(std::int64_t needed, std::uint64_t free)> NoRoom();

    // How the work ended, when it did not run through with its counts.
    void DriveMissing();
    void Busy(const std::string& destination);
    void Counts(std::int32_t copied, std::int32_t total);

private:
    RunExchange& x_;
    const RunCallbacks& callbacks_;
};

// Starts work on a thread of its own that co-owns run, while the calling thread shows the status texts,
// asks the questions, calls idle and progress, and gives the run up when a cancel is not answered in
// about a second (see Run). The result as Run returns it.
RunResult RunOnThread(const std::shared_ptr<BackupRoutinen>& run, bool testOnly,
                      const RunCallbacks& callbacks,
                      std::function<void(BackupRoutinen& run, RunThread& thread)> work);

} // namespace trelvani::engine
