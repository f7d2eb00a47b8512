#include "engine/Run.h"

#include "engine/ReportTexts.h"
#include "platform/Paths.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace trelvani::engine {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto IdleEvery = std::chrono::milliseconds(100);
// How long a cancelled run may take to reach a point where it can stop.
constexpr auto CancelGrace = std::chrono::milliseconds(900);

// What the run's thread and the calling thread share. It outlives an abandoned run.
struct Exchange {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::string> status; // waiting to be shown
    bool done = false;
    bool abandoned = false;
    std::exception_ptr error;
    std::int32_t copied = 0;
    std::int32_t total = 0;
};

// On the run's thread: hands a status text over and waits until it has been shown.
void ShowAndWait(Exchange& x, const std::string& text) {
    std::unique_lock lock(x.mutex);
    if (x.abandoned)
        return;
    x.status = text;
    x.changed.notify_all();
    x.changed.wait(lock, [&] { return !x.status || x.abandoned; });
}

void Work(BackupRoutinen& engine, const RunRequest& request, bool showStatus, Exchange& x) {
    try {
        // Without anyone to show them, status texts cost no hand-over at all.
        ProgressCallback progress;
        if (showStatus)
            progress = [&x](const std::string& text) { ShowAndWait(x, text); };
        engine.BackupInit(request.verify, request.overwriteMode, std::move(progress));
        std::int32_t found = 0;
        if (request.exclusion) {
            engine.CollectExcluded(request.source, request.filter);
            found = engine.CollectFiles(request.source, request.destination, "*.*");
        } else {
            found = engine.CollectFiles(request.source, request.destination, request.filter);
        }
        // Shown and waited for: a cancel given during the collection arrives here at the latest.
        if (showStatus)
            ShowAndWait(x, std::to_string(found) + " Dateien gefunden.");
        std::int32_t copied = 0;
        std::int32_t total = found;
        if (!engine.CancelRequested)
            engine.BackupFiles(copied, total, request.testOnly);
        const std::lock_guard lock(x.mutex);
        x.copied = copied;
        x.total = total;
    } catch (...) {
        const std::lock_guard lock(x.mutex);
        x.error = std::current_exception();
    }
}

} // namespace

RunResult Run(BackupRoutinen& engine, const RunRequest& request, const RunCallbacks& callbacks) {
    RunResult result;
    engine.CancelRequested = false;
    if (!engine.DriveAvailable(request.destination))
        return result;
    result.started = true;
    if (callbacks.status)
        callbacks.status("Suche nach Dateien...");

    auto x = std::make_shared<Exchange>();
    std::thread worker([&engine, request, showStatus = bool(callbacks.status), x] {
        Work(engine, request, showStatus, *x);
        const std::lock_guard lock(x->mutex);
        x->done = true;
        x->changed.notify_all();
    });

    std::unique_lock lock(x->mutex);
    auto lastCall = Clock::now();
    std::optional<Clock::time_point> cancelSeen;
    while (!x->done) {
        if (x->status) {
            const std::string text = *x->status;
            lock.unlock();
            if (callbacks.status)
                callbacks.status(text);
            lock.lock();
            x->status.reset();
            x->changed.notify_all();
            lastCall = Clock::now();
            continue;
        }
        x->changed.wait_until(lock, lastCall + IdleEvery, [&] { return x->done || x->status.has_value(); });
        if (x->done || x->status)
            continue;
        if (Clock::now() >= lastCall + IdleEvery) {
            lock.unlock();
            if (callbacks.idle)
                callbacks.idle();
            lock.lock();
            lastCall = Clock::now();
        }
        if (engine.CancelRequested && !cancelSeen)
            cancelSeen = Clock::now();
        if (cancelSeen && Clock::now() - *cancelSeen > CancelGrace && !x->done) {
            // A system call holds the run: it is left to end on its own; its lines from now on are
            // dropped, so the report can be written as it stands.
            x->abandoned = true;
            x->changed.notify_all();
            break;
        }
    }
    const bool abandoned = x->abandoned;
    lock.unlock();

    if (abandoned) {
        engine.SealReport();
        worker.detach();
        result.abandoned = true;
        result.cancelled = true;
        result.copied = engine.CopiedCount;
        result.total = engine.FileCount;
        result.failed = engine.FailedCount;
        result.skipped = engine.SkippedCount;
        return result;
    }
    worker.join();
    if (x->error)
        std::rethrow_exception(x->error);
    result.copied = x->copied;
    result.total = x->total;
    result.failed = engine.FailedCount;
    result.skipped = engine.SkippedCount;
    result.cancelled = engine.CancelRequested;
    return result;
}

std::unique_ptr<BackupRoutinen> FreshEngine(const BackupRoutinen& like) {
    auto engine = std::make_unique<BackupRoutinen>();
    engine->Mounts = like.Mounts;
    engine->NetworkDrivesFolder = like.NetworkDrivesFolder;
    engine->Clock = like.Clock;
    engine->Locale = like.Locale;
    return engine;
}

void KeepForAbandonedRun(std::unique_ptr<BackupRoutinen> engine) {
    // Never destroyed, not even at exit, when the thread may still be in its system call.
    static auto* kept = new std::vector<std::unique_ptr<BackupRoutinen>>;
    static std::mutex keptMutex;
    const std::lock_guard lock(keptMutex);
    kept->push_back(std::move(engine));
}

std::uint8_t OverwriteModeByte(int selectedIndex) {
    // Taken as one byte, as the form's index always was: -1 (none selected) becomes 255, which the
    // engine treats as "always overwrite".
    return static_cast<std::uint8_t>(selectedIndex);
}

std::string ReportFileName(const std::string& zielFolder) {
    return platform::WithTrailingSeparator(zielFolder) + ReportName;
}

std::string ResultSentence(const RunResult& result, bool testOnly) {
    const std::string counts = std::to_string(result.copied) + " von " + std::to_string(result.total);
    if (result.cancelled)
        return "Kopieren abgebrochen, " + counts + " Dateien kopiert/überschrieben.";
    if (testOnly)
        return "Verleich beendet, " + counts + " Dateien sind unterschiedlich.";
    return "Kopieren beendet, " + counts + " Dateien kopiert/überschrieben.";
}

std::string FailureSentence(const RunResult& result) {
    if (result.failed == 0)
        return {};
    if (result.failed == 1)
        return "Achtung: 1 Datei oder Ordner konnte nicht gelesen oder kopiert werden (siehe Bericht).";
    return "Achtung: " + std::to_string(result.failed) +
           " Dateien oder Ordner konnten nicht gelesen oder kopiert werden (siehe Bericht).";
}

} // namespace trelvani::engine
