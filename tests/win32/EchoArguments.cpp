// A helper of ConsoleTest: writes its arguments, one a line, through the program's standard output,
// and a line to standard error, as trelvani-cli does.
#include "platform/Console.h"

#include <ostream>

int main(int argc, char** argv) {
    using namespace trelvani;
    for (const std::string& argument : platform::ProgramArguments(argc, argv))
        platform::StandardOutput() << argument << '\n';
    platform::StandardError() << "Status: Prüfung läuft\n";
    return 0;
}
