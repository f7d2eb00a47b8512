#include "platform/Console.h"

#include <iostream>

namespace trelvani::platform {

// The terminal, pipes and files all take UTF-8 bytes here.

std::ostream& StandardOutput() {
    return std::cout;
}

std::ostream& StandardError() {
    return std::cerr;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    if (argc < 1)
        return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

} // namespace trelvani::platform
