/*
 * Matches names against a pattern with ? and *, both sides case-folded; the pattern is folded
 * once, at construction, and each name per call.
 */
#include "engine/Wildcard.h"

#include "platform/CaseMapping.h"

namespace trelvani::engine {

// "*.*" also takes names without a dot, which the matching loop would refuse; an empty pattern
// matches nothing.
Wildcard::Wildcard(std::string_view pattern)
    : kind_(pattern.empty()    ? Kind::Nothing
            : pattern == "*.*" ? Kind::Everything
                               : Kind::Pattern)
    , folded_(kind_ == Kind::Pattern ? platform::FoldCase(pattern) : std::u32string()) {}

bool Wildcard::matches(std::string_view name) const {
    if (kind_ != Kind::Pattern)
        return kind_ == Kind::Everything;

    const std::u32string& p = folded_;
    const std::u32string n = platform::FoldCase(name);

    // Greedy match that backtracks to the last "*" only: linear for all practical patterns.
    std::size_t pi = 0, ni = 0;
    std::size_t starP = std::u32string::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
            ++pi, ++ni;
        } else if (pi < p.size() && p[pi] == U'*') {
            starP = pi++;
            starN = ni;
        } else if (starP != std::u32string::npos) {
            // The last star swallows one more character and the rest is retried: "*ab" on "aab"
            // fails at the second a, then fits from there.
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over may stand for nothing, so "a*" matches "a".
    while (pi < p.size() && p[pi] == U'*')
        ++pi;
    return pi == p.size();
}

} // namespace trelvani::engine
