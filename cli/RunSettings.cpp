/*
 * Reads the run settings from one section of an INI file, line by line, into a RunSettings that
 * the caller has filled beforehand. Lines are trimmed and keys lower-cased before they are
 * compared, and numbers go through IniInteger, which gives a fallback instead of an error.
 */
#include "cli/RunSettings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <set>

namespace trelvani::cli {

namespace {

std::string Trim(const std::string& s) {
    // Control characters count as blank too, so the CR of a CR LF line end goes here. The unsigned
    // type keeps UTF-8 bytes from 0x80 up from comparing as negative and being cut off.
    const auto blank = [](unsigned char c) { return c <= ' '; };
    std::size_t b = 0, e = s.size();
    while (b < e && blank(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && blank(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

std::string Lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, hence the unsigned parameter.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

} // namespace

RunSettings DefaultRunSettings(const std::string& documentsFolder) {
    RunSettings s;
    s.Quelle = documentsFolder;
    return s;
}

int IniInteger(const std::string& raw, int fallback) {
    const std::string text = Trim(raw);
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    // The sign stands before the prefix: -$10 gives -16. A prefix with no digit after it is left
    // in the text and fails the parse below, so it yields the fallback.
    if (digits.size() > 1 && digits[0] == '$') {
        base = 16;
        digits.remove_prefix(1);
    } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // from_chars stops at the first character it cannot use, so end has to be the end of the text:
    // 12a gives the fallback, not 12.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return fallback;
    // The sign is applied before the range check, so -2147483648 passes while 2147483648 falls
    // back.
    value = negative ? -value : value;
    if (value < INT32_MIN || value > INT32_MAX)
        return fallback;
    return static_cast<int>(value);
}

bool ReadRunSettings(const std::string& fileName, RunSettings& settings) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    bool inSection = false;
    bool first = true;
    // Lives across section headers, so a key repeated in a second section of the same name is
    // ignored as well.
    std::set<std::string> seen;
    while (std::getline(in, line)) {
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        first = false;
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';')
            continue;
        // A line that begins with '[' decides the section anew; without a ']' it leaves the
        // section.
        if (t.front() == '[') {
            const std::size_t close = t.find(']');
            inSection = close != std::string::npos && Lower(Trim(t.substr(1, close - 1))) == "konfiguration";
            continue;
        }
        const std::size_t eq = t.find('=');
        if (!inSection || eq == std::string::npos)
            continue;
        const std::string key = Lower(Trim(t.substr(0, eq)));
        const std::string value = Trim(t.substr(eq + 1));
        if (!seen.insert(key).second)
            continue; // the first of two equal keys counts
        // Option is held to the range -1 to 2, so 7 becomes 2, and text that is no number counts
        // as 0. The two switches are on for any number but 0.
        if (key == "quelle")
            settings.Quelle = value;
        else if (key == "ziel")
            settings.Ziel = value;
        else if (key == "filter")
            settings.Filter = value;
        else if (key == "option")
            settings.Option = std::clamp(IniInteger(value, 0), -1, 2);
        else if (key == "pruefen")
            settings.Pruefen = IniInteger(value, 0) != 0;
        else if (key == "ausschluss")
            settings.Ausschluss = IniInteger(value, 0) != 0;
    }
    // Reaching the end sets the eof and fail bits but not bad. After a read error the keys read so
    // far stay in settings.
    return !in.bad();
}

} // namespace trelvani::cli
