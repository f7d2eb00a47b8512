#pragma once

#include "common/IniFile.h"

#include <optional>
#include <string>
#include <system_error>

namespace trelvani::common {

// Reads a configuration file that must be there: nothing, with the reason in ec, when it is missing
// or cannot be read as an INI file (an IniFileError says it is none).
std::optional<IniFile> LoadConfigFile(const std::string& path, std::error_code& ec);

} // namespace trelvani::common
