#include "common/ConfigFile.h"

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

} // namespace trelvani::common
