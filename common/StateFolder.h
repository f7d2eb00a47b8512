#pragma once

#include <string>

namespace trelvani::common {

// The per-user places of the program, fixed once at start. Folder values end with the separator.
struct StateLocations {
    std::string StateFolder;     // <application data>/Halvoren/<program base name>/
    std::string StateFileName;   // StateFolder + <program file name with ".ini">
    std::string DocumentsFolder; // the user's documents folder, empty when there is none
};

// Forms the locations from the system's folders and the program file, without touching the disk.
StateLocations FormStateLocations(const std::string& applicationDataFolder,
                                  const std::string& documentsFolder, const std::string& programFile);

// Where the runs of this user keep their destination locks and the marks of their temporary files:
// "runs" in the state folder, the same for the window program and trelvani-cli.
std::string RunRecordFolder(const StateLocations& locations);

// The trelvani-cli beside a program file: its file name replaced, its extension kept (".exe").
std::string CliProgramBeside(const std::string& programFile);

// The program file's path with its extension replaced by ".ini" (appended when it has none).
std::string WithIniExtension(const std::string& programFile);

// Forms the locations for the running program and creates the state folder. Call once at start,
// before the first window; later calls return the same values.
const StateLocations& InitStateLocations();

} // namespace trelvani::common
