/*
 * Loads configuration files and picks the one the program starts from. ReadStartConfig tries the
 * file beside the program and the state file through LoadConfigFile, and its result also tells
 * whether the settings go back there.
 */
#include "common/ConfigFile.h"

#include "platform/FileStatus.h"
#include "platform/UserPlace.h"
#include "platform/WholeFile.h"

namespace trelvani::common {

std::optional<IniFile> LoadConfigFile(const std::string& path, std::error_code& ec) {
    IniFile ini;
    if (!ini.Load(path, ec))
        return std::nullopt;
    // Load takes a missing file for an empty one; a configuration to read must be there.
    if (!platform::FileExists(path)) {
        // Load reported success for the missing file, so the reason has to be set here.
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return std::nullopt;
    }
    return ini;
}

bool MayWriteBesideProgram(const std::string& besideProgram) {
    return platform::IsUsersOwnPlace(besideProgram);
}

std::optional<StartConfig> ReadStartConfig(const std::string& besideProgram, const std::string& stateFile) {
    std::error_code ec;
    // Kept even when it may not be written, for use once the state file gives nothing.
    std::optional<IniFile> beside = LoadConfigFile(besideProgram, ec);
    if (beside && platform::CanWrite(besideProgram) && MayWriteBesideProgram(besideProgram))
        return StartConfig{besideProgram, std::move(*beside), true};
    if (std::optional<IniFile> state = LoadConfigFile(stateFile, ec))
        return StartConfig{stateFile, std::move(*state), true};
    if (beside)
        return StartConfig{besideProgram, std::move(*beside), false};
    return std::nullopt;
}

} // namespace trelvani::common
