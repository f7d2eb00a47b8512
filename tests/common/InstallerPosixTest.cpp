// The language from LC_ALL, LC_MESSAGES and LANG, set with setenv: POSIX only.
#include "common/Installer.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace trelvani::common {
namespace {

// The first set of LC_ALL, LC_MESSAGES and LANG decides.
TEST(Installer, UserLanguageFromTheEnvironment) {
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        LanguageCode code;
    } cases[] = {
        {"de_CH.UTF-8", "en_GB.UTF-8", "fr_FR.UTF-8", German},
        {"", "en_GB.UTF-8", "de_AT.UTF-8", English},
        {nullptr, nullptr, "fr_FR.UTF-8", OtherLanguage},
        {"", "", "de_AT.UTF-8", German},
        {nullptr, nullptr, nullptr, English},
    };
    for (const auto& c : cases) {
        const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
        const char* values[] = {c.lcAll, c.lcMessages, c.lang};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        EXPECT_EQ(UserLanguage(), c.code) << (c.lang ? c.lang : "-");
    }
}

} // namespace
} // namespace trelvani::common
