/*
 * Finds the running program's own path through the /proc/self/exe link; a failed read gives an
 * empty string.
 */
#include "platform/ProgramFile.h"

#include <filesystem>
#include <system_error>

namespace trelvani::platform {

std::string ProgramFilePath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

} // namespace trelvani::platform
