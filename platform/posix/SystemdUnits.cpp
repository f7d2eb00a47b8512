// The texts of a schedule's units. Every value the program writes is read back by the same rules, so
// what systemd runs and what the window shows cannot part.
#include "platform/posix/SystemdUnits.h"

#include <array>
#include <cstdio>
#include <vector>

namespace trelvani::platform::posix {

namespace {

// Monday is 0, the numbering of ScheduleTime::weekday. The names are systemd's English ones in any
// locale, and both the writer and the parser use this table.
constexpr std::array<std::string_view, 7> Weekdays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Spelled out for ASCII because isalnum depends on the locale; the bytes of an umlaut must not
// pass as letters in a unit name.
bool Alphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string TwoDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// "HH:MM:00" with both in range; the only form TimerDropIn writes.
std::optional<std::pair<int, int>> ParseClock(std::string_view text) {
    // Does not check i against the length, so the size test below has to come before the first
    // use.
    const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1; };
    if (text.size() != 8 || text[2] != ':' || text.substr(5) != ":00")
        return std::nullopt;
    for (std::size_t i : {0u, 1u, 3u, 4u})
        if (digit(i) < 0)
            return std::nullopt;
    // "09:30:00" gives 0 * 10 + 9 = 9 and 3 * 10 + 0 = 30. "24:00:00" has the right form and fails
    // the range check.
    const int hour = digit(0) * 10 + digit(1), minute = digit(3) * 10 + digit(4);
    if (hour > 23 || minute > 59)
        return std::nullopt;
    return std::pair{hour, minute};
}

// The values of key in the text's lines "KEY=VALUE", in their order; comments and sections are skipped.
std::vector<std::string_view> Values(std::string_view text, std::string_view key) {
    // The results point into text, which has to outlive them. The "=" must follow the key
    // directly, and an empty value is kept: "OnCalendar=" yields an empty string, which the
    // callers deal with.
    std::vector<std::string_view> values;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a line break leaves nothing over, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
            values.push_back(line.substr(key.size() + 1));
    }
    return values;
}

// Quotes one word so that systemd passes it on unchanged: the argument 5% "$x" becomes "5%%
// \"$$x\"". In the program's word a dollar sign stays single, and ParseExecLine reads it by the
// same rule.
std::string QuoteExecWord(std::string_view word, bool argument) {
    std::string out = "\"";
    for (char c : word) {
        if (c == '\\' || c == '"')
            out += '\\';
        else if (c == '%' || (c == '$' && argument))
            out += c; // doubled
        out += c;
    }
    return out + "\"";
}

} // namespace

// The scheme of systemd-escape: "a/b c" becomes a-b\x20c. A hyphen in the name becomes \x2d, so it
// cannot be confused with a slash, and different names give different units. A dot is escaped only
// at the start.
std::string EscapeUnitName(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '/')
            out += '-';
        else if (Alphanumeric(c) || c == ':' || c == '_' || (c == '.' && i > 0))
            out += c;
        else {
            char hex[8];
            // Without the cast a byte above 0x7F could be a negative char and print as ffffffc3
            // instead of c3.
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
            out += hex;
        }
    }
    return out;
}

// Timer and service must carry the same instance: a timer starts the service of its own name. The
// instance comes from EscapeUnitName.
std::string TimerUnit(const std::string& instance) {
    return "trelvani-backup@" + instance + ".timer";
}

std::string ServiceUnit(const std::string& instance) {
    return "trelvani-backup@" + instance + ".service";
}

// Writes only the forms ParseTimerDropIn accepts; a change here needs one there. OnCalendar= adds
// to a list, so the empty line has to come first to clear the template's entry. Weekday 2 at 7:05
// gives "OnCalendar=Wed *-*-* 07:05:00".
std::string TimerDropIn(const ScheduleTime& when) {
    std::string text = "# Written by Trelvani for this schedule; replaced when it changes.\n[Timer]\n"
                       "# Not the package's daily time.\nOnCalendar=\n";
    const std::string clock = TwoDigits(when.hour) + ":" + TwoDigits(when.minute) + ":00";
    if (when.kind == ScheduleKind::Daily)
        text += "OnCalendar=*-*-* " + clock + "\n";
    else if (when.kind == ScheduleKind::Weekly)
        text += "OnCalendar=" + std::string(Weekdays.at(static_cast<std::size_t>(when.weekday))) + " *-*-* " +
                clock + "\n";
    else
        // The user's manager starts with the user's first login.
        text += "OnStartupSec=1min\n";
    // The user chose the time.
    text += "RandomizedDelaySec=0\n";
    return text;
}

std::string ServiceDropIn(const std::string& name, const native::ScheduleAction& action) {
    std::string description;
    // systemd expands % in a description, so "100%" has to be written as "100%%".
    for (char c : name)
        description += c == '%' ? std::string("%%") : std::string(1, c);
    const std::string exec = ExecLine(action);
    return "# Written by Trelvani for this schedule; replaced when it changes.\n[Unit]\n"
           "Description=Trelvani backup of the schedule " +
           description +
           "\n\n[Service]\n# Not the package's command: the schedule names its own program.\nExecStart=\n"
           "ExecStart=" +
           exec + "\n";
}

// One space between the words, the only separator ParseExecLine takes.
std::string ExecLine(const native::ScheduleAction& action) {
    std::string line = QuoteExecWord(action.program, false);
    for (const auto& argument : action.arguments)
        line += " " + QuoteExecWord(argument, true);
    return line;
}

// The strict reverse of ExecLine. Anything it would not have written, such as an unquoted word,
// two spaces in a row or a trailing space, gives nothing instead of a guess.
std::optional<native::ScheduleAction> ParseExecLine(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (!words.empty()) {
            if (line[i] != ' ')
                return std::nullopt;
            ++i;
        }
        if (i >= line.size() || line[i] != '"')
            return std::nullopt;
        // The first word is the program; from the second on a dollar sign has to be doubled.
        const bool argument = !words.empty();
        std::string word;
        for (++i;; ++i) {
            // The line ended before the closing quote.
            if (i >= line.size())
                return std::nullopt;
            const char c = line[i];
            if (c == '"')
                break;
            if (c == '\\' || c == '%' || (c == '$' && argument)) {
                const char next = i + 1 < line.size() ? line[i + 1] : '\0';
                // A backslash must precede a backslash or a quote, and % or $ must be followed by
                // itself: "5%%" reads as 5%, while "%h" is refused because systemd would put
                // something else in its place. At the end of the line next is '\0', which fits
                // neither.
                if ((c == '\\' && next != '\\' && next != '"') || (c != '\\' && next != c))
                    return std::nullopt;
                word += next;
                ++i;
            } else
                word += c;
        }
        words.push_back(std::move(word));
        ++i;
    }
    if (words.empty())
        return std::nullopt;
    native::ScheduleAction action;
    action.program = std::move(words.front());
    action.arguments.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
    return action;
}

bool ProgramPathTakes(std::string_view program) {
    // The cast lets the bytes of UTF-8 letters through, which would be negative as plain char and
    // count as control characters.
    for (char c : program)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '\\')
            return false;
    return !program.empty();
}

std::optional<ScheduleTime> ParseTimerDropIn(std::string_view text) {
    std::vector<std::string_view> calendars;
    // The empty value is the line that clears the template's time, not a time of its own.
    for (auto value : Values(text, "OnCalendar"))
        if (!value.empty())
            calendars.push_back(value);
    const auto startups = Values(text, "OnStartupSec");
    ScheduleTime when;
    if (calendars.empty()) {
        // Without a calendar entry only a login schedule is left, recognised by exactly one
        // OnStartupSec= of whatever length.
        if (startups.size() != 1)
            return std::nullopt;
        when.kind = ScheduleKind::Logon;
        return when;
    }
    // Several times, or a time together with a login start, do not fit into one ScheduleTime.
    if (calendars.size() != 1 || !startups.empty())
        return std::nullopt;
    std::string_view calendar = calendars.front();
    when.kind = ScheduleKind::Daily;
    // A blank at index 3 marks a weekday in front, as in "Mon *-*-* 07:05:00"; in the daily form
    // that character is a hyphen. A weekday not in the table is refused.
    if (calendar.size() > 4 && calendar[3] == ' ') {
        for (std::size_t day = 0; day < Weekdays.size(); ++day)
            if (calendar.substr(0, 3) == Weekdays[day]) {
                when.kind = ScheduleKind::Weekly;
                when.weekday = static_cast<int>(day);
            }
        if (when.kind != ScheduleKind::Weekly)
            return std::nullopt;
        calendar.remove_prefix(4);
    }
    // Matching all six characters also guarantees that the substr(6) below stays within the text.
    if (calendar.substr(0, 6) != "*-*-* ")
        return std::nullopt;
    const auto clock = ParseClock(calendar.substr(6));
    if (!clock)
        return std::nullopt;
    when.hour = clock->first;
    when.minute = clock->second;
    return when;
}

std::optional<native::ScheduleAction> ParseServiceDropIn(std::string_view text) {
    const auto lines = Values(text, "ExecStart");
    if (lines.empty())
        return std::nullopt;
    // The last line counts, since ServiceDropIn writes an empty one before it to clear the
    // template's command. If the last is empty, ParseExecLine finds no word and returns nothing.
    return ParseExecLine(lines.back());
}

} // namespace trelvani::platform::posix
