#include "cli/CliRun.h"

#include "cli/CliParts.h"
#include "common/StateFolder.h"
#include "engine/BackupRoutinen.h"
#include "engine/Checksum.h"
#include "engine/Run.h"
#include "engine/RunOutcome.h"
#include "platform/FileStatus.h"
#include "platform/KnownFolders.h"
#include "platform/Paths.h"
#include "platform/ProgramFile.h"
#include "platform/Reasons.h"

#include <iomanip>
#include <ostream>

namespace trelvani::cli {

std::string RunRecordFolder() {
    const std::string program = platform::ProgramFilePath();
    const std::string folder = program.substr(0, program.find_last_of(platform::PathSeparator) + 1);
    const auto locations = common::FormStateLocations(
        platform::SpecialFolder(platform::SpecialFolderId::ApplicationData),
        platform::SpecialFolder(platform::SpecialFolderId::Documents), folder + WindowProgramName);
    return common::RunRecordFolder(locations);
}

int ExitStatusOf(const engine::RunOutcome& outcome) {
    switch (outcome.start) {
    case engine::RunStart::DestinationBusy:
        return ExitDestinationBusy;
    case engine::RunStart::DriveMissing:
        return ExitDriveMissing;
    case engine::RunStart::Started:
        break;
    }
    if (!outcome.reportWritten())
        return ExitReportNotWritten;
    if (outcome.result.cancelled)
        return ExitCancelled;
    return outcome.result.failed > 0 ? ExitReportHasErrors : ExitDone;
}

int RunBackupCommand(const Invocation& inv, const std::shared_ptr<engine::BackupRoutinen>& run,
                     std::ostream& out, std::ostream& err) {
    const auto settings = SettingsOf(inv, err);
    if (!settings)
        return ExitUsage;
    const std::string quelle = Absolute(settings->Quelle);
    const std::string ziel = Absolute(settings->Ziel);
    const bool restore = inv.command == Command::Restore;
    const std::string& source = restore ? ziel : quelle;
    const std::string& dest = restore ? quelle : ziel;

    const auto sourceStatus = platform::StatusOf(source);
    if (!sourceStatus || !sourceStatus->isDirectory) {
        err << "trelvani-cli: Quellordner nicht gefunden: " << (source.empty() ? "(leer)" : source) << '\n';
        return ExitUsage;
    }

    engine::RunRequest request;
    request.source = source;
    request.destination = dest;
    request.filter = settings->Filter;
    request.exclusion = settings->Ausschluss;
    request.verify = settings->Pruefen;
    request.overwrite = engine::OverwritePolicyOf(settings->Option);
    request.testOnly = inv.command == Command::Test;

    RunDisplay display(err, inv.quiet);
    const engine::RunResult result = engine::Run(run, request, display.callbacks());
    display.finish();
    // The report goes into the destination field's folder, also for a restore.
    return FinishRun(engine::ConcludeRun(run, request, result, ziel), *run, out, err);
}

int ChecksumCommand(const Invocation& inv, std::ostream& out, std::ostream& err) {
    int result = ExitDone;
    for (const std::string& file : inv.files) {
        try {
            const std::uint32_t sum = engine::FileChecksum(file);
            out << std::hex << std::setw(8) << std::setfill('0') << sum << std::dec << ' ' << file << '\n';
        } catch (const std::system_error& e) {
            err << "trelvani-cli: " << file << ": " << platform::ReasonText(e.code()) << '\n';
            result = ExitFileUnreadable;
        }
    }
    return result;
}

} // namespace trelvani::cli
