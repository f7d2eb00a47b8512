// The run configuration's keys for the versions of replaced files: read with their defaults and
// bounds, and written only once they matter, so that a file stays as the six keys make it.
#include "common/RunSettings.h"

#include <gtest/gtest.h>

#include <string>

using namespace trelvani::common;

TEST(RunSettings, TheVersionsKeysAreReadWithTheirDefaultsAndBounds) {
    const struct {
        const char* text;
        bool keep;
        int days;
    } cases[] = {
        {"[Konfiguration]\r\nQuelle=/a\r\n", true, 30},
        {"[Konfiguration]\r\nVersionen=0\r\nVersionenTage=7\r\n", false, 7},
        {"[Konfiguration]\r\nVersionenTage=0\r\n", true, 1},
        {"[Konfiguration]\r\nVersionenTage=9999999\r\n", true, MaxVersionDays},
        {"[Konfiguration]\r\nVersionen=ja\r\nVersionenTage=viele\r\n", true, 30},
    };
    for (const auto& c : cases) {
        const RunSettings s = ReadRunSettings(IniFile::FromBytes(c.text), "/docs");
        EXPECT_EQ(s.Versionen, c.keep) << c.text;
        EXPECT_EQ(s.VersionenTage, c.days) << c.text;
    }
}

TEST(RunSettings, TheVersionsKeysAreWrittenOnceTheyDifferOrAreThere) {
    RunSettings s;
    IniFile fresh;
    WriteRunSettings(fresh, s);
    EXPECT_FALSE(fresh.ValueExists(ConfigSection, "Versionen"));
    EXPECT_FALSE(fresh.ValueExists(ConfigSection, "VersionenTage"));

    s.Versionen = false;
    WriteRunSettings(fresh, s);
    EXPECT_EQ(fresh.ReadString(ConfigSection, "Versionen", "-"), "0");
    EXPECT_FALSE(fresh.ValueExists(ConfigSection, "VersionenTage"));

    // Back to the default: the key that is there says so.
    s.Versionen = true;
    WriteRunSettings(fresh, s);
    EXPECT_EQ(fresh.ReadString(ConfigSection, "Versionen", "-"), "1");
    EXPECT_EQ(ReadRunSettings(fresh, "/docs").Versionen, true);
}
