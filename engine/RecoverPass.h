#pragma once

#include "engine/BackupListing.h"
#include "engine/CopyPass.h"
#include "platform/FileCopy.h"
#include "platform/Medium.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace trelvani::engine {

// The pass of a recover: the table holds files of a backup (sources, below the medium's root, the
// run's sourceRoot) and where they go back to (below the run's destFolder). One file after the other,
// each by its local state: a missing or older file is written, a newer one only when the overwrite
// mode says always (1, or none chosen), a missing one only with mode 2, the same one never. Each is
// written through the safe copy as the copy pass writes (temporary file, verification where asked,
// the rename), with the copy's report lines and counts. The medium is only read: no attribute of a
// backup file is changed.
class RecoverPass {
public:
    using Reporter = std::function<void(const std::string& source, const std::string& destination,
                                        const std::string& why)>;
    // The table's files from versionsFrom on are kept versions: they go over newer local files too.
    RecoverPass(PassRun run, Reporter reportSkipped, const std::int32_t& versionsFrom);
    RecoverPass(const RecoverPass&) = delete;
    RecoverPass& operator=(const RecoverPass&) = delete;

    // The whole table; false when the pass was cancelled.
    bool Run(bool testOnly);
    PassProgress Progress() const;
    // The file in a call, if any.
    std::vector<std::int32_t> FilesInCall() const;

private:
    bool Cancelled() const { return run_.cancelRequested.load() || run_.gate.closed(); }
    void ProcessFile(std::int32_t index, bool testOnly);
    bool Writes(LocalState state, bool version) const;
    std::error_code ReadyFolder(const std::string& folder);
    void Copy(const std::string& source, const std::string& destination, bool replaces);
    bool FillConsistently(platform::SafeCopy& copy, const std::string& source,
                          const std::string& destination);
    void Failed(const std::string& source, const std::string& destination, std::error_code error);
    void CountAttempt(const std::string& source, const std::string& destination);

    PassRun run_;
    Reporter reportSkipped_;
    const std::int32_t& versionsFrom_;
    std::int64_t backupStepNs_ = 1;
    platform::MediumTraits target_;
    std::unique_ptr<platform::CopyMemo> memo_;
    std::unordered_set<std::string> readyFolders_;
    // On a target that ignores letter case: the folded destinations so far, with the first of each.
    std::unordered_map<std::u32string, std::string> folded_;

    mutable std::mutex mutex_;
    std::int32_t inCall_ = -1;
    std::string currentFile_;
    std::atomic<bool> copying_{false};
    std::atomic<std::int64_t> bytesDone_{0};
    std::atomic<std::int64_t> bytesTotal_{0};
};

} // namespace trelvani::engine
