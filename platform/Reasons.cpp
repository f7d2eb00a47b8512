/*
 * Turns a std::error_code into the sentence shown to the user. ReasonText asks the backend first
 * through NativeGermanReason, then searches a constant table of portable std::errc kinds, and
 * falls back to the message of the error's own category. The table is the only data here and never
 * changes, so calls need no order and share no mutable state.
 */
#include "platform/Reasons.h"

#include <array>
#include <utility>

namespace trelvani::platform {

namespace {

using Kind = std::errc;

// By kind, so that both backends' errors read alike.
constexpr std::array<std::pair<Kind, const char*>, 35> GermanReasons{{
    {Kind::no_space_on_device, "Datenträger voll"},
    {Kind::read_only_file_system, "Datenträger ist schreibgeschützt"},
    {Kind::permission_denied, "Zugriff verweigert"},
    // FAT media refuse names with characters such as ? : * this way.
    {Kind::operation_not_permitted,
     "Vorgang nicht erlaubt, z. B. ein auf diesem Datenträger unzulässiger Name"},
    {Kind::illegal_byte_sequence, "Name auf diesem Datenträger nicht erlaubt"},
    {Kind::no_such_file_or_directory, "Datei oder Ordner nicht gefunden"},
    {Kind::not_a_directory, "ein Teil des Pfades ist kein Ordner"},
    {Kind::is_a_directory, "ist ein Ordner"},
    {Kind::file_exists, "Datei oder Ordner ist schon vorhanden"},
    {Kind::directory_not_empty, "Ordner ist nicht leer"},
    {Kind::filename_too_long, "Name zu lang"},
    {Kind::file_too_large, "Datei zu groß für diesen Datenträger"},
    {Kind::io_error, "Ein-/Ausgabefehler des Datenträgers"},
    {Kind::too_many_symbolic_link_levels, "Verweis im Weg, nicht gefolgt"},
    {Kind::device_or_resource_busy, "Datei oder Datenträger wird gerade benutzt"},
    {Kind::text_file_busy, "Datei oder Datenträger wird gerade benutzt"},
    {Kind::resource_unavailable_try_again, "vorübergehend nicht verfügbar"},
    {Kind::timed_out, "Zeitüberschreitung, der Datenträger oder Server antwortet nicht"},
    {Kind::not_connected, "Verbindung zum Server unterbrochen"},
    {Kind::connection_aborted, "Verbindung zum Server unterbrochen"},
    {Kind::connection_reset, "Verbindung zum Server unterbrochen"},
    {Kind::connection_refused, "Server nimmt keine Verbindung an"},
    {Kind::host_unreachable, "Verbindung zum Server unterbrochen"},
    {Kind::network_down, "Verbindung zum Server unterbrochen"},
    {Kind::network_unreachable, "Verbindung zum Server unterbrochen"},
    {Kind::no_such_device, "Gerät nicht vorhanden"},
    {Kind::no_such_device_or_address, "Gerät nicht vorhanden"},
    {Kind::not_supported, "vom Datenträger nicht unterstützt"},
    {Kind::operation_not_supported, "vom Datenträger nicht unterstützt"},
    {Kind::function_not_supported, "vom Datenträger nicht unterstützt"},
    {Kind::too_many_files_open, "zu viele offene Dateien"},
    {Kind::too_many_files_open_in_system, "zu viele offene Dateien"},
    {Kind::not_enough_memory, "nicht genug Arbeitsspeicher"},
    {Kind::invalid_argument, "ungültiger Wert oder keine gewöhnliche Datei"},
    {Kind::operation_canceled, "abgebrochen"},
}};

} // namespace

// Equality with a std::errc goes through the error's category, which maps a native number to its
// portable kind. On Linux, ENOSPC from std::system_category() equals Kind::no_space_on_device and
// yields "Datenträger voll".
std::string ReasonText(std::error_code error) {
    // Asked before the table, so a backend's own text wins even where a portable kind would match
    // too.
    if (const char* own = NativeGermanReason(error))
        return own;
    // The first match wins. Where a platform gives two kinds one number, as Linux does for
    // not_supported and operation_not_supported, the later entry is never reached, so both should
    // carry the same text. The array's size must equal its entries: a surplus slot would hold a
    // null text.
    for (const auto& [kind, text] : GermanReasons)
        if (error == kind)
            return text;
    return error.message();
}

} // namespace trelvani::platform
