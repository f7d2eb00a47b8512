#include "common/ConfigFile.h"

#include "platform/FileStatus.h"
#include "platform/WholeFile.h"

namespace trelvani::common {

std::optional<IniFile> LoadConfigFile(const std::string& path, std::error_code& ec) {
    IniFile ini;
    if (!ini.Load(path, ec))
        return std::nullopt;
    // Load takes a missing file for an empty one; a configuration to read must be there.
    if (!platform::FileExists(path)) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return std::nullopt;
    }
    return ini;
}

std::optional<StartConfig> ReadStartConfig(const std::string& besideProgram, const std::string& stateFile) {
    std::error_code ec;
    std::optional<IniFile> beside = LoadConfigFile(besideProgram, ec);
    if (beside && platform::CanWrite(besideProgram))
        return StartConfig{besideProgram, std::move(*beside)};
    if (std::optional<IniFile> state = LoadConfigFile(stateFile, ec))
        return StartConfig{stateFile, std::move(*state)};
    if (beside)
        return StartConfig{besideProgram, std::move(*beside)};
    return std::nullopt;
}

} // namespace trelvani::common
