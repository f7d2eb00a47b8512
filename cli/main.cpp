#include "cli/CliRun.h"
#include "cli/CommandLine.h"
#include "engine/BackupRoutinen.h"
#include "platform/Interrupts.h"

#include <iostream>

int main(int argc, char** argv) {
    using namespace trelvani;
    cli::Invocation invocation;
    try {
        invocation = cli::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const cli::UsageError& e) {
        std::cerr << "trelvani-cli: " << e.what() << '\n' << cli::UsageText;
        return cli::ExitUsage;
    }
    switch (invocation.command) {
    case cli::Command::Help:
        std::cout << cli::UsageText;
        return cli::ExitDone;
    case cli::Command::Checksum:
        return cli::ChecksumCommand(invocation, std::cout, std::cerr);
    default: {
        auto run = std::make_shared<engine::BackupRoutinen>();
        run->RecordFolder = cli::RunRecordFolder();
        platform::CancelOnInterrupt(run->CancelRequested);
        const int status = cli::RunBackupCommand(invocation, run, std::cout, std::cerr);
        // The handler points into the run: it goes first.
        platform::StopCancelOnInterrupt();
        return status;
    }
    }
}
