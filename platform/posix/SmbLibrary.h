#pragma once
// Private to platform/posix/: what every user of libsmbclient in the process shares.

#include <chrono>
#include <mutex>
#include <string>

typedef struct _SMBCCTX SMBCCTX;

namespace trelvani::platform::posix {

// The turn to call libsmbclient, whatever the context. The library keeps process-wide state that no
// call guards: its stack of talloc frames is one for the process (the thread hooks that would make it
// per thread, smbc_thread_posix, are declared in its header but not exported by the library as
// built), and its set-up loads configuration into globals that the last freed context tears down.
// Measured here: eight threads with a context each, no turn, end in talloc's "access after free".
// So every call, context set-up and free included, is made holding this; it is never held while
// waiting for anything else.
std::unique_lock<std::mutex> SmbLibraryTurn();

// A login that contexts answer the server with; the password is wiped when it goes.
struct SmbCredentials {
    std::string domain;
    std::string user;
    std::string password;

    SmbCredentials() = default;
    // The password is copied once, into the object, and nowhere else.
    SmbCredentials(std::string domain, std::string user, const std::string& password);
    SmbCredentials(const SmbCredentials&) = delete;
    SmbCredentials& operator=(const SmbCredentials&) = delete;
    ~SmbCredentials();
};

// A new context that answers the server with credentials (which must outlive it) and with nothing
// else: no guest login after a refusal, no Kerberos ticket of the user's; each request waits at most
// timeout (1 s to 10 min). Nothing, with errno set, when the library cannot start. Call holding the
// turn; the connection is made by the first call that needs the server.
SMBCCTX* NewSmbContext(const SmbCredentials& credentials, std::chrono::milliseconds timeout);

// Frees a context, closing what is open on it. Call holding the turn.
void FreeSmbContext(SMBCCTX* context);

} // namespace trelvani::platform::posix
