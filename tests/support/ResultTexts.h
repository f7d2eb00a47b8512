#pragma once

#include <regex>
#include <string>

namespace trelvani::test {

// A result text without the test run's sentence about bytes and free room, whose free figure is the
// machine's; the tests of that sentence look at it on their own.
inline std::string WithoutSizeSentence(const std::string& text) {
    static const std::regex size(
        R"((\n\n| )Ein Kopieren würde [0-9]+(,[0-9])? (Byte|Bytes|KB|MB|GB|TB|PB) schreiben(, auf dem Ziel sind [0-9]+(,[0-9])? (Byte|Bytes|KB|MB|GB|TB|PB) frei\.( Das reicht nicht\.)?|\.))");
    return std::regex_replace(text, size, "");
}

} // namespace trelvani::test
