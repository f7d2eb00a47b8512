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
    bool writeBack = true; // false for a file beside the program that only counts until the close
};

// Whether the settings may go into the file beside the program: only where that place is the user's
// own, never into a folder of the system or of someone else (there the state file takes them). The
// closing write and the start's choice both go by it, so the file read at start is the one written.
bool MayWriteBesideProgram(const std::string& besideProgram);

// The file beside the program when the user may write it (the closing write goes there), else the
// per-user state file; a file beside the program that may not be written still counts while the
// state file holds nothing to read, and is then not written back. Nothing when neither can be read
// as a configuration.
std::optional<StartConfig> ReadStartConfig(const std::string& besideProgram, const std::string& stateFile);

} // namespace trelvani::common
