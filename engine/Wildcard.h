#pragma once

#include <string>
#include <string_view>

namespace trelvani::engine {

// One wildcard pattern, matched against file names the way a Windows directory search does:
// "*" stands for any run of characters, "?" for exactly one, letter case does not count
// (also beyond ASCII), "*.*" matches every name, with or without a dot, and an empty
// pattern matches nothing. Both texts are UTF-8.
class Wildcard {
public:
    explicit Wildcard(std::string_view pattern);
    bool matches(std::string_view name) const;

private:
    enum class Kind { Nothing, Everything, Pattern };
    Kind kind_;
    std::u32string folded_;
};

inline bool MatchesWildcard(std::string_view pattern, std::string_view name) {
    return Wildcard(pattern).matches(name);
}

} // namespace trelvani::engine
