#include "engine/BackupRoutinen.h"

#include "engine/BackupListing.h"
#include "engine/BackupPlace.h"
#include "engine/Checksum.h"
#include "engine/CopyPass.h"
#include "engine/NowText.h"
#include "engine/RecoverPass.h"
#include "engine/ReportTexts.h"
#include "engine/Run.h"
#include "platform/CaseMapping.h"
#include "platform/DirectorySearch.h"
#include "platform/Drives.h"
#include "platform/FileCopy.h"
#include "platform/FileStatus.h"
#include "platform/LocalTime.h"
#include "platform/Machine.h"
#include "platform/Paths.h"
#include "platform/Reasons.h"
#include "platform/Volume.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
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
    , Locale(UserLocale())
    , pass_(std::make_unique<CopyPass>(PassRunOf()))
    , recover_(std::make_unique<RecoverPass>(
          PassRunOf(),
          [this](const std::string& source, const std::string& destination, const std::string& reason) {
              ReportSkipped(source, destination, reason);
          },
          versionPicksFrom_)) {
    scanner_.SetIssueCallback([this](ScanIssue issue, const std::string& folder, std::error_code error) {
        OnScanIssue(issue, folder, error);
    });
}

PassRun BackupRoutinen::PassRunOf() {
    return PassRun{
        .table = FileTable,
        .fileCount = FileCount,
        .currentIndex = CurrentIndex,
        .copiedCount = CopiedCount,
        .failedCount = FailedCount,
        .changedBytes = ChangedBytes,
        .report = Report,
        .gate = gate_,
        .cancelRequested = CancelRequested,
        .verifyCopies = VerifyCopies,
        .overwriteMode = OverwriteMode,
        .progress = ProgressProc,
        .destFolder = DestFolder,
        .sourceRoot = sourceRoot_,
        .rootCopy = rootCopy_,
        .copyWorkers = CopyWorkers,
        .noRoom = NoRoom,
        .tempTag = [this]() -> const std::string& { return TempTag(); },
        .markOf = [this](const std::string& tag) { return MarkOf(tag); },
        .aheadThreads = [this] { return ListingThreadsFor(); },
        .share = Share,
        .reportFailure = [this](const std::string& source, const std::string& destination,
                                const std::string& reason) { ReportFailure(source, destination, reason); },
        .versions = versions_,
    };
}

BackupRoutinen::~BackupRoutinen() {
    LetGo();
}

std::shared_ptr<BackupRoutinen> NextRun(const BackupRoutinen& like) {
    auto run = std::make_shared<BackupRoutinen>();
    run->Drives = like.Drives;
    run->Clock = like.Clock;
    run->Locale = like.Locale;
    run->RecordFolder = like.RecordFolder;
    run->CopyWorkers = like.CopyWorkers;
    run->ListingThreads = like.ListingThreads;
    return run;
}

int BackupRoutinen::ListingThreadsFor() const {
    if (ListingThreads > 0)
        return std::min(ListingThreads, 16);
    // Listing and looking are the kernel's work, on as many cores as the process may use: on a local
    // disk 4 threads measured quickest on 15 cores (8 slower again), 2 on 2 cores; more gain nothing
    // where a server answers in turn.
    return std::clamp(platform::UsableCores(), 1, 4);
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
        // The system may still complete that call: the report says which file it was (with several
        // in flight, each one not waiting for its turn: a file may be named whose call had just
        // returned, never one less).
        const std::vector<std::int32_t> files = recovering_ ? recover_->FilesInCall() : pass_->FilesInCall();
        if (files.empty()) {
            ++FailedCount;
            Report.add(WithReason(ErrorLine(sourceRoot_, DestFolder), HeldReason));
        }
        for (const std::int32_t index : files) {
            ++FailedCount;
            const Dateirec rec = FileTable[static_cast<std::size_t>(index)];
            Report.add(WithReason(ErrorLine(rec.FileName, rec.Destname), HeldReason));
        }
    });
    // With no call of it in the destination the run writes nothing more there: the next run may go
    // on. A held call keeps the destination, or it could land over what the next run writes.
    if (!callInside)
        destinationLock_.release();
}

void BackupRoutinen::EndRun() {
    const std::lock_guard lock(endMutex_);
    ended_ = true;
    if (threads_ == 0)
        LetGo();
}

void BackupRoutinen::EnterThread() {
    const std::lock_guard lock(endMutex_);
    ++threads_;
}

void BackupRoutinen::LeaveThread() {
    const std::lock_guard lock(endMutex_);
    if (--threads_ == 0 && ended_)
        LetGo();
}

void BackupRoutinen::LetGo() {
    destinationLock_.release();
    mediumLock_.release();
    if (!mark_)
        return;
    // A run given up in the middle of a file may have left its temporary file: its mark stays, so a
    // later run knows that file for an ended run's.
    if (gate_.closed() || keepMark_)
        mark_->keep();
    mark_->end();
}

void BackupRoutinen::BackupFiles(std::int32_t& copied, std::int32_t& total, bool testOnly) {
    AddReportLine(StartLine(Now()));
    const bool versions = !testOnly && versions_.On();
    if (versions)
        if (const auto now = platform::LocalCalendar(Clock()))
            versions_.RemoveExpired(LocalSeconds(*now),
                                    [this](const std::string& line) { AddReportLine(line); });
    if (!testOnly && !Share && OpenShare)
        Share = OpenShare();
    const bool completed = pass_->Run(testOnly);
    if (versions && versions_.Kept() > 0)
        AddReportLine(VersionsKeptLine(versions_.Kept(),
                                       versions_.RunFolder().substr(0, versions_.RunFolder().size() - 1)));
    if (completed)
        AddReportLine(EndLine(Now(), CopiedCount));
    copied = CopiedCount;
    total = FileCount;
}

void BackupRoutinen::KeepVersions(const std::string& destination, int days) {
    const auto start = platform::LocalCalendar(Clock());
    if (!start || destination.empty())
        return;
    versions_.Start(platform::WithTrailingSeparator(destination), days, *start, &gate_);
}

std::optional<std::uint64_t> BackupRoutinen::VersionsTaken(const std::string& destination) const {
    if (destination.empty())
        return std::nullopt;
    const std::string root = platform::WithTrailingSeparator(destination);
    const std::string folder = root + VersionsFolderName;
    const auto status = platform::StatusOf(folder, root);
    if (!status || !status->isDirectory || status->isLink)
        return std::nullopt;
    return VersionBytes(folder, root);
}

void BackupRoutinen::ProcessFile(std::int32_t index, bool testOnly) {
    pass_->ProcessFile(index, testOnly);
}

void BackupRoutinen::CopyAndVerify(const std::string& source, const std::string& destination) {
    pass_->CopyAndVerify(source, destination);
}

int BackupRoutinen::WorkersFor(const platform::MediumTraits& medium) const {
    return pass_->WorkersFor(medium);
}

PassProgress BackupRoutinen::Progress() const {
    return recovering_ ? recover_->Progress() : pass_->Progress();
}

std::optional<std::uint64_t> BackupRoutinen::DestinationFreeBytes() const {
    return pass_->DestinationFreeBytes();
}

std::int64_t BackupRoutinen::BytesToWrite(std::int64_t all, std::uint64_t free) {
    return pass_->BytesToWrite(all, free);
}

std::string BackupRoutinen::ReportFileFor(const std::string& zielFolder) const {
    const std::string folder = platform::WithTrailingSeparator(zielFolder);
    // Only the table's files right in that folder are folded: a look at a prefix for all others.
    const auto taken = [&](const std::string& name) {
        const std::u32string folded = FoldedName(name);
        for (std::size_t i = 0; i < FileTable.size(); ++i)
            if (FileTable.DestFolderOf(i) == folder && FoldedName(std::string(FileTable.NameOf(i))) == folded)
                return true;
        return false;
    };
    if (!taken(ReportName))
        return folder + ReportName;
    for (int n = 1;; ++n) {
        const std::string name =
            n == 1 ? std::string(ReportNamesakeName) : "Tolvrin (Bericht " + std::to_string(n) + ").txt";
        if (!taken(name))
            return folder + name;
    }
}

bool BackupRoutinen::HoldDestination(const std::string& destination, bool testOnly) {
    if (RecordFolder.empty() || destination.empty())
        return true;
    // The same folder under two spellings is one destination.
    if (!testOnly)
        platform::MakeFolderWithParents(destination, {}, &gate_);
    const auto resolved = platform::ResolvedPath(destination);
    std::string key = resolved.value_or(destination);
    {
        // The report's thread of a run given up meanwhile may make the mark and read it.
        const std::lock_guard lock(endMutex_);
        destinationKey_ = key;
    }
    return destinationLock_.take(RecordFolder, key) != platform::DestinationLock::Outcome::Busy;
}

void BackupRoutinen::ClearEndedRuns(const std::string& destination) {
    if (RecordFolder.empty() || destinationKey_.empty())
        return;
    const std::vector<std::string> tags = platform::EndedMarksOf(RecordFolder, destinationKey_);
    if (tags.empty())
        return;
    const std::unordered_set<std::string> ended(tags.begin(), tags.end());
    const auto isEnded = [&](const std::string& tag) { return ended.contains(tag); };
    // Below the destination through real folders only, as every write there goes.
    const std::string root = platform::WithTrailingSeparator(destination);
    std::vector<std::string> folders{root};
    while (!folders.empty()) {
        if (Cancelled())
            return; // the marks stay for the next run
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        platform::RemoveStaleCopyTemps(folder, root, isEnded, &gate_);
        platform::DirectorySearch search(folder, root);
        platform::DirEntry entry;
        while (search.next(entry))
            if (entry.kind == platform::EntryKind::Folder && entry.name != "." && entry.name != "..")
                folders.push_back(folder + entry.name + platform::PathSeparator);
    }
    for (const std::string& tag : tags)
        platform::RemoveEndedMark(RecordFolder, tag);
}

const std::string& BackupRoutinen::TempTag() {
    // The report's thread of a given-up run may ask for it while the run's own thread still goes on.
    std::call_once(markMade_, [this] {
        std::string place;
        {
            const std::lock_guard lock(endMutex_);
            place = destinationKey_;
        }
        mark_ = std::make_unique<platform::RunMark>(RecordFolder, place);
    });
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
    KeptVersionBytes.reset();
    versions_.Reset();
    versionPicksFrom_ = std::numeric_limits<std::int32_t>::max();
    VerifyCopies = verify;
    OverwriteMode = overwriteMode;
    ProgressProc = std::move(progress);
    gate_.whileOpen([this] { Report.clear(); });
    ExcludeList.clear();
    excludedNames_.clear();
    reportedFolders_.clear();
    lastSourceFolder_.clear();
    lastDestFolder_.clear();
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
    scanner_.SetListingThreads(ListingThreadsFor());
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
    case ScanIssue::Versions:
        ReportSkipped(folder, destination, VersionsReason);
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
    rootCopy_ = destFolder.empty() ? std::string() : MakeDestName(rootFolder);
    lastSourceFolder_.clear();
    lastDestFolder_.clear();
    // A destination inside the source would be collected too, and every run would nest one level
    // deeper: neither the destination folder nor the copy of the root in it is walked.
    std::vector<platform::FileIdentity> destinations;
    if (!destFolder.empty()) {
        for (const std::string& folder : {DestFolder, MakeDestName(rootFolder)})
            if (const auto id = platform::IdentityOf(folder))
                destinations.push_back(*id);
    }
    scanner_.SetExcludedFolders(std::move(destinations));
    // Kept versions are no files of the user's: neither those of the destination nor those of a walk
    // whose root is itself a destination of copies (the restore's, a medium copied elsewhere).
    std::vector<platform::FileIdentity> versions;
    std::vector<std::string> versionFolders{rootFolder + VersionsFolderName};
    if (!destFolder.empty())
        versionFolders.push_back(DestFolder + VersionsFolderName);
    for (const std::string& folder : versionFolders)
        if (const auto id = platform::IdentityOf(folder))
            versions.push_back(*id);
    scanner_.SetVersionsFolders(std::move(versions));
    // Several patterns, or a second collection into the same table, may name a file twice.
    FileTable.SetMayHoldTwice(FileCount > 0 || SplitFilter(filter).size() > 1);
    WalkPatterns(
        rootFolder, filter,
        [this](const std::string& folder, const platform::DirEntry& entry) {
            return AddFileProc(folder, entry);
        },
        [this] { return FileCount.load(); });
    scanner_.SetExcludedFolders({});
    scanner_.SetVersionsFolders({});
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

std::int32_t BackupRoutinen::CollectBackup(const BackupPlace& place, const std::vector<std::string>& only,
                                           const std::string& target) {
    return CollectBackup(place, only, {}, target);
}

std::int32_t BackupRoutinen::CollectBackup(const BackupPlace& place, const std::vector<std::string>& only,
                                           const std::vector<VersionPick>& versions,
                                           const std::string& target) {
    recovering_ = true;
    FileTable.SetMayHoldTwice(false);
    DestFolder = platform::WithTrailingSeparator(target);
    // The medium's side is only read, and nothing below the destination folder through a link.
    sourceRoot_ = place.ziel;
    // What is asked for, as paths below the backup, a folder's ending with the separator.
    const auto relativeIn = [&](const BackupPlace& from, std::optional<std::string> relative) {
        if (relative && !relative->empty() && !platform::EndsWithSeparator(*relative))
            if (const auto status = platform::StatusOf(from.backupRoot + *relative, from.ziel);
                status && status->isDirectory)
                *relative += platform::PathSeparator;
        return relative;
    };
    const auto outside = [&](const std::string& path) {
        AddReportLine(SearchLine(Now(), "*.*", path));
        ReportFailure(path, {}, OutsideBackupReason);
    };
    std::vector<std::string> chosen;
    if (only.empty() && versions.empty())
        chosen.push_back({});
    for (const std::string& path : only) {
        if (auto relative = relativeIn(place, place.RelativeOf(path)))
            chosen.push_back(std::move(*relative));
        else
            outside(path);
    }
    CollectFrom(place, std::move(chosen));
    // The versions after the backup's files: the pass writes them over newer local files too.
    versionPicksFrom_ = FileCount;
    std::vector<std::string> stamps;
    for (const VersionPick& pick : versions)
        if (std::find(stamps.begin(), stamps.end(), pick.stamp) == stamps.end())
            stamps.push_back(pick.stamp);
    for (const std::string& stamp : stamps) {
        if (Cancelled())
            break;
        const BackupPlace from = VersionPlaceOf(place, stamp);
        std::vector<std::string> picked;
        for (const VersionPick& pick : versions) {
            if (pick.stamp != stamp)
                continue;
            if (auto relative = relativeIn(from, VersionRelativeOf(place, stamp, pick.path)))
                picked.push_back(std::move(*relative));
            else
                outside(pick.path);
        }
        CollectFrom(from, std::move(picked));
    }
    return FileCount;
}

void BackupRoutinen::CollectFrom(const BackupPlace& place, std::vector<std::string> chosen) {
    // Sorted, what lies below a folder follows it; a path below another one asked for is part of it
    // already.
    std::sort(chosen.begin(), chosen.end());
    std::vector<std::string> covering;
    for (std::string& path : chosen) {
        const std::string* folder = covering.empty() ? nullptr : &covering.back();
        if (folder && (folder->empty() || platform::EndsWithSeparator(*folder)) &&
            path.compare(0, folder->size(), *folder) == 0)
            continue;
        covering.push_back(std::move(path));
    }
    chosen.swap(covering);

    const auto add = [&](const std::string& relativeFolder, const std::string& name, double date,
                         std::int64_t size) {
        const std::string destination = DestFolder + relativeFolder;
        // Where the destination lies inside the target, nothing goes back into it.
        if (IsAtOrBelow(destination + name, place.ziel)) {
            ReportFailure(place.backupRoot + relativeFolder + name, destination + name, IntoBackupReason);
            return;
        }
        FileTable.Add(place.backupRoot + relativeFolder, destination, name, date, size);
        ++FileCount;
    };
    for (const std::string& relative : chosen) {
        if (Cancelled())
            break;
        const std::string backupPath = place.backupRoot + relative;
        AddReportLine(SearchLine(Now(), "*.*", backupPath));
        // Every step of the path must be part of the backup, and reached through real folders.
        bool part = true;
        for (std::size_t start = 0; part && start < relative.size();) {
            std::size_t end = relative.find(platform::PathSeparator, start);
            const bool folder = end != std::string::npos;
            end = folder ? end : relative.size();
            part =
                IsPartOfBackup(place, relative.substr(0, start), relative.substr(start, end - start), folder);
            start = end + 1;
        }
        const auto status = part ? platform::StatusOf(backupPath, place.ziel) : std::nullopt;
        if (!status || status->isLink) {
            ReportFailure(backupPath, DestFolder + relative, status ? LinkReason : NotInBackupReason);
        } else if (!status->isDirectory) {
            const std::size_t slash = relative.find_last_of(platform::PathSeparator);
            const std::size_t leaf = slash == std::string::npos ? 0 : slash + 1;
            add(relative.substr(0, leaf), relative.substr(leaf), platform::LocalDayCount(status->lastWrite),
                status->size);
        } else {
            // Depth first, each folder's files before its subfolders, as the walk of a copy goes.
            std::vector<std::string> open{relative};
            while (!open.empty() && !Cancelled()) {
                const std::string folder = std::move(open.back());
                open.pop_back();
                const BackupFolder listing = ListBackupFolder(place, folder);
                if (listing.error)
                    ReportFailure(place.backupRoot + folder, DestFolder + folder,
                                  platform::ReasonText(listing.error));
                std::vector<std::string> below;
                for (const BackupEntry& e : listing.entries) {
                    if (e.error)
                        ReportFailure(place.backupRoot + folder + e.name, DestFolder + folder + e.name,
                                      platform::ReasonText(e.error));
                    else if (e.folder)
                        below.push_back(folder + e.name + platform::PathSeparator);
                    else
                        add(folder, e.name, platform::LocalDayCount(e.lastWrite), e.size);
                }
                open.insert(open.end(), below.rbegin(), below.rend());
            }
        }
        if (ProgressProc)
            ProgressProc(FoundStatus(FileCount));
    }
}

void BackupRoutinen::RecoverFiles(std::int32_t& copied, std::int32_t& total, bool testOnly) {
    recovering_ = true;
    AddReportLine(StartLine(Now()));
    if (recover_->Run(testOnly))
        AddReportLine(EndLine(Now(), CopiedCount));
    copied = CopiedCount;
    total = FileCount;
}

bool BackupRoutinen::HoldMedium(const std::string& folder) {
    if (RecordFolder.empty() || folder.empty())
        return true;
    const std::string key = platform::ResolvedPath(folder).value_or(folder);
    return mediumLock_.take(RecordFolder, key) != platform::DestinationLock::Outcome::Busy;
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
    // The full name only where a line or the exclusion needs it: a plain file goes into the table as its
    // folder and its name.
    const auto name = [&] { return folder + entry.name; };
    if (!excludedNames_.empty() && excludedNames_.contains(FoldedName(name())))
        return !Cancelled();
    // A temporary file of one of our runs is no file of the user's; a name of the same form that no
    // run of ours made is.
    const auto tag =
        entry.kind == platform::EntryKind::File ? platform::CopyTempTag(entry.name) : std::nullopt;
    const platform::MarkState mark = tag ? MarkOf(*tag) : platform::MarkState::Foreign;
    if (mark != platform::MarkState::Foreign) {
        ReportSkipped(name(), MakeDestName(name()),
                      mark == platform::MarkState::Live ? LiveTempReason : EndedTempReason);
    } else if (entry.kind == platform::EntryKind::Unreachable) {
        ReportFailure(name(), MakeDestName(name()), platform::ReasonText(entry.error));
    } else if (const std::string special = SpecialKindReason(entry.kind); !special.empty()) {
        // Never opened: a pipe would wait for a writer, a device could have effects of its own.
        ReportSkipped(name(), MakeDestName(name()), special);
    } else {
        FileTable.Add(folder, DestFolderFor(folder), entry.name, platform::LocalDayCount(entry.lastWrite),
                      entry.size);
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
    return DrivePartOf(*Drives, path);
}

std::string BackupRoutinen::MakeDestName(const std::string& sourceName) const {
    // The whole source path below its drive, as a Windows path loses its "D:\".
    return DestFolder + sourceName.substr(DrivePart(sourceName));
}

const std::string& BackupRoutinen::DestFolderFor(const std::string& folder) {
    // The files of one folder come together and share their drive part: it is worked out once.
    if (folder != lastSourceFolder_ || lastDestFolder_.empty()) {
        lastSourceFolder_ = folder;
        lastDestFolder_ = DestFolder + folder.substr(std::min(DrivePart(folder), folder.size()));
    }
    return lastDestFolder_;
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

} // namespace trelvani::engine
