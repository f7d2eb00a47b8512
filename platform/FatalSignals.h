#pragma once

#include <string>

namespace trelvani::platform {

// Last resort for a crash that is no exception (a bad memory access, an abort): appends one line
// naming the signal to the report file, while it is below maxSize bytes, then lets the signal end
// the program as usual.
void InstallFatalSignalReport(const std::string& reportFile, long maxSize);

} // namespace trelvani::platform
