#include "platform/posix/SmbLibrary.h"

#include <libsmbclient.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace trelvani::platform::posix {

namespace {

void Copy(const std::string& text, char* buffer, int size) {
    if (size <= 0)
        return;
    std::snprintf(buffer, std::size_t(size), "%s", text.c_str());
}

void Answer(SMBCCTX* context, const char*, const char*, char* workgroup, int workgroupSize, char* user,
            int userSize, char* password, int passwordSize) {
    const auto* credentials = static_cast<const SmbCredentials*>(smbc_getOptionUserData(context));
    if (!credentials->domain.empty())
        Copy(credentials->domain, workgroup, workgroupSize);
    Copy(credentials->user, user, userSize);
    Copy(credentials->password, password, passwordSize);
}

// The library writes its own messages to standard output, where the command line program puts its
// result; the program tells its errors itself, from the calls' errno.
void Quiet(void*, int, const char*) {}

} // namespace

std::unique_lock<std::mutex> SmbLibraryTurn() {
    static std::mutex library;
    return std::unique_lock<std::mutex>(library);
}

SmbCredentials::SmbCredentials(std::string d, std::string u, const std::string& p)
    : domain(std::move(d))
    , user(std::move(u))
    , password(p) {}

SmbCredentials::~SmbCredentials() {
    explicit_bzero(password.data(), password.size());
}

SMBCCTX* NewSmbContext(const SmbCredentials& credentials, std::chrono::milliseconds timeout) {
    SMBCCTX* context = smbc_new_context();
    if (!context)
        return nullptr;
    smbc_setDebug(context, 0);
    smbc_setLogCallback(context, nullptr, Quiet);
    smbc_setOptionUserData(context, const_cast<SmbCredentials*>(&credentials));
    smbc_setFunctionAuthDataWithContext(context, Answer);
    // Only the given user and password count: no guest login after a refusal, no Kerberos ticket.
    smbc_setOptionNoAutoAnonymousLogin(context, 1);
    smbc_setOptionUseKerberos(context, 0);
    smbc_setOptionUseCCache(context, 0);
    smbc_setTimeout(context, int(std::clamp<long long>(timeout.count(), 1000, 600000)));
    // Not freed when this fails (out of memory, the only way it can here): smbc_free_context counts
    // every context it frees as an initialised one, and at none left it tears down the state that the
    // process's other contexts still use.
    if (!smbc_init_context(context))
        return nullptr;
    return context;
}

void FreeSmbContext(SMBCCTX* context) {
    if (context)
        smbc_free_context(context, 1);
}

} // namespace trelvani::platform::posix
