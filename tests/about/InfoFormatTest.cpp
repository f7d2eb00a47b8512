// The text rules of the about unit: numbers, dates, file names, hints, filters, version files.
#include "about/InfoFormat.h"

#include <gtest/gtest.h>

namespace trelvani::about {
namespace {

// Rounding works on the double that is stored, not on the decimal that was typed. 2.005 has no
// exact binary form and is held slightly below 2.005, so two places give 2.00, not 2.01. The
// 1234.5 rows pin that no thousands separator appears in either locale.
TEST(InfoFormat, FixedTwoUsesTheLocalesSeparatorAndNoGrouping) {
    const struct {
        double value;
        const char* locale;
        const char* text;
    } cases[] = {
        {2.1, "de_DE", "2,10"}, {2.15, "de_AT", "2,15"},      {2.1, "en_US", "2.10"},
        {2.1, "fr_FR", "2,10"}, {1234.5, "de_DE", "1234,50"}, {1234.5, "en_US", "1234.50"},
        {0, "C", "0.00"},       {2.005, "en_GB", "2.00"},
    };
    // The expectations do not abort, so a failing row still lets the later ones run; the streamed
    // locale tells which row it was.
    for (const auto& c : cases)
        EXPECT_EQ(FixedTwo(c.value, QLocale(QString::fromLatin1(c.locale))), QString::fromUtf8(c.text))
            << c.locale;
}

// Placeholders take the values by position, whatever their letter: %f, %d and %s behave alike. %%
// becomes one percent sign and uses up no value, an unknown %x or a lone % at the end stays as it
// is, and a placeholder without a value becomes empty, so "%d %d" with one value gives "1 ".
TEST(InfoFormat, FillInReplacesInOrder) {
    const struct {
        const char* pattern;
        QStringList values;
        const char* text;
    } cases[] = {
        {"Version %f, auf dem Server ist %f.", {"1,00", "2,15"}, "Version 1,00, auf dem Server ist 2,15."},
        {"Heruntergeladen %d von %d Bytes", {"10", "20"}, "Heruntergeladen 10 von 20 Bytes"},
        {"'%s' ist kein", {"2,1,3"}, "'2,1,3' ist kein"},
        {"100%% %d", {"5"}, "100% 5"},
        {"%x and %", {}, "%x and %"},
        {"%d %d", {"1"}, "1 "},
        {"%d", {"%f"}, "%f"}, // a value is never read as a pattern
    };
    for (const auto& c : cases)
        EXPECT_EQ(FillIn(QString::fromUtf8(c.pattern), c.values), QString::fromUtf8(c.text)) << c.pattern;
}

// The time is dropped only at exactly 00:00:00.000. One millisecond later it is shown, although
// the text then reads 00:00:00. The order of the date and the digits of the year follow the
// locale, so these texts also depend on Qt's locale data.
TEST(InfoFormat, DateTimeTextLeavesOutMidnightAndTheZone) {
    const struct {
        QDateTime when;
        const char* locale;
        const char* text;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)), "de_DE", "07.03.24 14:05:09"},
        {QDateTime(QDate(2024, 3, 7), QTime(0, 0)), "de_DE", "07.03.24"},
        {QDateTime(QDate(2024, 3, 7), QTime(0, 0, 0, 1)), "de_DE", "07.03.24 00:00:00"},
        {QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)), "en_US", "3/7/24 2:05:09 PM"},
        {QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)), "en_GB", "07/03/2024 14:05:09"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTimeText(c.when, QLocale(QString::fromLatin1(c.locale))), QString::fromUtf8(c.text))
            << c.locale;
}

// Only a dot in the last path component counts: "/tmp/a.b/update" gets the extension appended and
// its folder stays untouched. The new extension brings its own dot.
TEST(InfoFormat, ChangeFileExtReplacesTheLastExtensionOfTheName) {
    const struct {
        const char* name;
        const char* ext;
        const char* result;
    } cases[] = {
        {"trelvani.zip", ".ver", "trelvani.ver"},
        {"/tmp/update.bin", ".zip", "/tmp/update.zip"},
        {"/tmp/update", ".zip", "/tmp/update.zip"},
        {"/tmp/a.b/update", ".zip", "/tmp/a.b/update.zip"},
        {"archiv.tar.gz", ".zip", "archiv.tar.zip"},
        {"/tmp/Übung.ZIP", ".zip", "/tmp/Übung.zip"},
        {"", ".zip", ".zip"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChangeFileExt(QString::fromUtf8(c.name), QString::fromUtf8(c.ext)),
                  QString::fromUtf8(c.result))
            << c.name;
}

TEST(InfoFormat, HintToolTipSplitsAtTheFirstBar) {
    EXPECT_EQ(HintToolTip(QStringLiteral("Ok|Schließt diesen Dialog")),
              QStringLiteral("<b>Ok</b><br>Schließt diesen Dialog"));
    // Without a bar there is no title, so no markup is added.
    EXPECT_EQ(HintToolTip(QStringLiteral("nur Text")), QStringLiteral("nur Text"));
    EXPECT_EQ(HintToolTip(QStringLiteral("a|b|c")), QStringLiteral("<b>a</b><br>b|c"));
    // Both parts are escaped before they go between the tags, or a hint's own < and & would be
    // read as markup.
    EXPECT_EQ(HintToolTip(QStringLiteral("<x>|&")), QStringLiteral("<b>&lt;x&gt;</b><br>&amp;"));
}

TEST(InfoFormat, DialogFiltersFromTheClassicForm) {
    // The description already ends in its patterns, so they are not appended a second time.
    EXPECT_EQ(DialogFilters(QStringLiteral("Alles (*.*)|*.*")), QStringList{QStringLiteral("Alles (*.*)")});
    // Text and patterns alternate between the bars. "Archive" names no patterns, so "*.zip;*.7z"
    // is added in parentheses, with spaces for the semicolons as Qt's filters expect.
    EXPECT_EQ(DialogFilters(QStringLiteral("Archive|*.zip;*.7z|Alles (*.*)|*.*")),
              (QStringList{QStringLiteral("Archive (*.zip *.7z)"), QStringLiteral("Alles (*.*)")}));
    EXPECT_TRUE(DialogFilters(QString()).isEmpty());
}

// The run ends at the first other character and must then convert as a whole: "2.15" gives 2,
// while "2,1,3" fails. With no leading digit or comma the run is empty, hence the empty quotes in
// the error.
TEST(InfoFormat, ServerVersionTakesTheLeadingRunOfDigitsAndCommas) {
    const struct {
        const char* text;
        double value; // < 0: no number
        const char* error;
    } cases[] = {
        {"2,15\nNeu: schneller", 2.15, ""},
        {"2,15\r\n", 2.15, ""},
        {"2.15", 2, ""},
        {"10", 10, ""},
        {"0,5 beta", 0.5, ""},
        {"2,1,3", -1, "'2,1,3' ist kein gültiger Gleitkommawert"},
        {"", -1, "'' ist kein gültiger Gleitkommawert"},
        {"v2,15", -1, "'' ist kein gültiger Gleitkommawert"},
        {" 2,15", -1, "'' ist kein gültiger Gleitkommawert"},
        {",", -1, "',' ist kein gültiger Gleitkommawert"},
    };
    for (const auto& c : cases) {
        const ServerVersion version = ReadServerVersion(QString::fromUtf8(c.text));
        // A run of digits and commas can't give a negative number, so -1 is free to mark the
        // failing rows.
        if (c.value >= 0) {
            // This must abort, because the next line dereferences the optional.
            ASSERT_TRUE(version.value.has_value()) << c.text;
            EXPECT_DOUBLE_EQ(*version.value, c.value) << c.text;
            EXPECT_TRUE(version.error.isEmpty());
        } else {
            EXPECT_FALSE(version.value.has_value()) << c.text;
            EXPECT_EQ(version.error, QString::fromUtf8(c.error));
        }
    }
    // Too small for a double reads as zero, as strtod has it; too large is no number.
    const QString tiny = QStringLiteral("0,") + QString(400, u'0') + QStringLiteral("1");
    // The value is 1e-401, far below the smallest double of about 4.9e-324.
    const ServerVersion small = ReadServerVersion(tiny);
    ASSERT_TRUE(small.value.has_value());
    EXPECT_EQ(*small.value, 0.0);
    // This is 1e400, beyond the largest double of about 1.8e308.
    const QString huge = QStringLiteral("1") + QString(400, u'0');
    EXPECT_FALSE(ReadServerVersion(huge).value.has_value());
    EXPECT_EQ(ReadServerVersion(huge).error,
              QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(huge));
}

} // namespace
} // namespace trelvani::about
