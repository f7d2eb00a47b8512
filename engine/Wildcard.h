#pragma once

#include <string_view>

namespace trelvani::engine {

// Matches a file name against one wildcard pattern the way a Windows directory search does:
// "*" stands for any run of characters, "?" for exactly one, letter case does not count
// (also beyond ASCII), "*.*" matches every name, with or without a dot, and an empty
// pattern matches nothing. Both texts are UTF-8.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

} // namespace trelvani::engine
