#pragma once

#include <string>

namespace trelvani::platform {

// Last resort for a crash that is no C++ exception (a bad memory access, an abort): appends one line
// naming it (the signal; on Windows the exception's code and address) to the report file, while it is
// below maxSize bytes, then lets the crash end the program as it would have.
void InstallFatalSignalReport(const std::string& reportFile, long maxSize);

} // namespace trelvani::platform
