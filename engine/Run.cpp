#include "engine/Run.h"

#include "engine/ReportTexts.h"
#include "engine/RunThread.h"
#include "platform/Paths.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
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

} // namespace

// What the run's thread and the calling thread share. It outlives an abandoned run.
struct RunExchange {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> task; // waiting to run on the calling thread (a status text, a question)
    bool done = false;
    bool abandoned = false;
    bool busy = false;
    std::string busyDestination;
    bool driveMissing = false;
    std::exception_ptr error;
    std::int32_t copied = 0;
    std::int32_t total = 0;
};

void RunThread::OnCaller(std::function<void()> what) {
    std::unique_lock lock(x_.mutex);
    if (x_.abandoned)
        return;
    x_.task = std::move(what);
    x_.changed.notify_all();
    x_.changed.wait(lock, [&] { return !x_.task || x_.abandoned; });
}

void RunThread::Show(const std::string& text) {
    if (callbacks_.status)
        OnCaller([this, text] { callbacks_.status(text); });
}

ProgressCallback RunThread::Status() {
    if (!callbacks_.status)
        return {};
    return [this](const std::string& text) { Show(text); };
}

std::function<bool(std::int64_t, std::uint64_t)> RunThread::NoRoom() {
    if (!callbacks_.noRoom)
        return {};
    return [this](std::int64_t needed, std::uint64_t free) {
        bool goOn = false; // a run given up meanwhile does not go on
        OnCaller([&] { goOn = callbacks_.noRoom(needed, free); });
        return goOn;
    };
}

void RunThread::DriveMissing() {
    const std::lock_guard lock(x_.mutex);
    x_.driveMissing = true;
}

void RunThread::Busy(const std::string& destination) {
    const std::lock_guard lock(x_.mutex);
    x_.busy = true;
    x_.busyDestination = destination;
}

void RunThread::Counts(std::int32_t copied, std::int32_t total) {
    const std::lock_guard lock(x_.mutex);
    x_.copied = copied;
    x_.total = total;
}

namespace {

void Work(BackupRoutinen& engine, const RunRequest& request, RunThread& thread) {
    // Even this look at the drive may wait on a share that hangs: it is the run's first step.
    if (!engine.DriveAvailable(request.destination)) {
        thread.DriveMissing();
        return;
    }
    thread.Show("Suche nach Dateien...");
    if (!request.testOnly)
        engine.NoRoom = thread.NoRoom();
    engine.BackupInit(request.verify, static_cast<std::uint8_t>(request.overwrite), thread.Status());
    // For measuring: the files in flight fixed instead of chosen by the medium.
    if (const char* workers = std::getenv("TRELVANI_COPY_WORKERS"))
        engine.CopyWorkers = std::max(0, std::atoi(workers));
    if (const char* threads = std::getenv("TRELVANI_LISTING_THREADS"))
        engine.ListingThreads = std::max(0, std::atoi(threads));
    // A test run writes its report there too: it keeps out and is kept out like a copy.
    if (!engine.HoldDestination(request.destination, request.testOnly)) {
        thread.Busy(request.destination);
        return;
    }
    if (!request.testOnly)
        engine.ClearEndedRuns(request.destination);
    if (!request.testOnly && request.keepVersions)
        engine.KeepVersions(request.destination, request.versionDays);
    std::int32_t found = 0;
    if (request.exclusion) {
        engine.CollectExcluded(request.source, request.filter);
        found = engine.CollectFiles(request.source, request.destination, "*.*");
    } else {
        found = engine.CollectFiles(request.source, request.destination, request.filter);
    }
    // Shown and waited for: a cancel given during the collection arrives here at the latest.
    thread.Show(std::to_string(found) + " Dateien gefunden.");
    std::int32_t copied = 0;
    std::int32_t total = found;
    if (!engine.CancelRequested)
        engine.BackupFiles(copied, total, request.testOnly);
    if (request.testOnly && !engine.CancelRequested)
        engine.KeptVersionBytes = engine.VersionsTaken(request.destination);
    thread.Counts(copied, total);
}

// Waits on the calling thread until the other thread is done, running what it hands over (status
// texts, questions), calling idle and tick; gives up once a cancel has been pending for longer than
// the grace. True when it gave up.
bool WaitCalling(RunExchange& x, const RunCallbacks& callbacks, const std::atomic<bool>& cancel,
                 const std::function<void()>& tick = {}) {
    const auto pending = [](const RunExchange& e) { return bool(e.task); };
    std::unique_lock lock(x.mutex);
    auto lastCall = Clock::now();
    auto lastTick = lastCall;
    std::optional<Clock::time_point> cancelSeen;
    while (!x.done) {
        // The progress every tenth of a second, whatever else comes (status texts, idle turns).
        if (tick && Clock::now() - lastTick >= IdleEvery) {
            lock.unlock();
            tick();
            lock.lock();
            lastTick = Clock::now();
        }
        if (pending(x)) {
            const std::function<void()> task = x.task;
            lock.unlock();
            task();
            lock.lock();
            x.task = nullptr;
            x.changed.notify_all();
            lastCall = Clock::now();
            continue;
        }
        x.changed.wait_until(lock, lastCall + IdleEvery, [&] { return x.done || pending(x); });
        if (x.done || pending(x))
            continue;
        if (Clock::now() >= lastCall + IdleEvery) {
            lock.unlock();
            if (callbacks.idle)
                callbacks.idle();
            lock.lock();
            lastCall = Clock::now();
        }
        if (cancel && !cancelSeen)
            cancelSeen = Clock::now();
        if (cancelSeen && Clock::now() - *cancelSeen > CancelGrace && !x.done) {
            x.abandoned = true;
            x.changed.notify_all();
            return true;
        }
    }
    return false;
}

} // namespace

OverwritePolicy OverwritePolicyOf(int selectedIndex) {
    // Taken as one byte, as the form's index always was: -1 (none selected) becomes 255, which the
    // engine treats as "always overwrite".
    return static_cast<OverwritePolicy>(static_cast<std::uint8_t>(selectedIndex));
}

RunResult RunOnThread(const std::shared_ptr<BackupRoutinen>& run, bool testOnly,
                      const RunCallbacks& callbacks,
                      std::function<void(BackupRoutinen& run, RunThread& thread)> work) {
    RunResult result;
    auto x = std::make_shared<RunExchange>();
    // The thread holds the run and the exchange: a run given up keeps both alive until it ends.
    // Its own copy of the callbacks: they are only ever called on the calling thread, while this waits.
    run->EnterThread();
    std::thread worker([run, work = std::move(work), callbacks, x] {
        try {
            RunThread thread(*x, callbacks);
            work(*run, thread);
        } catch (...) {
            const std::lock_guard lock(x->mutex);
            x->error = std::current_exception();
        }
        {
            const std::lock_guard lock(x->mutex);
            x->done = true;
            x->changed.notify_all();
        }
        run->LeaveThread();
    });

    const bool abandoned =
        WaitCalling(*x, callbacks, run->CancelRequested,
                    callbacks.progress ? std::function<void()>([&] { callbacks.progress(run->Progress()); })
                                       : std::function<void()>());
    if (abandoned) {
        // A system call holds the run: from now on it changes nothing and adds no line, so the report
        // can be written as it stands; a call still inside is named in it.
        run->GiveUp();
        worker.detach();
        // Given up before the drive answered: the run never started, and no report is due.
        result.started = run->Report.size() > 0;
        result.abandoned = true;
        result.cancelled = true;
        result.copied = run->CopiedCount;
        result.total = run->FileCount;
        result.failed = run->FailedCount;
        result.skipped = run->SkippedCount;
        return result;
    }
    worker.join();
    if (x->error)
        std::rethrow_exception(x->error);
    if (x->driveMissing)
        return result;
    if (x->busy) {
        result.busy = true;
        result.busyDestination = x->busyDestination;
        return result;
    }
    result.started = true;
    result.copied = x->copied;
    result.total = x->total;
    if (testOnly) {
        result.bytesToCopy = run->ChangedBytes;
        result.freeBytes = run->DestinationFreeBytes();
        result.versionBytes = run->KeptVersionBytes;
    }
    result.failed = run->FailedCount;
    result.skipped = run->SkippedCount;
    result.cancelled = run->CancelRequested;
    return result;
}

RunResult Run(const std::shared_ptr<BackupRoutinen>& run, const RunRequest& request,
              const RunCallbacks& callbacks) {
    return RunOnThread(
        run, request.testOnly, callbacks,
        [request](BackupRoutinen& engine, RunThread& thread) { Work(engine, request, thread); });
}

void SaveReportInTime(const std::shared_ptr<BackupRoutinen>& run, const std::string& fileName,
                      const RunCallbacks& callbacks) {
    struct Writing {
        RunExchange x;
        platform::CallGate gate;
        std::optional<ReportError> error;
    };
    auto w = std::make_shared<Writing>();
    run->EnterThread();
    std::thread writer([run, fileName, w] {
        std::optional<ReportError> error;
        try {
            run->SaveReport(fileName, &w->gate);
        } catch (const ReportError& e) {
            error = e;
        }
        {
            const std::lock_guard lock(w->x.mutex);
            w->error = std::move(error);
            w->x.done = true;
            w->x.changed.notify_all();
        }
        run->LeaveThread();
    });
    const bool late = WaitCalling(w->x, {{}, callbacks.idle}, run->CancelRequested);
    if (late) {
        // Nothing more is written; a call the medium still holds may yet put the report in place.
        const bool held = w->gate.close();
        run->KeepMark();
        writer.detach();
        throw ReportError(fileName, held ? ReportHeldReason : ReportTooLateReason);
    }
    writer.join();
    if (w->error)
        throw *w->error;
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

std::string ByteText(std::uint64_t bytes) {
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " Byte" : " Bytes");
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    // One decimal, with the German comma, whatever the process's locale; 1023,96 KB is 1,0 MB.
    auto tenths = static_cast<std::uint64_t>(value * 10 + 0.5);
    if (tenths >= 10240 && unit + 1 < std::size(units)) {
        ++unit;
        tenths = static_cast<std::uint64_t>(value / 1024 * 10 + 0.5);
    }
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " " + units[unit];
}

void ProgressReading::take(const PassProgress& progress, double seconds) {
    if (lastSeconds_ >= 0 && seconds > lastSeconds_ && progress.bytesDone >= last_.bytesDone) {
        const double now =
            static_cast<double>(progress.bytesDone - last_.bytesDone) / (seconds - lastSeconds_);
        // Smoothed over a few seconds, so one slow piece does not make the time left jump.
        rate_ = rate_ == 0 ? now : rate_ * 0.8 + now * 0.2;
    }
    last_ = progress;
    lastSeconds_ = seconds;
}

double ProgressReading::secondsLeft() const {
    if (rate_ <= 0)
        return -1;
    return static_cast<double>(std::max<std::int64_t>(last_.bytesTotal - last_.bytesDone, 0)) / rate_;
}

int ProgressReading::percent() const {
    if (last_.bytesTotal <= 0)
        return 100;
    return static_cast<int>(std::clamp<std::int64_t>(last_.bytesDone * 100 / last_.bytesTotal, 0, 100));
}

std::string ProgressReading::text() const {
    std::string text = ByteText(static_cast<std::uint64_t>(last_.bytesDone)) + " von " +
                       ByteText(static_cast<std::uint64_t>(std::max<std::int64_t>(last_.bytesTotal, 0))) +
                       " (" + std::to_string(percent()) + " %)";
    if (rate_ > 0)
        text += ", " + ByteText(static_cast<std::uint64_t>(rate_)) + "/s";
    if (const double left = secondsLeft(); left >= 0) {
        const auto s = static_cast<long long>(left + 0.5);
        char clock[32];
        if (s >= 3600)
            std::snprintf(clock, sizeof clock, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
        else
            std::snprintf(clock, sizeof clock, "%lld:%02lld", s / 60, s % 60);
        text += std::string(", noch ") + clock;
    }
    return text;
}

std::string SizeSentence(const RunResult& result) {
    std::string text =
        "Ein Kopieren würde " + ByteText(static_cast<std::uint64_t>(result.bytesToCopy)) + " schreiben";
    if (!result.freeBytes)
        return text + ".";
    text += ", auf dem Ziel sind " + ByteText(*result.freeBytes) + " frei.";
    if (static_cast<std::uint64_t>(result.bytesToCopy) > *result.freeBytes)
        text += " Das reicht nicht.";
    return text;
}

std::string VersionsSentence(const RunResult& result) {
    if (!result.versionBytes)
        return {};
    return "Die aufbewahrten Versionen ersetzter Dateien belegen auf dem Ziel " +
           ByteText(*result.versionBytes) + ".";
}

std::string NoRoomSentence(std::int64_t needed, std::uint64_t free) {
    return "Auf dem Ziel sind nur " + ByteText(free) + " frei, das Kopieren braucht etwa " +
           ByteText(static_cast<std::uint64_t>(needed)) + ".";
}

std::string BusySentence(const std::string& destination) {
    return "In das Ziel " + destination +
           " schreibt gerade ein anderer Kopiervorgang. Bitte warten Sie, bis er beendet ist.";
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
