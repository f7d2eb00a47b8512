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

// Creates a folder together with its missing parents, each one it makes the user's alone (POSIX:
// mode 0700; Windows: the permissions of the user's profile folders, which are the user's alone
// already); folders that are there keep theirs. True when the folder exists afterwards.
bool CreatePrivateFolder(const std::string& path);

} // namespace trelvani::platform
