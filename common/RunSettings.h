#pragma once

#include "common/IniFile.h"

#include <cstdint>
#include <string>

namespace trelvani::common {

// The six settings of a run as the configuration files keep them.
struct RunSettings {
    std::string Quelle;
    std::string Ziel;
    std::string Filter = "*.*";
    std::int32_t Option = 0; // -1: no overwrite policy chosen
    bool Pruefen = false;
    bool Ausschluss = false;
};

inline constexpr const char* ConfigSection = "Konfiguration";

// Reads the settings from the section "Konfiguration", each with its default when its key is missing
// or of the wrong form; "Quelle" defaults to the documents folder, "Option" is limited to -1..2.
RunSettings ReadRunSettings(const IniFile& ini, const std::string& documentsFolder);

// Writes the six keys into the section "Konfiguration"; a new file gets them in their fixed order.
void WriteRunSettings(IniFile& ini, const RunSettings& settings);

} // namespace trelvani::common
