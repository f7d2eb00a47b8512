#pragma once

#include "common/IniFile.h"

#include <optional>
#include <string>
#include <system_error>

namespace trelvani::common {

// Reads a configuration file that must be there: nothing, with the reason in ec, when it is missing
// or cannot be read as an INI file (an IniFileError says it is none).
std::optional<IniFile> LoadConfigFile(const std::string& path, std::error_code& ec);

// The configuration the program starts from, the window and trelvani-cli alike.
struct StartConfig {
    std::string fileName;
    IniFile ini;
};

// The file beside the program when the user may write it (the closing write goes there), else the
// per-user state file; a file beside the program that can only be read still counts while the state
// file holds nothing to read. Nothing when neither can be read as a configuration.
std::optional<StartConfig> ReadStartConfig(const std::string& besideProgram, const std::string& stateFile);

} // namespace trelvani::common
