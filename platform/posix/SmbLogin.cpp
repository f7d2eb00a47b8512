// The login check talks to the server through libsmbclient, which GVfs uses for its own mounts too.
#include "platform/posix/SmbLogin.h"

#include "platform/Reasons.h"

#include <libsmbclient.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

namespace trelvani::platform::posix {

namespace {

// Holds references only: the strings must outlive the context whose callback reads them.
struct Credentials {
    const std::string& domain;
    const std::string& user;
    const std::string& password;
};

void Copy(const std::string& text, char* buffer, int size) {
    if (size <= 0)
        return;
    // Text that is too long is cut but still ends in a zero: a size of 8 keeps at most 7
    // characters.
    std::snprintf(buffer, std::size_t(size), "%s", text.c_str());
}

// The library calls this while opening the folder, when it needs a login; the user data pointer
// set on the context leads back to the credentials.
void Answer(SMBCCTX* context, const char*, const char*, char* workgroup, int workgroupSize, char* user,
            int userSize, char* password, int passwordSize) {
    auto* credentials = static_cast<Credentials*>(smbc_getOptionUserData(context));
    // Without a domain the workgroup buffer stays as the library passed it.
    if (!credentials->domain.empty())
        Copy(credentials->domain, workgroup, workgroupSize);
    Copy(credentials->user, user, userSize);
    Copy(credentials->password, password, passwordSize);
}

std::string ReasonOf(int error) {
    return ReasonText({error, std::generic_category()});
}

struct FreeContext {
    // The 1 asks the library to shut the context down even if connections or files are still open.
    void operator()(SMBCCTX* context) const { smbc_free_context(context, 1); }
};

} // namespace

LoginCheck CheckSmbLogin(const std::string& address, const std::string& domain, const std::string& user,
                         const std::string& password, std::chrono::milliseconds timeout) {
    // The library keeps state of its own between contexts: one check at a time.
    static std::mutex oneAtATime;
    const std::lock_guard<std::mutex> lock(oneAtATime);

    LoginCheck check;
    Credentials credentials{domain, user, password};
    // Declared after the credentials, so it is freed before them and its pointer to them never
    // dangles.
    const std::unique_ptr<SMBCCTX, FreeContext> context(smbc_new_context());
    if (!context) {
        check.why = "die SMB-Client-Bibliothek konnte nicht starten: " + ReasonOf(errno);
        return check;
    }
    smbc_setDebug(context.get(), 0);
    smbc_setOptionUserData(context.get(), &credentials);
    smbc_setFunctionAuthDataWithContext(context.get(), Answer);
    // Only the given user and password count: no guest login after a refusal, no Kerberos ticket.
    smbc_setOptionNoAutoAnonymousLogin(context.get(), 1);
    smbc_setOptionUseCCache(context.get(), 0);
    // Held between one second and ten minutes, which also fits an int: 200 ms becomes 1000.
    smbc_setTimeout(context.get(), int(std::clamp<long long>(timeout.count(), 1000, 600000)));
    if (!smbc_init_context(context.get())) {
        check.why = "die SMB-Client-Bibliothek konnte nicht starten: " + ReasonOf(errno);
        return check;
    }
    // Cleared so that an older error can't be taken for the result of this attempt.
    errno = 0;
    SMBCFILE* folder = smbc_getFunctionOpendir(context.get())(context.get(), address.c_str());
    // Saved before any further call can overwrite errno.
    const int error = errno;
    if (folder) {
        smbc_getFunctionClosedir(context.get())(context.get(), folder);
        check.answer = LoginAnswer::Accepted;
        return check;
    }
    if (error == EACCES || error == EPERM) {
        check.answer = LoginAnswer::Refused;
        check.why = "der Server hat Benutzername oder Passwort abgelehnt";
    } else {
        // The answer keeps its initial Failed: an unreachable server says nothing about the
        // password.
        check.why = "der Server konnte nicht nach der Anmeldung gefragt werden: " + ReasonOf(error);
    }
    return check;
}

} // namespace trelvani::platform::posix
