#include "engine/Wildcard.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using trelvani::engine::MatchesWildcard;

struct Case {
    std::string_view pattern;
    std::string_view name;
    bool matches;
};

const Case kCases[] = {
    // "*" is any run, also an empty one
    {"*", "a", true},
    {"*", "noext", true},
    {"*.txt", "a.txt", true},
    {"*.txt", ".txt", true},
    {"*.txt", "a.txt.bak", false},
    {"*.txt", "a.tx", false},
    {"a*", "a", true},
    {"a*", "ba", false},
    // "?" is exactly one character, counted in characters, not bytes
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"a?c", "abbc", false},
    {"a?c", "aäc", true},
    {"?.txt", "ä.txt", true},
    {"??.txt", "ä.txt", false},
    // several stars, backtracking over earlier partial matches
    {"*a*b*", "xaybz", true},
    {"*a*b*", "xbya", false},
    {"*ab*ab", "aabxabab", true},
    {"**", "x", true},
    {"*.*.*", "a.b.c", true},
    {"*.*.*", "a.b", false},
    // "*.*" matches every name, with or without a dot
    {"*.*", "a.txt", true},
    {"*.*", "noext", true},
    {"*.*", ".hidden", true},
    // a pattern longer than the name
    {"abcd", "abc", false},
    {"abc?", "abc", false},
    {"abc*", "abc", true},
    // letter case does not count, also beyond ASCII
    {"A.TXT", "a.txt", true},
    {"ä.txt", "Ä.TXT", true},
    {"É*", "été", true},
    {"bücher", "BÜCHER", true},
    {"ж", "Ж", true},
    {"ä", "a", false},
    {"e", "é", false},
    // an empty pattern matches nothing
    {"", "", false},
    {"", "a", false},
    // bytes that are no valid UTF-8 still match only themselves, and "?" takes one of them
    {"\xff*",
     "\xff"
     "abc",
     true},
    {"\xff*",
     "\xfe"
     "abc",
     false},
    {"?", "\xff", true},
    {"*.txt", "\xc3.txt", true},
    {"\xc3", "ä", false},
    {"?", "\xe2\x82", false},
    {"??", "\xe2\x82", true},
};

TEST(WildcardTest, MatchesTable) {
    for (const Case& c : kCases)
        EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches)
            << "pattern \"" << c.pattern << "\", name \"" << c.name << "\"";
}

} // namespace
