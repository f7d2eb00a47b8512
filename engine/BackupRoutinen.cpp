#include "engine/BackupRoutinen.h"

#include "engine/Checksum.h"
#include "engine/DriveAvailable.h"
#include "engine/NowText.h"
#include "engine/ReportTexts.h"
#include "platform/CaseMapping.h"
#include "platform/FileCopy.h"
#include "platform/FileStatus.h"
#include "platform/KnownFolders.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    : Mounts(platform::SystemMountTable())
    , NetworkDrivesFolder(DefaultNetworkDrivesFolder())
    , Clock([] { return std::chrono::system_clock::now(); })
    , Locale(UserLocale()) {}

std::string BackupRoutinen::Now() const {
    return NowText(Clock(), Locale);
}

bool BackupRoutinen::DriveAvailable(const std::string& path) const {
    return engine::DriveAvailable(path, *Mounts, NetworkDrivesFolder);
}

void BackupRoutinen::BackupInit(bool verify, std::uint8_t overwriteMode, ProgressCallback progress) {
    FileCount = 0;
    CurrentIndex = 0;
    CopiedCount = 0;
    FileTable.clear();
    FileTable.shrink_to_fit();
    VerifyCopies = verify;
    OverwriteMode = overwriteMode;
    ProgressProc = std::move(progress);
    Report.clear();
    ExcludeList.clear();
    excludedNames_.clear();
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

std::int32_t BackupRoutinen::CollectFiles(const std::string& root, const std::string& destFolder,
                                          const std::string& filter) {
    Report.push_back(SearchLine(Now(), filter, root));
    DestFolder = destFolder;
    if (root.empty())
        return 0;
    const std::string rootFolder = platform::WithTrailingSeparator(root);
    DestFolder = platform::WithTrailingSeparator(DestFolder);
    WalkPatterns(
        rootFolder, filter,
        [this](const std::string& folder, const platform::DirEntry& entry) {
            return AddFileProc(folder, entry);
        },
        [this] { return FileCount; });
    return FileCount;
}

std::int32_t BackupRoutinen::CollectExcluded(const std::string& root, const std::string& filter) {
    if (root.empty())
        return 0;
    Report.push_back(SearchLine(Now(), filter, root));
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

bool BackupRoutinen::AddFileProc(const std::string& folder, const platform::DirEntry& entry) {
    std::string name = folder + entry.name;
    if (excludedNames_.empty() || !excludedNames_.contains(FoldedName(name))) {
        Dateirec rec;
        rec.Filedate = platform::LocalDayCount(entry.lastWrite);
        rec.Filelen = entry.size;
        rec.Destname = MakeDestName(name);
        rec.FileName = std::move(name);
        FileTable.push_back(std::move(rec));
        ++FileCount;
    }
    return !CancelRequested;
}

bool BackupRoutinen::AddExcludedProc(const std::string& folder, const platform::DirEntry& entry) {
    ExcludeList.push_back(folder + entry.name);
    excludedNames_.insert(FoldedName(ExcludeList.back()));
    return !CancelRequested;
}

std::string BackupRoutinen::MakeDestName(const std::string& sourceName) const {
    // The whole source path below its drive: on POSIX everything after the leading separator.
    const std::size_t p = sourceName.find(platform::PathSeparator);
    return DestFolder + (p == std::string::npos ? sourceName : sourceName.substr(p + 1));
}

void BackupRoutinen::SaveReport(const std::string& fileName) const {
    std::string text;
    for (const std::string& line : Report)
        (text += line) += "\r\n";
    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    if (!file)
        throw ReportError(fileName, std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int writeErrno = errno;
    // Data that did not fit into the buffer shows its error only when it is flushed at close.
    if (std::fclose(file) != 0 || !written)
        throw ReportError(fileName, std::strerror(written ? errno : writeErrno));
}

void BackupRoutinen::BackupFiles(std::int32_t& copied, std::int32_t& total, bool testOnly) {
    Report.push_back(StartLine(Now()));
    destGranularity_ = platform::TimeGranularityOf(platform::FileSystemTypeOf(DestFolder, *Mounts));
    CurrentIndex = 0;
    knownFolder_.clear();
    bool cancelled = false;
    while (CurrentIndex < FileCount) {
        if (CancelRequested) {
            cancelled = true;
            break;
        }
        ProcessFile(CurrentIndex, testOnly);
        ++CurrentIndex;
        if (CurrentIndex % 100 == 0 && ProgressProc)
            ProgressProc(PassStatus(CurrentIndex, FileCount, CopiedCount));
        if (CancelRequested) {
            cancelled = true;
            break;
        }
    }
    if (!cancelled)
        Report.push_back(EndLine(Now(), CopiedCount));
    copied = CopiedCount;
    total = FileCount;
}

void BackupRoutinen::ProcessFile(std::int32_t index, bool testOnly) {
    const Dateirec& rec = FileTable[static_cast<std::size_t>(index)];
    const std::string& source = rec.FileName;
    const std::string& destination = rec.Destname;
    try {
        const auto status = platform::StatusOf(destination);
        const bool exists = status && !status->isDirectory;
        bool write = true;
        if (exists) {
            if (OverwriteMode == 0)
                write = platform::LocalDayCount(status->lastWrite) <
                        RoundDownDayCount(rec.Filedate, destGranularity_);
            else if (OverwriteMode == 2)
                write = false;
        }
        if (!write)
            return;
        if (testOnly) {
            Report.push_back(ChangedLine(source, destination));
            ++CopiedCount;
            return;
        }
        if (exists) {
            ClearFileAttributes(destination);
        } else {
            // A folder that cannot be made is not reported here: the copy fails and reports.
            const std::size_t slash = destination.find_last_of(platform::PathSeparator);
            // Files of one folder come one after the other, so the folder is looked at once for them.
            if (slash != std::string::npos && destination.compare(0, slash + 1, knownFolder_) != 0) {
                std::string folder = destination.substr(0, slash + 1);
                const auto folderStatus = platform::StatusOf(folder);
                if ((folderStatus && folderStatus->isDirectory) || platform::CreateFolderWithParents(folder))
                    knownFolder_ = std::move(folder);
            }
        }
        CopyAndVerify(source, destination);
    } catch (const std::exception&) {
        Report.push_back(ErrorLine(source, destination));
    }
}

void BackupRoutinen::CopyAndVerify(const std::string& source, const std::string& destination) {
    if (!CopyOneFile(source, destination) || !VerifyCopies)
        return;
    for (int copies = 1;; ++copies) {
        if (SameFileContent(source, destination))
            return;
        if (copies == MaxCopies) {
            Report.push_back(ErrorLine(source, destination));
            return;
        }
        if (!CopyOneFile(source, destination))
            return;
    }
}

bool BackupRoutinen::CopyOneFile(const std::string& source, const std::string& destination) {
    if (platform::CopyFileReplacing(source, destination)) {
        Report.push_back(ErrorLine(source, destination));
        return false;
    }
    ++CopiedCount;
    Report.push_back(CopiedLine(source, destination));
    ClearFileAttributes(source);
    return true;
}

double FileDateOf(const std::string& name) {
    const auto status = platform::StatusOf(name);
    return status ? platform::LocalDayCount(status->lastWrite) : 0;
}

void ClearFileAttributes(const std::string& name) {
    platform::ClearReadOnly(name);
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
