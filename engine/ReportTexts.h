#pragma once

#include <cstdint>
#include <string>

namespace trelvani::engine {

// The engine's report lines and status texts, worded exactly as users and their scripts know them.

inline std::string SearchLine(const std::string& now, const std::string& filter, const std::string& root) {
    return now + ": Suche Dateien mit Filter: " + filter + " für Backup/Synchronisieren in " + root;
}
inline std::string StartLine(const std::string& now) {
    return now + ": Start Backup/Synchronisieren";
}
inline std::string CopiedLine(const std::string& source, const std::string& destination) {
    return "Kopiert: " + source + " -> " + destination;
}
inline std::string ChangedLine(const std::string& source, const std::string& destination) {
    return "Verändert: " + source + " -> " + destination;
}
inline std::string ErrorLine(const std::string& source, const std::string& destination) {
    return "Fehler beim Kopieren von " + source + " -> " + destination;
}
// What is left out on purpose; the shape of the copied line, with the reason behind it.
inline std::string SkippedLine(const std::string& source, const std::string& destination) {
    return "Übersprungen: " + source + " -> " + destination;
}
// A line that names a file or folder, with the reason it was not copied.
inline std::string WithReason(const std::string& line, const std::string& reason) {
    return line + ": " + reason;
}

// Reasons of our own, where the system gives none.
inline constexpr const char* PipeReason = "übersprungen, benannte Pipe";
inline constexpr const char* SocketReason = "übersprungen, Socket";
inline constexpr const char* DeviceReason = "übersprungen, Gerätedatei";
inline constexpr const char* AncestorReason =
    "übersprungen, Verweis auf den Quellordner oder einen Ordner darüber";
inline constexpr const char* AlreadyEnteredReason =
    "übersprungen, Ordner in diesem Durchlauf schon durchsucht";
inline constexpr const char* VirtualReason = "übersprungen, virtuelles Dateisystem des Betriebssystems";
inline constexpr const char* DestinationReason = "übersprungen, Zielordner liegt im Quellordner";
inline constexpr const char* VersionsReason = "übersprungen, aufbewahrte Versionen ersetzter Dateien";
inline constexpr const char* LinkReason = "Verweis im Weg, nicht gefolgt";
inline constexpr const char* VerifyReason =
    "Kopie weicht nach mehreren Versuchen vom Original ab, Ziel unverändert";
inline constexpr const char* ChangedReason =
    "Quelldatei wurde während des Kopierens verändert, Ziel unverändert";
inline constexpr const char* HeldReason =
    "Datenträger antwortet nicht, Lauf aufgegeben, während diese Datei geschrieben wurde";
inline constexpr const char* LiveTempReason = "übersprungen, Zwischendatei eines laufenden Kopiervorgangs";
inline constexpr const char* EndedTempReason =
    "übersprungen, Zwischendatei eines abgebrochenen Kopiervorgangs";
// A recover keeps a local file that is newer than its backup, unless told to overwrite it.
inline constexpr const char* NewerKeptReason = "übersprungen, vorhandene Datei ist neuer als die Sicherung";
// A path a recover was to take back that the backup does not hold as a file or folder of its own.
inline constexpr const char* NotInBackupReason = "nicht in der Sicherung";
// A path a recover was asked for that lies neither in the backup nor at the original place.
inline constexpr const char* OutsideBackupReason = "liegt weder in der Sicherung noch im Quellordner";
// A version asked for by a name that is no run's (a date and time as "2027-01-03 17.05.09").
inline constexpr const char* NoVersionRunReason = "keine Versionen eines Kopiervorgangs dieser Zeit";
// A recover into the medium itself would write into the backup it reads.
inline constexpr const char* IntoBackupReason = "das Ziel liegt im Zielverzeichnis der Sicherung";
inline std::string CaseTwinReason(const std::string& other) {
    return "gleicher Name wie " + other +
           " auf einem Ziel, das Groß- und Kleinschreibung nicht unterscheidet";
}

// The versions of replaced files: one that went for its age or to make room on a full medium, one that
// could not go, and how many this run kept.
inline std::string VersionGoneLine(const std::string& path, int days) {
    return "Version entfernt: " + path + " (älter als " + std::to_string(days) +
           (days == 1 ? " Tag)" : " Tage)");
}
inline std::string VersionGoneForRoomLine(const std::string& path) {
    return "Version entfernt: " + path + " (Datenträger voll, die ältesten Versionen zuerst)";
}
inline std::string VersionStaysLine(const std::string& path, const std::string& reason) {
    return "Version nicht entfernt: " + path + ": " + reason;
}
inline std::string VersionsKeptLine(std::int32_t kept, const std::string& runFolder) {
    return (kept == 1 ? std::string("1 ersetzte Datei") : std::to_string(kept) + " ersetzte Dateien") +
           " aufbewahrt in " + runFolder;
}

inline std::string EndLine(const std::string& now, std::int32_t copied) {
    return now + ": Kopieren beendet, " + std::to_string(copied) + " Dateien kopiert";
}

inline std::string FoundStatus(std::int32_t count) {
    return std::to_string(count) + " Dateien gefunden";
}
inline std::string PassStatus(std::int32_t done, std::int32_t total, std::int32_t copied) {
    return std::to_string(done) + " von " + std::to_string(total) + " Dateien bearbeitet, " +
           std::to_string(copied) + " kopiert";
}

// The prefix that marks an error line, for callers that look for one.
inline constexpr const char* ErrorLinePrefix = "Fehler beim Kopieren von ";

} // namespace trelvani::engine
