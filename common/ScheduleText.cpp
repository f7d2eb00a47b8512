/*
 * Translates a schedule between its command words, the ScheduleTime of the platform code and
 * German text for the window. ParseScheduleWords checks the words and fills a ScheduleTime;
 * ScheduleWords goes the other way and writes a form that the parser accepts again once it is
 * split at the spaces. ScheduleSentence gives text for people, which the parser does not take.
 */
#include "common/ScheduleText.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace trelvani::common {

namespace {

using platform::ScheduleKind;
using platform::ScheduleTime;

// Index 0 is Monday in all four tables; WeekdayOf compares them at the same index, so their order
// must stay alike.
constexpr std::array<const char*, 7> EnglishShort{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr std::array<const char*, 7> EnglishLong{"monday", "tuesday",  "wednesday", "thursday",
                                                 "friday", "saturday", "sunday"};
constexpr std::array<const char*, 7> GermanShort{"mo", "di", "mi", "do", "fr", "sa", "so"};
constexpr std::array<const char*, 7> GermanLong{"Montag",  "Dienstag", "Mittwoch", "Donnerstag",
                                                "Freitag", "Samstag",  "Sonntag"};

std::string Lower(std::string text) {
    // std::tolower is undefined for negative values, which a plain char can hold for the bytes of
    // an umlaut.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::optional<int> WeekdayOf(const std::string& word) {
    const std::string lower = Lower(word);
    for (int day = 0; day < 7; ++day)
        if (lower == EnglishShort[day] || lower == EnglishLong[day] || lower == GermanShort[day] ||
            lower == Lower(GermanLong[day]))
            return day;
    return std::nullopt;
}

// "H:MM" or "HH:MM", 00:00 to 23:59.
bool ReadClock(const std::string& text, ScheduleTime& when) {
    const auto colon = text.find(':');
    // The colon sits at index 1 or 2 with exactly two characters after it: "6:30" passes (index 1,
    // length 4), "6:3" does not.
    if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() != colon + 3)
        return false;
    // Digits are checked before stoi, which would throw on letters and accept a sign.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != colon && !std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    when.hour = std::stoi(text.substr(0, colon));
    when.minute = std::stoi(text.substr(colon + 1));
    // The time is already filled in when this is false; the parser then drops it through Refused.
    return when.hour <= 23 && when.minute <= 59;
}

std::string Clock(const ScheduleTime& when) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", when.hour % 24, when.minute % 60);
    return text;
}

std::optional<ScheduleTime> Refused(std::string* why, const char* text) {
    if (why)
        *why = text;
    return std::nullopt;
}

constexpr const char* ClockForm = "die Uhrzeit muss HH:MM sein (00:00 bis 23:59)";

} // namespace

std::optional<ScheduleTime> ParseScheduleWords(const std::vector<std::string>& words, std::string* why) {
    ScheduleTime when;
    const std::string kind = words.empty() ? std::string() : Lower(words.front());
    // The number of words belongs to each match: "daily" alone falls through to the list of forms
    // at the end, while "daily 25:00" gets the message about the clock.
    if (kind == "off" && words.size() == 1)
        return when;
    if (kind == "logon" && words.size() == 1) {
        when.kind = ScheduleKind::Logon;
        return when;
    }
    if (kind == "daily" && words.size() == 2) {
        when.kind = ScheduleKind::Daily;
        if (!ReadClock(words[1], when))
            return Refused(why, ClockForm);
        return when;
    }
    if (kind == "weekly" && words.size() == 3) {
        when.kind = ScheduleKind::Weekly;
        const auto day = WeekdayOf(words[1]);
        if (!day)
            return Refused(why, "der Wochentag muss mon, tue, wed, thu, fri, sat oder sun sein");
        when.weekday = *day;
        if (!ReadClock(words[2], when))
            return Refused(why, ClockForm);
        return when;
    }
    return Refused(why, "Zeitplan: daily HH:MM, weekly TAG HH:MM, logon oder off");
}

std::string ScheduleWords(const ScheduleTime& when) {
    switch (when.kind) {
    case ScheduleKind::Off:
        return "off";
    case ScheduleKind::Daily:
        return "daily " + Clock(when);
    case ScheduleKind::Weekly:
        return std::string("weekly ") + EnglishShort[static_cast<std::size_t>(when.weekday % 7)] + ' ' +
               Clock(when);
    case ScheduleKind::Logon:
        return "logon";
    }
    return "off";
}

std::string WeekdayName(int weekday) {
    // The second modulo brings negative numbers into 0..6: -1 gives (-1 + 7) % 7 = 6, Sunday.
    return GermanLong[static_cast<std::size_t>(((weekday % 7) + 7) % 7)];
}

std::string ScheduleSentence(const ScheduleTime& when) {
    switch (when.kind) {
    case ScheduleKind::Off:
        return "aus";
    case ScheduleKind::Daily:
        return "täglich um " + Clock(when);
    case ScheduleKind::Weekly:
        return "jeden " + WeekdayName(when.weekday) + " um " + Clock(when);
    case ScheduleKind::Logon:
        return "bei jeder Anmeldung";
    }
    return "aus";
}

} // namespace trelvani::common
