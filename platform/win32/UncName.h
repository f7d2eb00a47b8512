#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trelvani::platform::win32 {

// The UNC form "\\server\share[\folder...]" of a remote name in one of the forms SmbAddress takes,
// as Windows connects it; nothing where SmbAddress refuses the name or Windows could not reach it
// under that name.
std::optional<std::string> UncName(std::string_view remoteName);

} // namespace trelvani::platform::win32
