#pragma once

#include "common/IniFile.h"

#include <cstdint>
#include <string>

namespace trelvani::common {

// The six settings of a run as the configuration files keep them, and the versions of replaced files
// (keys that older readers ignore).
struct RunSettings {
    std::string Quelle;
    std::string Ziel;
    std::string Filter = "*.*";
    std::int32_t Option = 0; // -1: no overwrite policy chosen
    bool Pruefen = false;
    bool Ausschluss = false;
    // A copy keeps the files it replaces on the medium, for so many days.
    bool Versionen = true;
    std::int32_t VersionenTage = 30;
};

// The days a version may be kept at most.
inline constexpr std::int32_t MaxVersionDays = 36500;

inline constexpr const char* ConfigSection = "Konfiguration";

// Reads the settings from the section "Konfiguration", each with its default when its key is missing
// or of the wrong form; "Quelle" defaults to the documents folder, "Option" is limited to -1..2,
// "VersionenTage" to 1..MaxVersionDays.
RunSettings ReadRunSettings(const IniFile& ini, const std::string& documentsFolder);

// Writes the keys into the section "Konfiguration"; a new file gets them in their fixed order. The
// versions' keys only where they are there already or differ from their defaults.
void WriteRunSettings(IniFile& ini, const RunSettings& settings);

} // namespace trelvani::common
