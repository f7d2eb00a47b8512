#pragma once

#include <chrono>
#include <string>

namespace trelvani::platform::posix {

enum class LoginAnswer { Accepted, Refused, Failed };

struct LoginCheck {
    LoginAnswer answer = LoginAnswer::Failed;
    std::string why; // the reason when not accepted; never the password
};

// Asks the server whether it lets this user open the share, over a session of its own: a mount of
// the share that exists already (ours or another program's) is neither used nor disturbed, and
// neither a stored ticket nor a guest login stands in for the given password. Blocks for at most
// about the timeout once it runs; it takes turns with every other call of the process into
// libsmbclient (SmbLibrary.h).
LoginCheck CheckSmbLogin(const std::string& address, const std::string& domain, const std::string& user,
                         const std::string& password, std::chrono::milliseconds timeout);

} // namespace trelvani::platform::posix
