#include "cli/CliParts.h"

#include "cli/CliRun.h"
#include "common/ConfigFile.h"
#include "common/StateFolder.h"
#include "engine/BackupRoutinen.h"
#include "engine/RunOutcome.h"
#include "platform/AbsolutePath.h"
#include "platform/Interrupts.h"
#include "platform/KnownFolders.h"
#include "platform/Paths.h"
#include "platform/ProgramFile.h"
#include "platform/Reasons.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace trelvani::cli {

namespace {

using common::RunSettings;

// The settings as the window program would start with them, from the same file, else the defaults.
// Nothing is written back here.
RunSettings WindowStartSettings() {
    const std::string documents = platform::SpecialFolder(platform::SpecialFolderId::Documents);
    const std::string program = platform::ProgramFilePath();
    const std::string folder = program.substr(0, program.find_last_of(platform::PathSeparator) + 1);
    const auto locations =
        common::FormStateLocations(platform::SpecialFolder(platform::SpecialFolderId::ApplicationData),
                                   documents, folder + WindowProgramName);
    if (const auto start = common::ReadStartConfig(common::WithIniExtension(folder + WindowProgramName),
                                                   locations.StateFileName))
        return common::ReadRunSettings(start->ini, documents);
    return RunSettings{}; // the form's own values: nothing was read
}

// The end of a path, at most about max bytes, cut at a character and marked with "…"; control
// characters and broken UTF-8 escaped as the report does, so a name cannot steer the terminal.
std::string ShortenedPath(const std::string& name, std::size_t max) {
    const std::string path = engine::EscapeReportText(name);
    if (path.size() <= max)
        return path;
    std::size_t from = path.size() - max;
    while (from < path.size() && (static_cast<unsigned char>(path[from]) & 0xC0) == 0x80)
        ++from;
    return "…" + path.substr(from);
}

} // namespace

std::optional<RunSettings> SettingsOf(const Invocation& inv, std::ostream& err, std::string* why) {
    RunSettings settings;
    if (inv.configFile) {
        std::error_code ec;
        const auto ini = common::LoadConfigFile(*inv.configFile, ec);
        if (!ini) {
            const std::string reason =
                "Konfigurationsdatei nicht lesbar: " + *inv.configFile + ": " + platform::ReasonText(ec);
            err << "trelvani-cli: " << reason << '\n';
            if (why)
                *why = reason;
            return std::nullopt;
        }
        settings =
            common::ReadRunSettings(*ini, platform::SpecialFolder(platform::SpecialFolderId::Documents));
    } else {
        settings = WindowStartSettings();
    }
    if (inv.source)
        settings.Quelle = *inv.source;
    if (inv.dest)
        settings.Ziel = *inv.dest;
    if (inv.filter)
        settings.Filter = *inv.filter;
    if (inv.mode)
        settings.Option = *inv.mode;
    if (inv.verify)
        settings.Pruefen = *inv.verify;
    if (inv.exclude)
        settings.Ausschluss = *inv.exclude;
    if (inv.keepVersions)
        settings.Versionen = *inv.keepVersions;
    if (inv.versionDays)
        settings.VersionenTage = *inv.versionDays;
    return settings;
}

// Paths typed on a command line or in a file are taken from the working folder, so the destination
// mirrors the source's whole path.
std::string Absolute(const std::string& path) {
    if (path.empty())
        return path;
    std::error_code ec;
    return platform::AbsolutePath(path, ec);
}

RunDisplay::RunDisplay(std::ostream& err, bool quiet)
    : err_(err)
    , quiet_(quiet)
    , terminal_(platform::StandardErrorIsTerminal()) {}

void RunDisplay::show(const std::string& text) {
    if (quiet_)
        return;
    if (terminal_) {
        err_ << '\r' << text << "\x1b[K" << std::flush;
        open_ = true;
    } else {
        err_ << text << '\n' << std::flush;
    }
}

void RunDisplay::finish() {
    if (open_)
        err_ << '\n' << std::flush;
    open_ = false;
}

engine::RunCallbacks RunDisplay::callbacks() {
    engine::RunCallbacks callbacks;
    if (!quiet_)
        callbacks.status = [this](const std::string& text) { show(text); };
    // On a terminal the line shows the copy pass's bytes, the file and the time left as it goes.
    if (!quiet_ && terminal_)
        callbacks.progress = [this](const engine::PassProgress& progress) {
            if (!progress.copying)
                return;
            reading_.take(progress,
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
            show(reading_.text() + " – " + ShortenedPath(progress.currentFile, 40));
        };
    // A copy that will not fit goes on and writes what fits: a partial backup beats none, and the
    // files that find no room are error lines (exit status 1).
    callbacks.noRoom = [this](std::int64_t needed, std::uint64_t free) {
        finish();
        err_ << "trelvani-cli: " << engine::NoRoomSentence(needed, free) << " Es wird kopiert, was passt.\n";
        return true;
    };
    return callbacks;
}

int FinishRun(const engine::RunOutcome& outcome, engine::BackupRoutinen& run, std::ostream& out,
              std::ostream& err) {
    const int exit = ExitStatusOf(outcome);
    switch (outcome.start) {
    case engine::RunStart::DestinationBusy:
        err << "trelvani-cli: " << outcome.refusal << '\n';
        return exit;
    case engine::RunStart::DriveMissing:
        err << outcome.refusal << '\n';
        return exit;
    case engine::RunStart::Started:
        break;
    }
    if (!outcome.reportWritten())
        err << "trelvani-cli: Bericht nicht geschrieben: " << outcome.reportFile << ": "
            << outcome.reportReason << '\n';
    run.EndRun();
    out << outcome.resultSentence;
    if (!outcome.sizeSentence.empty())
        out << ' ' << outcome.sizeSentence;
    if (!outcome.versionsSentence.empty())
        out << ' ' << outcome.versionsSentence;
    if (!outcome.failureSentence.empty())
        out << ' ' << outcome.failureSentence;
    out << '\n';
    out.flush();
    if (outcome.callStillHeld()) {
        // A thread of the run is still in a system call that may never return: the process ends here,
        // before anything is torn down under it (the run's mark stays for a later run).
        out.flush();
        err.flush();
        std::fflush(nullptr);
        std::_Exit(exit);
    }
    return exit;
}

} // namespace trelvani::cli
