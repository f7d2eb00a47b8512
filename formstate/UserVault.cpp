/*
 * Turns a password into a string that can be stored, and back, through the platform's per-user
 * protection. The path in protect is text, UTF-8, sealed bytes, Base64 behind the prefix; open
 * walks it backwards and gives nothing at the first step that fails, whereas a failure to protect
 * throws. The vault has no fields, so calls don't depend on one another.
 */
#include "formstate/FormStateError.h"
#include "formstate/PasswordVault.h"
#include "platform/DataProtection.h"
#include "platform/Reasons.h"

#include <QByteArray>
#include <algorithm>

namespace trelvani::formstate {

namespace {

const QLatin1String Prefix(UserProtectedPrefix);

// Clear text in a buffer of ours is wiped before the buffer goes.
template <typename Bytes> void Wipe(Bytes& bytes) {
    // Through volatile the zeros must really be written; plain writes to a buffer about to be
    // freed could be optimised away.
    volatile char* p = bytes.data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(bytes.size()); ++i)
        p[i] = 0;
}

class UserVault final : public PasswordVault {
public:
    QString protect(const QString& text) override {
        QByteArray clear = text.toUtf8();
        std::error_code ec;
        const std::string sealed = platform::ProtectForUser(
            std::string_view(clear.constData(), static_cast<std::size_t>(clear.size())), ec);
        // Before the check of ec, so the throwing path drops no clear bytes either.
        Wipe(clear);
        if (ec)
            throw FormStateError("Das Kennwort konnte nicht geschützt werden: " + platform::ReasonText(ec));
        return QString(Prefix) + QString::fromLatin1(
                            QByteArray(sealed.data(), static_cast<qsizetype>(sealed.size())).toBase64());
    }

    std::optional<QString> open(const QString& stored) override {
        if (!stored.startsWith(Prefix))
            return std::nullopt;
        // Without the abort option Qt skips characters that are not Base64 and would pass altered
        // bytes on.
        const auto decoded = QByteArray::fromBase64Encoding(stored.mid(Prefix.size()).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        std::error_code ec;
        std::string clear = platform::UnprotectForUser(
            std::string_view(decoded.decoded.constData(), static_cast<std::size_t>(decoded.decoded.size())),
            ec);
        if (ec)
            return std::nullopt;
        QString text = QString::fromUtf8(clear.data(), static_cast<qsizetype>(clear.size()));
        Wipe(clear);
        return text;
    }

    // The system's protection has no key of ours that could be mended.
    std::string problem() const override { return {}; }
};

} // namespace

std::unique_ptr<PasswordVault> MakePasswordVault(const std::string&) {
    return std::make_unique<UserVault>();
}

} // namespace trelvani::formstate
