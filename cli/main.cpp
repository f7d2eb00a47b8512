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
        engine::BackupRoutinen engine;
        platform::CancelOnInterrupt(engine.CancelRequested);
        return cli::RunBackupCommand(invocation, engine, std::cout, std::cerr);
    }
    }
}
