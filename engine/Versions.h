#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvani::engine {

// The folder in the destination that keeps the files a copy replaced, one folder per run, each
// holding the replaced files under their paths.
inline constexpr const char* VersionsFolderName = "Trelvani-Versionen";
// How many days the versions are kept unless the run configuration says otherwise.
inline constexpr int DefaultVersionDays = 30;

// The name of a run's folder of versions after its local start: "2027-01-03 17.05.09", a name every
// medium takes and that sorts as the runs came.
std::string VersionStamp(const std::tm& local);
// The seconds of the local calendar (not UTC) of a moment's local fields, and of a stamp; nothing for a
// name that is no stamp.
std::int64_t LocalSeconds(const std::tm& local);
std::optional<std::int64_t> StampSeconds(std::string_view name);
// The stamp of a moment in local seconds (StampSeconds backwards).
std::string StampAt(std::int64_t localSeconds);

struct VersionRun {
    std::string name;
    std::int64_t localSeconds = 0;
};

// The runs' folders in versionsFolder (below root, through real folders only), oldest first; entries
// that are no stamp are not ours and are not named.
std::vector<VersionRun> VersionRuns(const std::string& versionsFolder, const std::string& root);
// Those of runs that began more than days before now (local seconds).
std::vector<VersionRun> ExpiredRuns(const std::vector<VersionRun>& runs, std::int64_t nowLocalSeconds,
                                    int days);
// The bytes of the files below versionsFolder.
std::uint64_t VersionBytes(const std::string& versionsFolder, const std::string& root);

} // namespace trelvani::engine
