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

// Whether the folder is the calling user's own to write into: theirs, writable by them, and not
// among the system's program folders (/usr, /opt), where even root keeps nothing of its own.
bool IsUsersOwnFolder(const std::string& path);

// Creates a folder together with its missing parents, each one it makes the user's alone (0700);
// folders that are there keep their modes. True when the folder exists afterwards.
bool CreatePrivateFolder(const std::string& path);

} // namespace trelvani::platform
