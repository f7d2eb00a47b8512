#include "platform/Reasons.h"

#include <cerrno>

namespace trelvani::platform {

namespace {

const char* GermanReason(int error) {
    switch (error) {
    case ENOSPC:
        return "Datenträger voll";
    case EDQUOT:
        return "Speicherplatz-Kontingent erschöpft";
    case EROFS:
        return "Datenträger ist schreibgeschützt";
    case EACCES:
        return "Zugriff verweigert";
    case EPERM:
        // FAT media refuse names with characters such as ? : * this way.
        return "Vorgang nicht erlaubt, z. B. ein auf diesem Datenträger unzulässiger Name";
    case EILSEQ:
        return "Name auf diesem Datenträger nicht erlaubt";
    case ENOENT:
        return "Datei oder Ordner nicht gefunden";
    case ENOTDIR:
        return "ein Teil des Pfades ist kein Ordner";
    case EISDIR:
        return "ist ein Ordner";
    case EEXIST:
        return "Datei oder Ordner ist schon vorhanden";
    case ENOTEMPTY:
        return "Ordner ist nicht leer";
    case ENAMETOOLONG:
        return "Name zu lang";
    case EFBIG:
        return "Datei zu groß für diesen Datenträger";
    case EIO:
        return "Ein-/Ausgabefehler des Datenträgers";
    case ELOOP:
        return "Verweis im Weg, nicht gefolgt";
    case EBUSY:
    case ETXTBSY:
        return "Datei oder Datenträger wird gerade benutzt";
    case EAGAIN:
        return "vorübergehend nicht verfügbar";
    case ETIMEDOUT:
        return "Zeitüberschreitung, der Datenträger oder Server antwortet nicht";
    case ENOTCONN:
    case ECONNABORTED:
    case ECONNRESET:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
        return "Verbindung zum Server unterbrochen";
    case ESTALE:
        return "Datei auf dem Netzlaufwerk nicht mehr gültig";
    case ENODEV:
    case ENXIO:
        return "Gerät nicht vorhanden";
    case ENOTSUP:
    case ENOSYS:
        return "vom Datenträger nicht unterstützt";
    case EMFILE:
    case ENFILE:
        return "zu viele offene Dateien";
    case ENOMEM:
        return "nicht genug Arbeitsspeicher";
    case EINVAL:
        return "ungültiger Wert oder keine gewöhnliche Datei";
    case ECANCELED:
        return "abgebrochen";
    default:
        return nullptr;
    }
}

} // namespace

std::string ReasonText(std::error_code error) {
    if (error.category() == std::generic_category() || error.category() == std::system_category())
        if (const char* german = GermanReason(error.value()))
            return german;
    return error.message();
}

} // namespace trelvani::platform
