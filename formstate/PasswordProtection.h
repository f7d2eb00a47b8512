#pragma once

#include "formstate/SecretKeyStore.h"

#include <QString>
#include <optional>

namespace trelvani::formstate {

// A protected value is "enc1:" + base64(nonce + libsodium secretbox of the UTF-8 text); anything
// else in a password's place is an older clear value.
inline constexpr char ProtectedPrefix[] = "enc1:";

bool IsProtected(const QString& stored);
// A fresh nonce each time: the same text never gives the same value twice.
QString ProtectText(const QString& text, const SecretKey& key);
// Nothing when the value is not protected, is damaged or tampered with, or was made with another key.
std::optional<QString> UnprotectText(const QString& stored, const SecretKey& key);

} // namespace trelvani::formstate
