/*
 * Works out the user's state folder, state file and documents folder from the system's folders and
 * the program's path. The forming functions handle text alone; InitStateLocations feeds them the
 * real folders, creates the state folder and keeps the result for the life of the process.
 */
#include "common/StateFolder.h"

#include "platform/KnownFolders.h"
#include "platform/Paths.h"
#include "platform/ProgramFile.h"

namespace trelvani::common {

namespace {

std::string FileNameOf(const std::string& path) {
    const auto slash = path.rfind(platform::PathSeparator);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string BaseNameOf(const std::string& fileName) {
    // A dot in first place starts a name, not an extension: ".tool" stays whole, "a.b.exe" becomes
    // "a.b".
    const auto dot = fileName.rfind('.');
    return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

} // namespace

std::string RunRecordFolder(const StateLocations& locations) {
    // An empty folder must stay empty; "runs" alone would be a relative path into the working
    // directory.
    if (locations.StateFolder.empty())
        return {};
    return locations.StateFolder + "runs" + platform::PathSeparator;
}

std::string CliProgramBeside(const std::string& programFile) {
    const std::string name = FileNameOf(programFile);
    const auto dot = name.rfind('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    // The name's length is cut from the end, so the folder keeps its separator: "/opt/x/prog.exe"
    // gives "/opt/x/trelvani-cli.exe".
    return programFile.substr(0, programFile.size() - name.size()) + "trelvani-cli" + extension;
}

std::string WithIniExtension(const std::string& programFile) {
    const std::string name = FileNameOf(programFile);
    const std::string folder = programFile.substr(0, programFile.size() - name.size());
    return folder + BaseNameOf(name) + ".ini";
}

StateLocations FormStateLocations(const std::string& applicationDataFolder,
                                  const std::string& documentsFolder, const std::string& programFile) {
    const std::string name = FileNameOf(programFile);
    StateLocations l;
    // Without an application-data folder the state lands in a folder at the root.
    l.StateFolder = platform::WithTrailingSeparator(applicationDataFolder) + "Halvoren" +
                    platform::PathSeparator + BaseNameOf(name) + platform::PathSeparator;
    // Given the bare file name, WithIniExtension adds no folder of its own, so the two parts join.
    l.StateFileName = l.StateFolder + WithIniExtension(name);
    l.DocumentsFolder = documentsFolder;
    return l;
}

const StateLocations& InitStateLocations() {
    // A function-local static is initialised once, even with several threads calling, so the
    // folder is created on the first call only.
    static const StateLocations locations = [] {
        StateLocations l = FormStateLocations(
            platform::SpecialFolder(platform::SpecialFolderId::ApplicationData),
            platform::SpecialFolder(platform::SpecialFolderId::Documents), platform::ProgramFilePath());
        // Private: the state file holds the user's folders and shares. A failure shows later, when
        // the file is written.
        platform::CreatePrivateFolder(l.StateFolder);
        return l;
    }();
    return locations;
}

} // namespace trelvani::common
