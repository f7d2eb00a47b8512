#include "common/RunSettings.h"

#include <algorithm>
#include <variant>

namespace trelvani::common {

namespace {

using Field = std::variant<std::string RunSettings::*, std::int32_t RunSettings::*, bool RunSettings::*>;

struct Key {
    const char* name;
    Field field;
    // A key of our own beyond the six: written only where it is there already or differs from its
    // default, so that a file stays as the six keys make it until the setting is changed.
    bool own = false;
};

// The keys in the order a new file gets them; read and write both go by this table.
constexpr Key Keys[] = {
    {"Quelle", &RunSettings::Quelle},
    {"Ziel", &RunSettings::Ziel},
    {"Filter", &RunSettings::Filter},
    {"Option", &RunSettings::Option},
    {"Pruefen", &RunSettings::Pruefen},
    {"Ausschluss", &RunSettings::Ausschluss},
    {"Versionen", &RunSettings::Versionen, true},
    {"VersionenTage", &RunSettings::VersionenTage, true},
};

struct Reader {
    const IniFile& ini;
    const char* key;
    RunSettings& settings;
    void operator()(std::string RunSettings::*f) const {
        // The member's current value serves as the default, so it must be set before the visit.
        settings.*f = ini.ReadString(ConfigSection, key, settings.*f);
    }
    void operator()(std::int32_t RunSettings::*f) const {
        settings.*f = ini.ReadInteger(ConfigSection, key, settings.*f);
    }
    void operator()(bool RunSettings::*f) const {
        settings.*f = ini.ReadBool(ConfigSection, key, settings.*f);
    }
};

struct Writer {
    IniFile& ini;
    const char* key;
    const RunSettings& settings;
    void operator()(std::string RunSettings::*f) const { ini.WriteString(ConfigSection, key, settings.*f); }
    void operator()(std::int32_t RunSettings::*f) const { ini.WriteInteger(ConfigSection, key, settings.*f); }
    void operator()(bool RunSettings::*f) const { ini.WriteBool(ConfigSection, key, settings.*f); }
};

} // namespace

RunSettings ReadRunSettings(const IniFile& ini, const std::string& documentsFolder) {
    RunSettings settings; // the defaults
    settings.Quelle = documentsFolder;
    for (const Key& k : Keys)
        std::visit(Reader{ini, k.name, settings}, k.field);
    settings.Option = std::clamp<std::int32_t>(settings.Option, -1, 2);
    settings.VersionenTage = std::clamp<std::int32_t>(settings.VersionenTage, 1, MaxVersionDays);
    return settings;
}

void WriteRunSettings(IniFile& ini, const RunSettings& settings) {
    const RunSettings defaults;
    for (const Key& k : Keys) {
        const bool differs =
            std::visit([&](auto field) { return !(settings.*field == defaults.*field); }, k.field);
        if (!k.own || differs || ini.ValueExists(ConfigSection, k.name))
            std::visit(Writer{ini, k.name, settings}, k.field);
    }
}

} // namespace trelvani::common
