#pragma once

#include "platform/VersionResource.h"

#include <optional>
#include <string>
#include <string_view>

namespace trelvani::common {

// The user's interface language as the program tells it apart.
enum LanguageCode : unsigned { German = 0, English = 1, OtherLanguage = 2 };

// "major.minor.release Build: build"; empty without a record; 1.0.0 Build: 0 for a record without
// its fixed block.
std::string VersionStringOf(const std::optional<platform::VersionRecord>& record);

// Major and minor as one number (2 and 5 give 2.5; minor 10 gives 2.1 like minor 1). False, value
// untouched, without a record.
bool VersionNumberOf(const std::optional<platform::VersionRecord>& record, double& value);

// The language of a locale name ("de_AT.UTF-8", "en-GB", "C"); no name counts as the "C" locale.
LanguageCode LanguageOfLocale(std::string_view localeName);

// The same for the running program and its user.
std::string GetVersionString();
bool GetVersionNumber(double& value);
LanguageCode UserLanguage();

} // namespace trelvani::common
