#pragma once

#include <string>
#include <system_error>

namespace trelvani::platform {

enum class KeyFileStatus {
    Read,    // the key is in `key`
    Missing, // there is no file of that name
    TooOpen, // not a plain file of the user's own with mode 0600 (or narrower): not used
    Failed,  // the reason is in ec
};

// Reads a secret key file of the user's. A link is not followed; a file with any mode bit beyond
// 0600, or one that belongs to someone else, is refused: its key may be known.
KeyFileStatus ReadKeyFile(const std::string& path, std::string& key, std::error_code& ec);

// Creates the key file with only the owner allowed to read and write it. Fails with
// std::errc::file_exists when something of that name is there (a link included), so that an
// existing key is never replaced. A partly written file is removed again.
bool CreateKeyFile(const std::string& path, const std::string& key, std::error_code& ec);

} // namespace trelvani::platform
