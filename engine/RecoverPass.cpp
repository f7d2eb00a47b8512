/*
 * Takes the table's files back one after the other: compares the local file, decides by overwrite
 * mode, then fills a temporary copy, verifies it where asked and renames it. Run resets what
 * belongs to one pass and drives ProcessFile, which settles a file's errors itself so that the
 * next one still gets its turn. Lines and counts pass through the run's gate, so once that is
 * closed the report stays as it is. Progress and FilesInCall may be called from another thread
 * meanwhile; they read atomics and what mutex_ guards.
 */
#include "engine/RecoverPass.h"

#include "engine/BackupTreeFill.h"
#include "engine/Checksum.h"
#include "engine/ReportTexts.h"
#include "platform/CaseMapping.h"
#include "platform/FileStatus.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"
#include "platform/Reasons.h"
#include "platform/RunRecords.h"

#include <exception>
#include <system_error>

namespace trelvani::engine {

// versionsFrom is kept as a reference and read anew for each file, so the caller's variable must
// outlive the pass.
RecoverPass::RecoverPass(PassRun run, Reporter reportSkipped, const std::int32_t& versionsFrom)
    : run_(std::move(run))
    , reportSkipped_(std::move(reportSkipped))
    , versionsFrom_(versionsFrom) {}

// Mode 2 comes before the version rule: even a version asked for then fills only a missing place.
// In mode 0 with versionsFrom 5, a newer local file is replaced for index 7 but kept for index 4.
bool RecoverPass::Writes(LocalState state, bool version) const {
    switch (state) {
    case LocalState::Missing:
        return true;
    case LocalState::Older:
        return run_.overwriteMode != 2;
    case LocalState::Newer:
        // A version asked for replaces what came after it.
        return run_.overwriteMode != 2 && (version || run_.overwriteMode != 0);
    case LocalState::Same:
        return false;
    }
    // Reached only by a value outside the enumeration; it writes nothing.
    return false;
}

bool RecoverPass::Run(bool testOnly) {
    run_.currentIndex = 0;
    target_ = {};
    // A fresh memo per pass, handed to every copy of it, so nothing learned in an earlier pass
    // carries over.
    memo_ = std::make_unique<platform::CopyMemo>();
    readyFolders_.clear();
    folded_.clear();
    bytesDone_ = 0;
    const std::int64_t all = run_.table.Bytes();
    bytesTotal_ = all;
    copying_ = !testOnly;
    // With an empty table neither the medium nor the target is touched.
    if (run_.fileCount > 0) {
        // Times compared as the copy compares them: to the step the medium keeps.
        backupStepNs_ = BackupTimeStep(run_.sourceRoot, &run_.gate);
        // Two names of the backup that differ only in letter case would be one file on such a target.
        const auto target = platform::StatusOf(run_.destFolder);
        // A target folder not made yet is not probed and leaves target_ at its defaults.
        if (target && target->isDirectory)
            target_ = platform::ProbeMedium(run_.destFolder, &run_.gate);
    }
    // A destructor, so that a cancelled pass and one left by an exception also stop showing as
    // copying and let go of the open folders.
    struct Done {
        std::atomic<bool>& copying;
        ~Done() {
            copying = false;
            platform::ForgetOpenFolders();
        }
    } done{copying_};
    while (run_.currentIndex < run_.fileCount) {
        if (Cancelled())
            return false;
        const std::int32_t index = run_.currentIndex;
        {
            // Set before the file is touched: if a system call hangs, the thread that gives the
            // run up still learns from FilesInCall which file it was.
            const std::lock_guard lock(mutex_);
            inCall_ = index;
        }
        ProcessFile(index, testOnly);
        {
            const std::lock_guard lock(mutex_);
            inCall_ = -1;
        }
        // Advanced before the status text, so the text counts finished files: 100, 200 and so on.
        ++run_.currentIndex;
        if (run_.currentIndex % 100 == 0 && run_.progress)
            run_.progress(PassStatus(run_.currentIndex, run_.fileCount, run_.copiedCount));
        // Catches a cancel during the last file, after which the loop would otherwise end as a
        // complete pass.
        if (Cancelled())
            return false;
    }
    return true;
}

void RecoverPass::ProcessFile(std::int32_t index, bool testOnly) {
    const Dateirec rec = run_.table[static_cast<std::size_t>(index)];
    const std::string& source = rec.FileName;
    const std::string& destination = rec.Destname;
    std::int64_t moved = 0;
    // Corrects the expected total on every way out of this function. With 1000 bytes expected, a
    // file of 300 that is passed over leaves 700; one that moved 600 because it was copied twice
    // makes 1300. A test moves nothing and takes off nothing.
    struct Settle {
        RecoverPass& pass;
        const std::int64_t& moved;
        std::int64_t size;
        ~Settle() { pass.bytesTotal_ += moved - size; }
    } settle{*this, moved, testOnly ? 0 : rec.Filelen};
    const auto failure = [&](const std::string& reason) { run_.reportFailure(source, destination, reason); };
    try {
        // On the medium nothing is reached through a link: one there is no file of the backup.
        const auto backup = platform::StatusOf(source, run_.sourceRoot);
        // A folder standing where the table names a file counts as a missing file.
        if (!backup || backup->isDirectory) {
            failure(platform::ReasonText(std::make_error_code(std::errc::no_such_file_or_directory)));
            return;
        }
        if (backup->isLink) {
            failure(LinkReason);
            return;
        }
        if (target_.foldsCase) {
            const auto [first, isNew] = folded_.emplace(platform::FoldCase(destination), destination);
            // emplace keeps the first name. After "A.txt", the name "a.txt" finds the same key
            // with another text and fails; the very same destination again, as for a file and its
            // kept version, passes. Names are entered before the state is known, so an unchanged
            // first file blocks its twin too.
            if (!isNew && first->second != destination) {
                failure(CaseTwinReason(first->second));
                return;
            }
        }
        // Below the target's root nothing is written through a link. A file that a link there leads
        // to is still compared, so that an unchanged one is passed over in silence.
        auto local = platform::StatusOf(destination, run_.destFolder);
        bool throughLink = local && local->isLink;
        if (!local) {
            // Nothing found from the root down, yet something found by the plain path: a link lies
            // on the way.
            local = platform::StatusOf(destination);
            throughLink = local.has_value();
        } else if (throughLink) {
            // A link that leads nowhere leaves local empty, but throughLink stays true, so its
            // name is not taken for a free one.
            local = platform::StatusOf(destination);
        }
        const LocalState state = LocalStateOf(local, rec.Filedate, backupStepNs_);
        if (!Writes(state, index >= versionsFrom_)) {
            // Same files, and in mode 2 older or newer-looking ones of the other states, need no
            // failure; the one state that gets a line is Newer, whatever the mode.
            if (state == LocalState::Newer)
                reportSkipped_(source, destination, NewerKeptReason);
            return;
        }
        if (throughLink) {
            failure(LinkReason);
            return;
        }
        if (testOnly) {
            // In a test copiedCount counts the files that differ, and changedBytes adds up what a
            // copy would write.
            run_.gate.whileOpen([&] {
                run_.report.add(ChangedLine(source, destination));
                ++run_.copiedCount;
                run_.changedBytes += rec.Filelen;
            });
            return;
        }
        {
            // Set just for files about to be written, so Progress keeps naming the last of these
            // while others are passed over.
            const std::lock_guard lock(mutex_);
            currentFile_ = source;
        }
        // The separator stays with the folder: "/z/a/b.txt" gives "/z/a/".
        const std::size_t slash = destination.find_last_of(platform::PathSeparator);
        if (const auto error = ReadyFolder(destination.substr(0, slash + 1))) {
            Failed(source, destination, error);
            return;
        }
        // bytesDone_ runs on across files, so this file's share is the difference.
        const std::int64_t before = bytesDone_;
        Copy(source, destination, local && !local->isDirectory);
        moved = bytesDone_ - before;
    } catch (const std::system_error& e) {
        // A cancel is no failure of the file and gets no line.
        if (e.code() != std::errc::operation_canceled)
            failure(platform::ReasonText(e.code()));
    } catch (const std::exception& e) {
        failure(e.what());
    }
}

// Does its work once per folder and pass. Only success is remembered: after an error the next file
// in the same folder tries again. Leftovers are looked for only in a folder that already exists,
// and temporary files whose run has not ended stay.
std::error_code RecoverPass::ReadyFolder(const std::string& folder) {
    if (readyFolders_.contains(folder))
        return {};
    const auto status = platform::StatusOf(folder, run_.destFolder);
    std::error_code error;
    if (status && status->isDirectory)
        // What an ended run of ours left beside the files it was writing goes now; nothing else.
        platform::RemoveStaleCopyTemps(
            folder, run_.destFolder,
            [this](const std::string& tag) { return run_.markOf(tag) == platform::MarkState::Ended; },
            &run_.gate);
    else
        error = platform::MakeFolderWithParents(folder, run_.destFolder, &run_.gate);
    if (!error)
        readyFolders_.insert(folder);
    return error;
}

void RecoverPass::Failed(const std::string& source, const std::string& destination, std::error_code error) {
    // A cancelled copy leaves the old file and no line: the run ends as cancelled.
    if (error != std::errc::operation_canceled)
        run_.reportFailure(source, destination, platform::ReasonText(error));
}

// Counts a finished copy that is not put in place. A file that differs once and then matches
// therefore adds two lines and two to copiedCount, the second from the rename.
void RecoverPass::CountAttempt(const std::string& source, const std::string& destination) {
    run_.gate.whileOpen([&] {
        ++run_.copiedCount;
        run_.report.add(CopiedLine(source, destination));
    });
}

// True only after a fill during which the source did not change. On false the caller just returns:
// the reason is already reported, or the run was cancelled.
bool RecoverPass::FillConsistently(platform::SafeCopy& copy, const std::string& source,
                                   const std::string& destination) {
    // Once more when the backup changed meanwhile (a copy into the medium from elsewhere).
    for (int fills = 0; fills < 2; ++fills) {
        bool changed = false;
        if (const auto error = copy.fill(changed)) {
            Failed(source, destination, error);
            return false;
        }
        if (!changed)
            return true;
        if (Cancelled())
            return false;
    }
    run_.reportFailure(source, destination, ChangedReason);
    return false;
}

// Fills, verifies and renames one file. The caller has made the folder ready, and replaces says
// whether a local file stands at the destination.
void RecoverPass::Copy(const std::string& source, const std::string& destination, bool replaces) {
    platform::CopyControl control;
    control.root = run_.destFolder;
    // The tag is what ReadyFolder of a later run goes by to tell an ended run's temporary files
    // from those of a live one.
    control.tag = run_.tempTag();
    control.gate = &run_.gate;
    control.cancelled = [this] { return Cancelled(); };
    control.moved = [this](std::int64_t bytes) { bytesDone_ += bytes; };
    control.memo = memo_.get();
    control.replaces = replaces;
    // The old local file changes only when the copy is whole and, where asked, verified.
    platform::SafeCopy copy(source, destination, control);
    // The constructor leaves its failure here, so this is looked at before the first fill.
    if (const auto error = copy.error()) {
        Failed(source, destination, error);
        return;
    }
    const auto cancelled = [this] { return Cancelled(); };
    // Has no condition of its own: it goes round again only after a differing copy, and copies,
    // counted from 1, stops that at MaxCopies.
    for (int copies = 1;; ++copies) {
        if (!FillConsistently(copy, source, destination))
            return;
        if (run_.verifyCopies) {
            bool same = false;
            try {
                same = SameContent(source, copy, cancelled);
            } catch (const std::system_error& e) {
                if (e.code() == std::errc::operation_canceled)
                    return;
                // The copy was made even though it could not be compared, so it counts as an
                // attempt; it is not tried again.
                CountAttempt(source, destination);
                run_.reportFailure(source, destination, platform::ReasonText(e.code()));
                return;
            }
            if (!same) {
                // Every attempt copies, counts and reports; a differing copy never replaces anything.
                CountAttempt(source, destination);
                if (copies == BackupRoutinen::MaxCopies) {
                    run_.reportFailure(source, destination, VerifyReason);
                    return;
                }
                // A cancel between attempts ends without a failure line; the differing attempt
                // above has already been counted.
                if (Cancelled())
                    return;
                continue;
            }
        }
        // The rename and its line are one step: a run given up in between still names this file.
        if (!run_.gate.enter())
            return;
        const std::error_code error = copy.commit();
        // Closes the step that enter opened, on success and failure alike. The failure is counted
        // and written directly, so that it belongs to the same step as the rename.
        run_.gate.leaveWith([&] {
            if (!error) {
                ++run_.copiedCount;
                run_.report.add(CopiedLine(source, destination));
            } else if (error != std::errc::operation_canceled) {
                ++run_.failedCount;
                run_.report.add(WithReason(ErrorLine(source, destination), platform::ReasonText(error)));
            }
        });
        return;
    }
}

// The numbers are read one by one, not as one snapshot; the lock is there for the string.
PassProgress RecoverPass::Progress() const {
    PassProgress p;
    p.copying = copying_;
    p.bytesDone = bytesDone_;
    p.bytesTotal = bytesTotal_;
    const std::lock_guard lock(mutex_);
    p.currentFile = currentFile_;
    return p;
}

// Holds at most one index, since files are taken one at a time; between files inCall_ is -1 and
// the list is empty.
std::vector<std::int32_t> RecoverPass::FilesInCall() const {
    const std::lock_guard lock(mutex_);
    if (inCall_ < 0)
        return {};
    return {inCall_};
}

} // namespace trelvani::engine
