// trelvani-cli recover: files back from the backup where the copy put them.
#include "cli/CliParts.h"
#include "cli/CliRun.h"
#include "engine/BackupRoutinen.h"
#include "engine/Recover.h"
#include "platform/FileStatus.h"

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
    for (const std::string& path : inv.only)
        request.only.push_back(Absolute(path));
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
    }

    RunDisplay display(err, inv.quiet);
    const engine::RunResult result = engine::Recover(run, request, display.callbacks());
    display.finish();
    return FinishRun(engine::ConcludeRecover(run, request, result), *run, out, err);
}

} // namespace trelvani::cli
