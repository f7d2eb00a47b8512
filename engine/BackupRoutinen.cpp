#include "engine/BackupRoutinen.h"

#include "engine/Checksum.h"
#include "engine/NowText.h"
#include "engine/ReportTexts.h"
#include "platform/CaseMapping.h"
#include "platform/Drives.h"
#include "platform/FileCopy.h"
#include "platform/FileStatus.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"
#include "platform/Reasons.h"
#include "platform/Volume.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace trelvani::engine {

namespace {

// Several patterns walk the same tree: each folder is listed once for all of them, and what was
// kept goes when the collection ends, whichever way.
class SharedListings {
public:
    SharedListings(Dirscan& scanner, std::size_t patterns)
        : scanner_(scanner) {
        scanner_.KeepListings(patterns > 1);
    }
    ~SharedListings() { scanner_.KeepListings(false); }
    SharedListings(const SharedListings&) = delete;
    SharedListings& operator=(const SharedListings&) = delete;

private:
    Dirscan& scanner_;
};

} // namespace

BackupRoutinen::BackupRoutinen()
    : Drives(platform::SystemDrives(platform::DefaultNetworkDrivesFolder()))
    , Clock([] { return std::chrono::system_clock::now(); })
    , Locale(UserLocale()) {
    scanner_.SetIssueCallback([this](ScanIssue issue, const std::string& folder, std::error_code error) {
        OnScanIssue(issue, folder, error);
    });
}

BackupRoutinen::~BackupRoutinen() {
    // A run given up in the middle of a file may have left its temporary file: its mark stays, so a
    // later run knows that file for an ended run's.
    if (mark_ && (gate_.closed() || keepMark_))
        mark_->keep();
}

std::shared_ptr<BackupRoutinen> NextRun(const BackupRoutinen& like) {
    auto run = std::make_shared<BackupRoutinen>();
    run->Drives = like.Drives;
    run->Clock = like.Clock;
    run->Locale = like.Locale;
    run->RecordFolder = like.RecordFolder;
    return run;
}

std::string BackupRoutinen::Now() const {
    return NowText(Clock(), Locale);
}

bool BackupRoutinen::DriveAvailable(const std::string& path) const {
    return Drives->DriveAvailable(path);
}

void BackupRoutinen::AddReportLine(const std::string& line) {
    gate_.whileOpen([&] { Report.add(line); });
}

void BackupRoutinen::GiveUp() {
    const bool callInside = gate_.close([this](bool callInside) {
        if (!callInside)
            return;
        // The system may still complete that call: the report says which file it was.
        ++FailedCount;
        const std::int32_t index = writingIndex_;
        if (index >= 0 && index < FileCount) {
            const Dateirec& rec = FileTable[static_cast<std::size_t>(index)];
            Report.add(WithReason(ErrorLine(rec.FileName, rec.Destname), HeldReason));
        } else {
            Report.add(WithReason(ErrorLine(sourceRoot_, DestFolder), HeldReason));
        }
    });
    // With no call of it in the destination the run writes nothing more there: the next run may go
    // on. A held call keeps the destination, or it could land over what the next run writes.
    if (!callInside)
        destinationLock_.release();
}

bool BackupRoutinen::HoldDestination(const std::string& destination) {
    if (RecordFolder.empty() || destination.empty())
        return true;
    // The same folder under two spellings is one destination.
    platform::MakeFolderWithParents(destination, {}, &gate_);
    const auto resolved = platform::ResolvedPath(destination);
    return destinationLock_.take(RecordFolder, resolved.value_or(destination)) !=
           platform::DestinationLock::Outcome::Busy;
}

const std::string& BackupRoutinen::TempTag() {
    // The report's thread of a given-up run may ask for it while the run's own thread still goes on.
    std::call_once(markMade_, [this] { mark_ = std::make_unique<platform::RunMark>(RecordFolder); });
    return mark_->tag();
}

platform::MarkState BackupRoutinen::MarkOf(const std::string& tag) {
    if (tag == TempTag())
        return platform::MarkState::Live;
    return platform::StateOfMark(RecordFolder, tag);
}

void BackupRoutinen::ReportFailure(const std::string& source, const std::string& destination,
                                   const std::string& reason) {
    gate_.whileOpen([&] {
        ++FailedCount;
        Report.add(WithReason(ErrorLine(source, destination), reason));
    });
}

void BackupRoutinen::ReportSkipped(const std::string& source, const std::string& destination,
                                   const std::string& reason) {
    gate_.whileOpen([&] {
        ++SkippedCount;
        Report.add(WithReason(SkippedLine(source, destination), reason));
    });
}

void BackupRoutinen::BackupInit(bool verify, std::uint8_t overwriteMode, ProgressCallback progress) {
    FileCount = 0;
    CurrentIndex = 0;
    CopiedCount = 0;
    FailedCount = 0;
    SkippedCount = 0;
    ChangedBytes = 0;
    FileTable.clear();
    FileTable.shrink_to_fit();
    VerifyCopies = verify;
    OverwriteMode = overwriteMode;
    ProgressProc = std::move(progress);
    gate_.whileOpen([this] { Report.clear(); });
    ExcludeList.clear();
    excludedNames_.clear();
    reportedFolders_.clear();
    drivePartFolder_.clear();
}

std::vector<std::string> BackupRoutinen::SplitFilter(const std::string& filter) {
    // n separators give n + 1 patterns, empty ones included; blanks belong to the pattern.
    std::vector<std::string> patterns;
    if (filter.empty())
        return patterns;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = filter.find(';', start);
        patterns.push_back(filter.substr(start, end - start));
        if (end == std::string::npos)
            return patterns;
        start = end + 1;
    }
}

std::u32string BackupRoutinen::FoldedName(const std::string& name) {
    return platform::FoldCase(name);
}

void BackupRoutinen::WalkPatterns(const std::string& rootFolder, const std::string& filter,
                                  const ScanCallback& add, const std::function<std::int32_t()>& found) {
    const std::vector<std::string> patterns = SplitFilter(filter);
    const SharedListings shared(scanner_, patterns.size());
    for (const std::string& pattern : patterns) {
        scanner_.ScanFiles(rootFolder, pattern, add);
        if (ProgressProc)
            ProgressProc(FoundStatus(found()));
    }
}

void BackupRoutinen::OnScanIssue(ScanIssue issue, const std::string& folder, std::error_code error) {
    // Every pattern walks the same tree: a folder is named once.
    if (!reportedFolders_.insert(folder).second)
        return;
    const std::string destination = DestFolder.empty() ? std::string() : MakeDestName(folder);
    switch (issue) {
    case ScanIssue::Unlisted:
        ReportFailure(folder, destination, platform::ReasonText(error));
        break;
    case ScanIssue::Ancestor:
        ReportSkipped(folder, destination, AncestorReason);
        break;
    case ScanIssue::AlreadyEntered:
        ReportSkipped(folder, destination, AlreadyEnteredReason);
        break;
    case ScanIssue::VirtualFileSystem:
        ReportSkipped(folder, destination, VirtualReason);
        break;
    case ScanIssue::Excluded:
        ReportSkipped(folder, destination, DestinationReason);
        break;
    }
}

std::int32_t BackupRoutinen::CollectFiles(const std::string& root, const std::string& destFolder,
                                          const std::string& filter) {
    AddReportLine(SearchLine(Now(), filter, root));
    DestFolder = destFolder;
    if (root.empty())
        return 0;
    const std::string rootFolder = platform::WithTrailingSeparator(root);
    sourceRoot_ = rootFolder;
    DestFolder = platform::WithTrailingSeparator(DestFolder);
    drivePartFolder_.clear();
    // A destination inside the source would be collected too, and every run would nest one level
    // deeper: neither the destination folder nor the copy of the root in it is walked.
    std::vector<platform::FileIdentity> destinations;
    if (!destFolder.empty()) {
        for (const std::string& folder : {DestFolder, MakeDestName(rootFolder)})
            if (const auto id = platform::IdentityOf(folder))
                destinations.push_back(*id);
    }
    scanner_.SetExcludedFolders(std::move(destinations));
    WalkPatterns(
        rootFolder, filter,
        [this](const std::string& folder, const platform::DirEntry& entry) {
            return AddFileProc(folder, entry);
        },
        [this] { return FileCount.load(); });
    scanner_.SetExcludedFolders({});
    return FileCount;
}

std::int32_t BackupRoutinen::CollectExcluded(const std::string& root, const std::string& filter) {
    if (root.empty())
        return 0;
    AddReportLine(SearchLine(Now(), filter, root));
    const std::string rootFolder = platform::WithTrailingSeparator(root);
    ExcludeList.clear();
    excludedNames_.clear();
    const auto excluded = [this] { return static_cast<std::int32_t>(ExcludeList.size()); };
    WalkPatterns(
        rootFolder, filter,
        [this](const std::string& folder, const platform::DirEntry& entry) {
            return AddExcludedProc(folder, entry);
        },
        excluded);
    return excluded();
}

std::string SpecialKindReason(platform::EntryKind kind) {
    switch (kind) {
    case platform::EntryKind::Pipe:
        return PipeReason;
    case platform::EntryKind::Socket:
        return SocketReason;
    case platform::EntryKind::Device:
        return DeviceReason;
    default:
        return {};
    }
}

bool BackupRoutinen::AddFileProc(const std::string& folder, const platform::DirEntry& entry) {
    std::string name = folder + entry.name;
    if (!excludedNames_.empty() && excludedNames_.contains(FoldedName(name)))
        return !Cancelled();
    // A temporary file of one of our runs is no file of the user's; a name of the same form that no
    // run of ours made is.
    const auto tag =
        entry.kind == platform::EntryKind::File ? platform::CopyTempTag(entry.name) : std::nullopt;
    const platform::MarkState mark = tag ? MarkOf(*tag) : platform::MarkState::Foreign;
    if (mark != platform::MarkState::Foreign) {
        ReportSkipped(name, MakeDestName(name),
                      mark == platform::MarkState::Live ? LiveTempReason : EndedTempReason);
    } else if (entry.kind == platform::EntryKind::Unreachable) {
        ReportFailure(name, MakeDestName(name), platform::ReasonText(entry.error));
    } else if (const std::string special = SpecialKindReason(entry.kind); !special.empty()) {
        // Never opened: a pipe would wait for a writer, a device could have effects of its own.
        ReportSkipped(name, MakeDestName(name), special);
    } else {
        Dateirec rec;
        rec.Filedate = platform::LocalDayCount(entry.lastWrite);
        rec.Filelen = entry.size;
        rec.Destname = DestNameIn(folder, name);
        rec.FileName = std::move(name);
        FileTable.push_back(std::move(rec));
        ++FileCount;
    }
    return !Cancelled();
}

bool BackupRoutinen::AddExcludedProc(const std::string& folder, const platform::DirEntry& entry) {
    ExcludeList.push_back(folder + entry.name);
    excludedNames_.insert(FoldedName(ExcludeList.back()));
    return !Cancelled();
}

std::size_t BackupRoutinen::DrivePart(const std::string& path) const {
    // A path on no drive loses what comes before its first separator.
    std::size_t drive = Drives->DrivePartLength(path);
    if (drive == 0) {
        const std::size_t p = path.find(platform::PathSeparator);
        drive = p == std::string::npos ? 0 : p + 1;
    }
    return drive;
}

std::string BackupRoutinen::MakeDestName(const std::string& sourceName) const {
    // The whole source path below its drive, as a Windows path loses its "D:\".
    return DestFolder + sourceName.substr(DrivePart(sourceName));
}

std::string BackupRoutinen::DestNameIn(const std::string& folder, const std::string& sourceName) {
    // The files of one folder come together and share their drive part: it is worked out once.
    if (folder != drivePartFolder_) {
        drivePartFolder_ = folder;
        drivePartLength_ = std::min(DrivePart(folder), folder.size());
    }
    return DestFolder + sourceName.substr(drivePartLength_);
}

void BackupRoutinen::SaveReport(const std::string& fileName, platform::CallGate* gate) {
    const std::string& tag = TempTag();
    const std::size_t slash = fileName.find_last_of(platform::PathSeparator);
    if (slash != std::string::npos)
        platform::RemoveStaleCopyTemps(
            fileName.substr(0, slash + 1), {},
            [this](const std::string& other) { return MarkOf(other) == platform::MarkState::Ended; }, gate);
    std::error_code error;
    const bool written = platform::WriteFileReplacing(
        fileName,
        [this](const std::function<bool(std::string_view)>& write) { return Report.forEachFilePiece(write); },
        error, gate, tag);
    if (!written) {
        if (error == std::errc::no_such_file_or_directory && slash != std::string::npos &&
            !platform::StatusOf(fileName.substr(0, slash + 1)))
            throw ReportError(fileName, FolderMissingReason);
        throw ReportError(fileName, platform::ReasonText(error));
    }
}

bool BackupRoutinen::WouldWrite(const Dateirec& rec,
                                const std::optional<platform::FileStatus>& status) const {
    if (!status || status->isDirectory)
        return true;
    if (OverwriteMode == 0)
        return platform::LocalDayCount(status->lastWrite) <
               RoundDownDayCount(rec.Filedate, medium_.timeStepNs);
    return OverwriteMode != 2;
}

std::optional<std::uint64_t> BackupRoutinen::DestinationFreeBytes() const {
    // The destination may not be there yet (a test run makes nothing): the nearest folder above it.
    std::string folder = DestFolder;
    for (;;) {
        if (const auto free = platform::FreeBytesAvailable(folder))
            return free;
        while (!folder.empty() && folder.back() == platform::PathSeparator)
            folder.pop_back();
        const std::size_t slash = folder.find_last_of(platform::PathSeparator);
        if (folder.empty() || slash == std::string::npos)
            return std::nullopt;
        folder.resize(slash + 1);
    }
}

std::int64_t BackupRoutinen::BytesToWrite(std::int64_t all, std::uint64_t free) {
    if (all <= static_cast<std::int64_t>(free))
        return all; // fits even if every file were written: no need to look closer
    // A closer look only where it matters: what the pass will write, less what it replaces.
    std::int64_t needed = 0;
    for (const Dateirec& rec : FileTable) {
        if (Cancelled())
            break;
        const auto status = platform::StatusOf(rec.Destname, DestFolder);
        if (status && status->isLink)
            continue;
        if (WouldWrite(rec, status))
            needed += rec.Filelen - (status && !status->isDirectory ? status->size : 0);
    }
    return needed;
}

void BackupRoutinen::BackupFiles(std::int32_t& copied, std::int32_t& total, bool testOnly) {
    AddReportLine(StartLine(Now()));
    platform::ForgetOpenFolders();
    CurrentIndex = 0;
    knownFolder_.clear();
    probed_ = false;
    medium_ = {};
    foldedDestinations_.clear();
    bool cancelled = false;
    bytesDone_ = 0;
    std::int64_t all = 0;
    for (const Dateirec& rec : FileTable)
        all += rec.Filelen;
    bytesTotal_ = all;
    copying_ = !testOnly;
    // A copy that will not fit is known before the first file.
    if (!testOnly && NoRoom && FileCount > 0) {
        ProbeDestination(testOnly);
        if (const auto free = DestinationFreeBytes()) {
            const std::int64_t needed = BytesToWrite(all, *free);
            if (needed > static_cast<std::int64_t>(*free) && !NoRoom(needed, *free))
                CancelRequested = true;
        }
    }
    while (CurrentIndex < FileCount) {
        if (Cancelled()) {
            cancelled = true;
            break;
        }
        ProcessFile(CurrentIndex, testOnly);
        ++CurrentIndex;
        if (CurrentIndex % 100 == 0 && ProgressProc)
            ProgressProc(PassStatus(CurrentIndex, FileCount, CopiedCount));
        if (Cancelled()) {
            cancelled = true;
            break;
        }
    }
    platform::ForgetOpenFolders();
    copying_ = false;
    if (!cancelled)
        AddReportLine(EndLine(Now(), CopiedCount));
    copied = CopiedCount;
    total = FileCount;
}

void BackupRoutinen::ProbeDestination(bool testOnly) {
    if (probed_)
        return;
    probed_ = true;
    const auto status = platform::StatusOf(DestFolder);
    if (!status || !status->isDirectory) {
        // A test run makes nothing; without a destination folder there is nothing to compare with.
        if (testOnly || platform::MakeFolderWithParents(DestFolder, {}, &gate_))
            return;
    }
    medium_ = platform::ProbeMedium(DestFolder, &gate_);
}

const Dateirec* BackupRoutinen::CaseTwin(std::int32_t index) {
    const Dateirec& rec = FileTable[static_cast<std::size_t>(index)];
    const std::u32string folded = FoldedName(rec.Destname);
    const std::uint64_t key = std::hash<std::u32string>()(folded);
    const auto [first, last] = foldedDestinations_.equal_range(key);
    for (auto it = first; it != last; ++it) {
        const Dateirec& other = FileTable[static_cast<std::size_t>(it->second)];
        if (other.Destname == rec.Destname)
            return nullptr; // the same file matched twice: the overwrite rule decides
        if (FoldedName(other.Destname) == folded)
            return &other;
    }
    foldedDestinations_.emplace(key, index);
    return nullptr;
}

PassProgress BackupRoutinen::Progress() const {
    PassProgress p;
    p.copying = copying_;
    p.bytesDone = bytesDone_;
    p.bytesTotal = bytesTotal_;
    const std::lock_guard lock(currentMutex_);
    p.currentFile = currentFile_;
    return p;
}

void BackupRoutinen::ProcessFile(std::int32_t index, bool testOnly) {
    const Dateirec& rec = FileTable[static_cast<std::size_t>(index)];
    const std::string& source = rec.FileName;
    const std::string& destination = rec.Destname;
    writingIndex_ = index;
    movedThisFile_ = 0;
    // Whatever happens to the file, it counts in the total with what really moved, and the run is
    // between files again.
    struct Settle {
        BackupRoutinen& run;
        std::int64_t size;
        ~Settle() {
            run.bytesTotal_ += run.movedThisFile_ - size;
            run.writingIndex_ = -1;
        }
    } settle{*this, testOnly ? 0 : rec.Filelen};
    try {
        ProbeDestination(testOnly);
        if (medium_.foldsCase) {
            if (const Dateirec* twin = CaseTwin(index)) {
                ReportFailure(source, destination, CaseTwinReason(twin->FileName));
                return;
            }
        }
        // Below the destination root no link is followed: one in the way is named, never written through.
        const auto status = platform::StatusOf(destination, DestFolder);
        if (status && status->isLink) {
            ReportFailure(source, destination, LinkReason);
            return;
        }
        const bool exists = status && !status->isDirectory;
        const bool write = WouldWrite(rec, status);
        if (write && testOnly) {
            gate_.whileOpen([&] {
                Report.add(ChangedLine(source, destination));
                ++CopiedCount;
                ChangedBytes += rec.Filelen;
            });
        } else if (write) {
            {
                const std::lock_guard lock(currentMutex_);
                currentFile_ = source;
            }
            CopyInto(source, destination, exists);
        }
    } catch (const std::system_error& e) {
        // A cancel in the middle of a file is the run's end, not the file's fault.
        if (e.code() != std::errc::operation_canceled)
            ReportFailure(source, destination, platform::ReasonText(e.code()));
    } catch (const std::exception& e) {
        ReportFailure(source, destination, e.what());
    }
}

void BackupRoutinen::CopyInto(const std::string& source, const std::string& destination, bool exists) {
    // Files of one folder come one after the other, so the folder is looked at once for them.
    const std::size_t slash = destination.find_last_of(platform::PathSeparator);
    if (slash != std::string::npos && destination.compare(0, slash + 1, knownFolder_) != 0) {
        std::string folder = destination.substr(0, slash + 1);
        const auto folderStatus = platform::StatusOf(folder, DestFolder);
        if (folderStatus && folderStatus->isDirectory) {
            // What an ended run of ours left beside the files it was writing goes now; nothing else.
            platform::RemoveStaleCopyTemps(
                folder, DestFolder,
                [this](const std::string& tag) { return MarkOf(tag) == platform::MarkState::Ended; }, &gate_);
        } else if (const auto error = platform::MakeFolderWithParents(folder, DestFolder, &gate_)) {
            if (error != std::errc::operation_canceled)
                ReportFailure(source, destination, platform::ReasonText(error));
            return;
        }
        knownFolder_ = std::move(folder);
    }
    if (exists)
        platform::ClearReadOnly(destination, DestFolder, &gate_);
    CopyAndVerify(source, destination);
}

void BackupRoutinen::CopyFailed(const std::string& source, const std::string& destination,
                                std::error_code error) {
    // A cancelled copy leaves the old destination and no line: the run ends as cancelled.
    if (error != std::errc::operation_canceled)
        ReportFailure(source, destination, platform::ReasonText(error));
}

void BackupRoutinen::ClearSourceAttributes(const std::string& source) {
    // Only the file itself, below the walk's root: never one that a link in the source leads to.
    ClearFileAttributes(source, sourceRoot_, &gate_);
}

void BackupRoutinen::CountCopy(const std::string& source, const std::string& destination, bool clearSource) {
    gate_.whileOpen([&] {
        ++CopiedCount;
        Report.add(CopiedLine(source, destination));
    });
    if (clearSource)
        ClearSourceAttributes(source);
}

bool BackupRoutinen::FillConsistently(platform::SafeCopy& copy, const std::string& source,
                                      const std::string& destination) {
    // Once more when the source changed meanwhile; a file that keeps changing is not copied.
    for (int fills = 0; fills < 2; ++fills) {
        bool changed = false;
        if (const auto error = copy.fill(changed)) {
            CopyFailed(source, destination, error);
            return false;
        }
        if (!changed)
            return true;
        if (Cancelled())
            return false;
    }
    ReportFailure(source, destination, ChangedReason);
    return false;
}

void BackupRoutinen::Commit(platform::SafeCopy& copy, const std::string& source,
                            const std::string& destination) {
    // The rename and its line are one step: a run given up in between still names this file.
    if (!gate_.enter())
        return;
    const std::error_code error = copy.commit();
    bool copied = false;
    gate_.leaveWith([&] {
        if (!error) {
            ++CopiedCount;
            Report.add(CopiedLine(source, destination));
            copied = true;
        } else if (error != std::errc::operation_canceled) {
            ++FailedCount;
            Report.add(WithReason(ErrorLine(source, destination), platform::ReasonText(error)));
        }
    });
    if (copied && copy.sourceHasAttributesToClear())
        ClearSourceAttributes(source);
}

void BackupRoutinen::CopyAndVerify(const std::string& source, const std::string& destination) {
    platform::CopyControl control;
    control.root = DestFolder;
    control.tag = TempTag();
    control.gate = &gate_;
    control.cancelled = [this] { return Cancelled(); };
    control.moved = [this](std::int64_t bytes) {
        movedThisFile_ += bytes;
        bytesDone_ += bytes;
    };
    // Everything happens in the temporary copy: the destination changes only when the copy is whole
    // (and verified, where asked), so a copy that fails never takes the old one's place.
    platform::SafeCopy copy(source, destination, control);
    if (const auto error = copy.error()) {
        CopyFailed(source, destination, error);
        return;
    }
    const auto cancelled = [this] { return Cancelled(); };
    for (int copies = 1;; ++copies) {
        if (!FillConsistently(copy, source, destination))
            return;
        if (!VerifyCopies) {
            Commit(copy, source, destination);
            return;
        }
        bool same = false;
        try {
            same = SameContent(source, copy, cancelled);
        } catch (const std::system_error& e) {
            if (e.code() == std::errc::operation_canceled)
                return;
            // The attempt was made and counts; what could not be read back is the file's error.
            CountCopy(source, destination, copy.sourceHasAttributesToClear());
            ReportFailure(source, destination, platform::ReasonText(e.code()));
            return;
        }
        if (same) {
            Commit(copy, source, destination);
            return;
        }
        // Every attempt copies, counts and reports; the differing copy never replaces the old file.
        CountCopy(source, destination, copy.sourceHasAttributesToClear());
        if (copies == MaxCopies) {
            ReportFailure(source, destination, VerifyReason);
            return;
        }
        if (Cancelled())
            return;
    }
}

double FileDateOf(const std::string& name) {
    const auto status = platform::StatusOf(name);
    return status ? platform::LocalDayCount(status->lastWrite) : 0;
}

void ClearFileAttributes(const std::string& name, const std::string& root, platform::CallGate* gate) {
    platform::ClearReadOnly(name, root, gate);
}

double RoundDownDayCount(double dayCount, std::int64_t granularityNs) {
    const std::int64_t stepMs = granularityNs / 1'000'000;
    if (stepMs <= 1 || dayCount == 0)
        return dayCount;
    const std::int64_t ms = platform::LocalMsFromDayCount(dayCount);
    const std::int64_t floor = ms / stepMs * stepMs - ((ms % stepMs < 0) ? stepMs : 0);
    return platform::DayCountFromLocalMs(floor);
}

} // namespace trelvani::engine
