#pragma once

#include <string>

namespace trelvani::platform {

enum class SpecialFolderId {
    ApplicationData, // per-user settings
    Documents,       // the user's documents
    Downloads,       // where the user's downloads go
};

// The path of a well-known per-user folder, ending with the separator; empty when the system has none.
std::string SpecialFolder(SpecialFolderId id);

// Creates a folder together with its missing parents, each one it makes the user's alone (0700);
// folders that are there keep their modes. True when the folder exists afterwards.
bool CreatePrivateFolder(const std::string& path);

} // namespace trelvani::platform
