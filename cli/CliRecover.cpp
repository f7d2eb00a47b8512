// trelvani-cli recover: files back from the backup where the copy put them.
#include "cli/CliParts.h"
#include "cli/CliRun.h"
#include "engine/BackupRoutinen.h"
#include "engine/Recover.h"
#include "engine/Versions.h"
#include "platform/FileStatus.h"
#include "platform/Paths.h"

#include <algorithm>
#include <ostream>

namespace trelvani::cli {

int RunRecoverCommand(const Invocation& inv, const std::shared_ptr<engine::BackupRoutinen>& run,
                      std::ostream& out, std::ostream& err) {
    const auto settings = SettingsOf(inv, err);
    if (!settings)
        return ExitUsage;
    engine::RecoverRequest request;
    request.quelle = Absolute(settings->Quelle);
    request.ziel = Absolute(settings->Ziel);
    if (inv.to)
        request.to = Absolute(*inv.to);
    // With --version the paths name what that copy kept, the source folder itself all of it.
    std::vector<std::string> paths;
    for (const std::string& path : inv.only)
        paths.push_back(Absolute(path));
    if (inv.version && paths.empty())
        paths.push_back(request.quelle);
    for (std::string& path : paths) {
        if (inv.version)
            request.versions.push_back({*inv.version, std::move(path)});
        else
            request.only.push_back(std::move(path));
    }
    request.verify = settings->Pruefen;
    // Only a mode given here overwrites newer files: a configuration's is the copy's.
    request.overwrite = engine::OverwritePolicyOf(inv.mode.value_or(0));
    request.testOnly = inv.test;

    const engine::BackupPlace place = engine::BackupPlaceOf(*run->Drives, request.quelle, request.ziel);
    if (const std::string refusal = engine::RecoverRefusal(place, request); !refusal.empty()) {
        err << "trelvani-cli: " << refusal << '\n';
        return ExitUsage;
    }
    // A medium that is there but holds no backup of the source folder is a wrong setting; one that is
    // not there is told by the run, as every run tells it.
    if (run->DriveAvailable(request.ziel)) {
        const auto backup = platform::StatusOf(place.backupRoot);
        if (!backup || !backup->isDirectory) {
            err << "trelvani-cli: keine Sicherung von " << request.quelle << " gefunden: " << place.backupRoot
                << '\n';
            return ExitUsage;
        }
        // A version of a run that is not there: the ones that are, so that the next call names one.
        if (inv.version) {
            const std::string folder = place.ziel + engine::VersionsFolderName + platform::PathSeparator;
            const auto runs = engine::VersionRuns(folder, place.ziel);
            if (std::none_of(runs.begin(), runs.end(),
                             [&](const engine::VersionRun& r) { return r.name == *inv.version; })) {
                err << "trelvani-cli: keine Versionen vom " << *inv.version << " in " << folder;
                if (runs.empty())
                    err << " (dort sind keine)";
                for (std::size_t i = 0; i < runs.size(); ++i)
                    err << (i == 0 ? " (vorhanden: " : ", ") << runs[i].name;
                err << (runs.empty() ? "\n" : ")\n");
                return ExitUsage;
            }
        }
    }

    RunDisplay display(err, inv.quiet);
    const engine::RunResult result = engine::Recover(run, request, display.callbacks());
    display.finish();
    return FinishRun(engine::ConcludeRecover(run, request, result), *run, out, err);
}

} // namespace trelvani::cli
