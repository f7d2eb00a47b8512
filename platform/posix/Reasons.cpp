/*
 * Gives German wording for a few errno values and a null pointer for other codes or error
 * categories.
 */
#include "platform/Reasons.h"

#include <cerrno>

namespace trelvani::platform {

const char* NativeGermanReason(const std::error_code& error) {
    // Both categories can carry errno values here, so ESTALE gets its text under either.
    if (error.category() != std::generic_category() && error.category() != std::system_category())
        return nullptr;
    switch (error.value()) {
    case EDQUOT:
        return "Speicherplatz-Kontingent erschöpft";
    case EHOSTDOWN:
        return "Verbindung zum Server unterbrochen";
    case ESTALE:
        return "Datei auf dem Netzlaufwerk nicht mehr gültig";
    default:
        return nullptr;
    }
}

} // namespace trelvani::platform
