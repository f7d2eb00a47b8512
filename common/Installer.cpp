/*
 * Turns a version record into display text or a single number, and a locale name into one of three
 * language codes. The functions that take their input as an argument hold the logic; the three at
 * the end feed them the running program's record and the user's language setting. Text and number
 * both go through NumbersOf, so they start from the same parts.
 */
#include "common/Installer.h"

#include "common/NumberText.h"
#include "platform/UserLocale.h"

#include <algorithm>
#include <cctype>

namespace trelvani::common {

namespace {

struct VersionNumbers {
    unsigned major = 1, minor = 0, release = 0, build = 0;
};

VersionNumbers NumbersOf(const platform::VersionRecord& record) {
    if (!record.fixed)
        return {};
    const auto& fixed = *record.fixed;
    // Each 32-bit half packs two 16-bit numbers, the higher-ranking one on top: 0x00020005 in
    // fileVersionMS gives major 2 and minor 5.
    return {fixed.fileVersionMS >> 16, fixed.fileVersionMS & 0xFFFFu, fixed.fileVersionLS >> 16,
            fixed.fileVersionLS & 0xFFFFu};
}

} // namespace

std::string VersionStringOf(const std::optional<platform::VersionRecord>& record) {
    if (!record)
        return {};
    const VersionNumbers v = NumbersOf(*record);
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.release) +
           " Build: " + std::to_string(v.build);
}

bool VersionNumberOf(const std::optional<platform::VersionRecord>& record, double& value) {
    if (!record)
        return false;
    const VersionNumbers v = NumbersOf(*record);
    // Each form is read under its own separator; the program's number format stays as it is.
    const std::string major = std::to_string(v.major), minor = std::to_string(v.minor);
    auto number = ParseFloat(major + "," + minor, NumberFormat{","});
    if (!number)
        number = ParseFloat(major + "." + minor, NumberFormat{"."});
    if (number)
        value = *number;
    return true;
}

LanguageCode LanguageOfLocale(std::string_view localeName) {
    // "de_AT.UTF-8" leaves "de" and "C.UTF-8" leaves "C"; without a separator, npos makes substr
    // take the whole name.
    std::string language(localeName.substr(0, localeName.find_first_of("_-.@")));
    // std::tolower needs a value in unsigned char range, so the parameter type keeps bytes above
    // 127 from arriving negative.
    std::transform(language.begin(), language.end(), language.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (language == "de")
        return German;
    if (language == "en" || language == "c" || language == "posix" || language.empty())
        return English;
    return OtherLanguage;
}

std::string GetVersionString() {
    return VersionStringOf(platform::ProgramVersionRecord());
}

bool GetVersionNumber(double& value) {
    return VersionNumberOf(platform::ProgramVersionRecord(), value);
}

LanguageCode UserLanguage() {
    return LanguageOfLocale(platform::UserLanguageSetting());
}

} // namespace trelvani::common
