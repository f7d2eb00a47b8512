#pragma once

#include <string>

namespace trelvani::platform {

// Full path of the running program file; empty when the system cannot tell.
std::string ProgramFilePath();

} // namespace trelvani::platform
