#pragma once

#include "formstate/PasswordVault.h"
#include "formstate/SecretKeyStore.h"

#include <QString>
#include <optional>

namespace trelvani::formstate {

// A protected value is KeyProtectedPrefix + base64(nonce + libsodium secretbox of the UTF-8 text).

bool IsProtected(const QString& stored);
// A fresh nonce each time: the same text never gives the same value twice.
QString ProtectText(const QString& text, const SecretKey& key);
// Nothing when the value is not protected, is damaged or tampered with, or was made with another key.
std::optional<QString> UnprotectText(const QString& stored, const SecretKey& key);

} // namespace trelvani::formstate
