#pragma once

#include <string>

namespace trelvani::cli {

// The six run settings of the window program, with its defaults.
struct RunSettings {
    std::string Quelle;
    std::string Ziel;
    std::string Filter = "*.*";
    int Option = 0; // -1 (none chosen) to 2
    bool Pruefen = false;
    bool Ausschluss = false;
};

// The defaults for a file that lacks a key: the source is the user's documents folder.
RunSettings DefaultRunSettings(const std::string& documentsFolder);

// Reads the section "Konfiguration" of an INI file over settings, key by key; keys that are missing
// keep their values. False when the file cannot be read.
// A deliberately small reader: section and key names ignore letter case, values are trimmed, a
// byte-order mark is skipped. The full INI text rules belong to the configuration code.
bool ReadRunSettings(const std::string& fileName, RunSettings& settings);

// An integer as the INI files hold it: decimal with sign, or hexadecimal after "0x" or "$";
// fallback for anything else.
int IniInteger(const std::string& text, int fallback);

} // namespace trelvani::cli
