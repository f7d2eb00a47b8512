/*
 * Decides while the form is at hand whether the destination lies on the dialog's drive, and copies
 * the login texts out, so the returned opener can run later on another thread without touching the
 * form.
 */
#include "netdrive/ShareOpener.h"

#include "gui/Utf8Text.h"
#include "netdrive/SambaConnectDeutsch.h"
#include "platform/FileStatus.h"
#include "platform/NetworkDrive.h"

#include <QLineEdit>
#include <algorithm>
#include <chrono>

namespace trelvani::netdrive {

namespace {

// Gone with the opener.
struct Login {
    std::string remoteName;
    std::string user;
    std::string password;
    ~Login() { std::fill(password.begin(), password.end(), '\0'); }
};

// Expects folder without a trailing slash. The separator check keeps siblings out: for "/d/X",
// "/d/X/a" passes and "/d/XY" does not.
bool Below(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

} // namespace

ShareOpenerFunction ShareOpener(const TSambaForm& form, const std::string& destination) {
    const std::string drives = gui::Utf8(form.paths().drivesFolder);
    const auto letter = platform::DriveLetterOf(gui::Utf8(form.Drive->text()));
    if (drives.empty() || !letter)
        return {};
    // The letter's folder is a link to where GVfs shows the share.
    std::string folder = drives;
    if (folder.back() != '/')
        folder += '/';
    folder += *letter;
    if (!Below(destination, folder))
        return {};
    // Shared because std::function copies its target: all copies of the opener use one Login,
    // wiped when the last is gone.
    auto login =
        std::make_shared<Login>(Login{gui::Utf8(form.servername->text()), gui::Utf8(form.username->text()),
                                      gui::Utf8(form.Passwordname->text())});
    return [login, folder]() -> std::shared_ptr<const platform::ShareRoute> {
        // Resolved at each call, so the link's target at that moment counts; without one the route
        // is null.
        const auto mount = platform::ResolvedPath(folder);
        if (!mount)
            return nullptr;
        return platform::OpenShareRoute(login->remoteName, login->user, login->password, {folder, *mount},
                                        std::chrono::seconds(30));
    };
}

} // namespace trelvani::netdrive
