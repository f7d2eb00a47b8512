// The login check talks to the server through libsmbclient, which GVfs uses for its own mounts too.
#include "platform/posix/SmbLogin.h"

#include "platform/Reasons.h"
#include "platform/posix/SmbLibrary.h"

#include <libsmbclient.h>

#include <cerrno>

namespace trelvani::platform::posix {

namespace {

std::string ReasonOf(int error) {
    return ReasonText({error, std::generic_category()});
}

} // namespace

LoginCheck CheckSmbLogin(const std::string& address, const std::string& domain, const std::string& user,
                         const std::string& password, std::chrono::milliseconds timeout) {
    LoginCheck check;
    const SmbCredentials credentials(domain, user, password);
    // The whole check holds the library's turn: its context is made and freed inside it.
    const auto turn = SmbLibraryTurn();
    SMBCCTX* const context = NewSmbContext(credentials, timeout);
    if (!context) {
        check.why = "die SMB-Client-Bibliothek konnte nicht starten: " + ReasonOf(errno);
        return check;
    }
    errno = 0;
    SMBCFILE* folder = smbc_getFunctionOpendir(context)(context, address.c_str());
    const int error = errno;
    if (folder)
        smbc_getFunctionClosedir(context)(context, folder);
    FreeSmbContext(context);
    if (folder) {
        check.answer = LoginAnswer::Accepted;
        return check;
    }
    if (error == EACCES || error == EPERM) {
        check.answer = LoginAnswer::Refused;
        check.why = "der Server hat Benutzername oder Passwort abgelehnt";
    } else {
        check.why = "der Server konnte nicht nach der Anmeldung gefragt werden: " + ReasonOf(error);
    }
    return check;
}

} // namespace trelvani::platform::posix
