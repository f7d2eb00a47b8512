#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

namespace trelvani::formstate {

// Keeps stored passwords out of the clear for the logged-on user: on Linux with a per-user key (Secret
// Service or key file) and libsodium, on Windows with the system's data protection, bound to the user's
// logon. The protected forms: "enc1:" + base64 of a libsodium secretbox (Linux), "dpapi1:" + base64 of the
// system's protected blob (Windows). A value in either is never taken for a clear password, also where
// this system cannot open it; anything else is an older clear value.
inline constexpr char KeyProtectedPrefix[] = "enc1:";
inline constexpr char UserProtectedPrefix[] = "dpapi1:";

inline bool IsProtectedValue(const QString& stored) {
    return stored.startsWith(QLatin1String(KeyProtectedPrefix)) ||
           stored.startsWith(QLatin1String(UserProtectedPrefix));
}

class PasswordVault {
public:
    virtual ~PasswordVault() = default;
    // Throws FormStateError when no protection can be had.
    virtual QString protect(const QString& text) = 0;
    // Nothing when the value can't be opened.
    virtual std::optional<QString> open(const QString& stored) = 0;
    // After open gave nothing: why a key that is there could not be used, empty when the value is lost
    // anyway (damaged, or protected for someone else).
    virtual std::string problem() const = 0;
};

// This system's vault; a key file, where one is used, lives in stateFolder.
std::unique_ptr<PasswordVault> MakePasswordVault(const std::string& stateFolder);

} // namespace trelvani::formstate
