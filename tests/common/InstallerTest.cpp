// Version text and number from a version record, and the user's language.
#include "common/Installer.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace trelvani::common {
namespace {

using platform::FixedFileVersion;
using platform::VersionRecord;

// Packs two 16-bit parts into each number, the first in the upper half: 2, 3, 1, 57 gives
// 0x00020003 and 0x00010039. A part above 65535 would spill into its neighbour.
std::optional<VersionRecord> Record(unsigned major, unsigned minor, unsigned release, unsigned build) {
    return VersionRecord{FixedFileVersion{(major << 16) | minor, (release << 16) | build}};
}

TEST(Installer, VersionFromTheRecord) {
    // The number is major and minor read as one decimal fraction. So 2.10 becomes 2.1, the same as
    // for version 2.1, and release and build have no part in it.
    const struct {
        std::optional<VersionRecord> record;
        const char* text;
        double number;
    } cases[] = {
        {Record(2, 3, 1, 57), "2.3.1 Build: 57", 2.3},
        {Record(2, 10, 0, 0), "2.10.0 Build: 0", 2.1},
        {Record(2, 1, 0, 0), "2.1.0 Build: 0", 2.1},
        {Record(2, 5, 0, 0), "2.5.0 Build: 0", 2.5},
        {Record(1, 0, 7, 3), "1.0.7 Build: 3", 1.0}, // release before " Build: ", build after
        {Record(65535, 65535, 65535, 65535), "65535.65535.65535 Build: 65535", 65535.65535},
        {Record(0, 0, 0, 0), "0.0.0 Build: 0", 0},
        {VersionRecord{}, "1.0.0 Build: 0", 1}, // a record without its fixed block
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VersionStringOf(c.record), c.text);
        double value = -1;
        EXPECT_TRUE(VersionNumberOf(c.record, value));
        EXPECT_DOUBLE_EQ(value, c.number);
    }
    // The order of these numbers is not the order of the versions: 2.10 counts as 2.1 and so lies
    // below 2.5.
    double two = 0, five = 0;
    VersionNumberOf(Record(2, 10, 0, 0), two);
    VersionNumberOf(Record(2, 5, 0, 0), five);
    EXPECT_LT(two, five);
}

TEST(Installer, NoRecordGivesNothing) {
    EXPECT_EQ(VersionStringOf(std::nullopt), "");
    double value = 42;
    EXPECT_FALSE(VersionNumberOf(std::nullopt, value));
    EXPECT_EQ(value, 42); // untouched
}

TEST(Installer, TheRunningProgramHasTheBuildsProjectVersion) {
    const std::string project = TRELVANI_TEST_PROJECT_VERSION; // "a.b.c.d"
    // The last dot separates the build number, so "a.b.c.d" is expected as "a.b.c Build: d".
    const auto last = project.rfind('.');
    EXPECT_EQ(GetVersionString(), project.substr(0, last) + " Build: " + project.substr(last + 1));
    double value = 0;
    ASSERT_TRUE(GetVersionNumber(value));
    // The text between the first two dots is the minor part; joined to the major part it gives the
    // same decimal fraction as in the table above.
    const auto first = project.find('.'), second = project.find('.', first + 1);
    EXPECT_DOUBLE_EQ(
        value, std::stod(project.substr(0, first) + "." + project.substr(first + 1, second - first - 1)));
}

TEST(Installer, LanguageOfLocaleNames) {
    // Only the part ahead of the first _, -, . or @ counts, and it must match as a whole: dsb_DE
    // is not German in spite of its DE. C, POSIX and an empty name count as English.
    const struct {
        const char* name;
        LanguageCode code;
    } cases[] = {
        {"de_DE.UTF-8", German},
        {"de_CH.UTF-8", German},
        {"de_AT", German},
        {"de", German},
        {"de-CH", German},
        {"de_DE@euro", German},
        {"en_GB.UTF-8", English},
        {"en_US", English},
        {"en", English},
        {"C", English},
        {"C.UTF-8", English},
        {"POSIX", English},
        {"", English},
        {"fr_FR.UTF-8", OtherLanguage},
        {"fr", OtherLanguage},
        {"nl_BE", OtherLanguage},
        {"dsb_DE", OtherLanguage},
        {"eo", OtherLanguage},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageOfLocale(c.name), c.code) << c.name;
}

} // namespace
} // namespace trelvani::common
