/*
 * Seals a password under a secret key and opens it again with libsodium's authenticated
 * encryption, keeping no state between calls. The nonce travels in front of the sealed bytes, so
 * opening needs only the stored text and the key. Sealing throws when the library can't start,
 * while opening gives an empty result for that as for a wrong key, which lets a caller simply try
 * the next key.
 */
#include "formstate/PasswordProtection.h"

#include "formstate/FormStateError.h"

#include <QByteArray>
#include <sodium.h>

namespace trelvani::formstate {

namespace {

// Clear text in a buffer of ours is wiped before the buffer goes.
struct WipedBytes {
    QByteArray bytes;
    ~WipedBytes() {
        if (!bytes.isEmpty())
            sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
};

} // namespace

bool IsProtected(const QString& stored) {
    return stored.startsWith(QLatin1String(KeyProtectedPrefix));
}

QString ProtectText(const QString& text, const SecretKey& key) {
    if (sodium_init() < 0)
        throw FormStateError("Die Verschlüsselungsbibliothek konnte nicht gestartet werden");
    WipedBytes clear{text.toUtf8()};
    // One block for nonce (24 bytes), tag (16) and ciphertext: an 8-byte password gives 48 bytes,
    // which become 64 base64 characters after the prefix.
    QByteArray sealed(static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) +
                          clear.bytes.size(),
                      Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(clear.bytes.constData()),
                          static_cast<unsigned long long>(clear.bytes.size()), nonce, key.data());
    return QLatin1String(KeyProtectedPrefix) + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> UnprotectText(const QString& stored, const SecretKey& key) {
    if (!IsProtected(stored) || sodium_init() < 0)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.mid(static_cast<qsizetype>(sizeof KeyProtectedPrefix - 1)).toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    // The unsigned subtractions below would wrap around for fewer than 40 bytes. Exactly 40 is a
    // sealed empty text.
    if (!decoded || decoded.decoded.size() <
                        static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
    const auto sealedSize = static_cast<std::size_t>(decoded.decoded.size()) - crypto_secretbox_NONCEBYTES;
    WipedBytes clear{QByteArray(static_cast<qsizetype>(sealedSize - crypto_secretbox_MACBYTES), '\0')};
    // The tag is checked here, so a wrong key or a changed byte ends in no result, not in garbled
    // text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.bytes.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, sealedSize, nonce, key.data()) != 0)
        return std::nullopt;
    return QString::fromUtf8(clear.bytes);
}

} // namespace trelvani::formstate
