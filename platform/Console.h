#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace trelvani::platform {

// The program's standard output and error for UTF-8 text: on a console as characters, whatever the
// console's code page, so umlauts come out right; to a pipe or a file as the UTF-8 bytes.
std::ostream& StandardOutput();
std::ostream& StandardError(); // written through at once, like std::cerr

// The program's arguments after its own name, as UTF-8. On Windows argv holds the ANSI code page's
// form, which loses names it cannot hold: the arguments are taken from the wide command line instead.
std::vector<std::string> ProgramArguments(int argc, char** argv);

} // namespace trelvani::platform
