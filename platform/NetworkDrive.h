#pragma once

#include "platform/ShareRoute.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvani::platform {

// How a connection is made and waited for.
struct NetworkDriveSetup {
    // The folder that holds one entry per drive letter (~/Laufwerke/ in the program; POSIX only,
    // Windows has drive letters of its own).
    std::string drivesFolder;
    // A server that does not answer must not hold the caller longer than this (Windows: the
    // system's own limits apply).
    std::chrono::milliseconds timeout{30000};
    // Called about every 10 ms while a call waits for the system, so that the caller's other work
    // (a window's events) goes on; empty when there is none.
    std::function<void()> whileWaiting;
};

// The drive letter of a drive text: one letter A-Z (either case) followed by ":"; returned in upper
// case. Anything else names no drive.
std::optional<char> DriveLetterOf(std::string_view driveText);

// The smb:// address of a remote name: "\\server\share[\folder...]", "//server/share[/folder...]"
// or "smb://server[:port]/share[/folder...]". Nothing for any other form, for a name without server
// or share, and for an address that carries credentials of its own.
std::optional<std::string> SmbAddress(std::string_view remoteName);

// Whether no drive uses the letter: on Windows none of the system's drives; where drive letters are
// entries of the drives folder (POSIX), while the letter's entry does not lead to an existing folder.
bool DriveLetterFree(char letter, const std::string& drivesFolder);

// A connection or disconnection under way. On POSIX it goes on from the default GLib main context,
// so it ends whichever caller iterates that context: a caller that waits inside the wait of the one
// that started it (a run's automatic connection during the dialog's own call) still sees it end. On
// Windows the system's calls are synchronous: the call has ended when it is handed out.
class DriveCall {
public:
    virtual ~DriveCall() = default;
    virtual bool Finished() const = 0;
    // Iterates the default main context until the call has ended (its own time limits bound that);
    // true when it succeeded. why receives the reason of a failure.
    virtual bool Wait(std::string* why = nullptr) = 0;
};

// Connects the share as the letter (POSIX: makes the letter's entry in the drives folder a link to
// it; Windows: connects the UNC name \\server\share of the remote name, not remembered after the
// session). An empty user name stands for the logged-on user; an empty password means none is given,
// so a server that asks for one refuses (Windows: none given is the logged-on user's credentials).
// True when the letter leads to the share afterwards (also when it already did) and the server
// accepted the given login, also where the share was mounted already. On Windows a letter in use
// counts only when this process connected it to that share with that user name; a connection the
// user made is not checked and not taken over. why receives the reason of a failure; it never holds
// the password.
bool ConnectDrive(const std::string& drive, const std::string& remoteName, const std::string& userName,
                  const std::string& password, const NetworkDriveSetup& setup, std::string* why = nullptr);

// Removes the letter's connection. POSIX: removes the letter's link, even with files open on it; the
// share behind it is unmounted only when it is still the very mount this program made and no other
// letter of ours leads into it; a share that another program mounted stays, also one it mounted again
// at the same place since. Windows: cancels, forced, only a connection this process made; a letter
// the user connected stays, and the call fails. False when the
// letter is not connected or the unmount fails.
bool DisconnectDrive(const std::string& drive, const NetworkDriveSetup& setup, std::string* why = nullptr);

// The same two, started and left to go on while the caller waits for them when it wants to.
std::shared_ptr<DriveCall> StartConnectDrive(const std::string& drive, const std::string& remoteName,
                                             const std::string& userName, const std::string& password,
                                             const NetworkDriveSetup& setup);
std::shared_ptr<DriveCall> StartDisconnectDrive(const std::string& drive, const NetworkDriveSetup& setup);

// A share that the copies reach through the program's own SMB client (Linux: libsmbclient), with
// connections of their own beside the system's mount. remoteName names the share and, optionally, a
// folder in it, as for ConnectDrive; folders are the local folders where that address shows (the
// share's mount folder, a drive letter's link), whose paths below them the route maps onto the
// address. Logs in once to check the login: nothing, with why (never the password), when the server
// refuses it or cannot be reached within timeout, which also bounds each request later. An empty user
// name stands for the logged-on user, "DOMAIN\user" names the domain. The route keeps the password in
// memory only and wipes it when it goes. Windows: nothing; the system's own SMB client is the route
// there (drive letters are the system's).
std::shared_ptr<ShareRoute> OpenShareRoute(const std::string& remoteName, const std::string& userName,
                                           const std::string& password,
                                           const std::vector<std::string>& folders,
                                           std::chrono::milliseconds timeout, std::string* why = nullptr);

// The local folder where the system shows the share's address (and folder) while it is mounted
// (Linux: GVfs's FUSE folder, found through GIO); empty when it is not mounted, and on Windows.
std::string ShareMountFolder(const std::string& remoteName);

} // namespace trelvani::platform
