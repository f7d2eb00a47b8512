#include "engine/Wildcard.h"

#include "platform/CaseMapping.h"

namespace trelvani::engine {

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
    if (pattern.empty())
        return false;
    if (pattern == "*.*")
        return true;

    const std::u32string p = platform::FoldCase(pattern);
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
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == U'*')
        ++pi;
    return pi == p.size();
}

} // namespace trelvani::engine
