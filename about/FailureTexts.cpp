/*
 * Builds the sentence that tells a user why a fetch, a download or a system call failed. Every
 * function asks Texts() for the language at the moment of the call and returns a finished string,
 * so nothing is kept between calls. The redirect, size and write failures exist in both languages
 * here, while for network and system failures the English side is the reason Qt or the system
 * gives. NetworkFailureText is the widest of them: it looks at the HTTP status first, then at Qt's
 * error kind, and hands redirect errors to the functions above it.
 */
#include "about/FailureTexts.h"

#include "about/InfoTexts.h"
#include "platform/Reasons.h"

#include <QNetworkReply>

namespace trelvani::about {

namespace {

bool German() {
    return Texts().german;
}

// Takes the largest unit that divides the size evenly, so the number is exact and never rounded:
// 65536 gives "64 KiB", 1536 leaves a remainder and gives "1536 bytes", and 0 falls through to
// bytes as well.
QString SizeText(qint64 bytes) {
    constexpr qint64 KiB = 1024;
    constexpr qint64 MiB = 1024 * KiB;
    if (bytes >= MiB && bytes % MiB == 0)
        return QStringLiteral("%1 MiB").arg(bytes / MiB);
    if (bytes >= KiB && bytes % KiB == 0)
        return QStringLiteral("%1 KiB").arg(bytes / KiB);
    return (German() ? QStringLiteral("%1 Bytes") : QStringLiteral("%1 bytes")).arg(bytes);
}

// An address without a host is shown whole, so the sentence still names something.
QString HostOf(const QUrl& url) {
    const QString host = url.host();
    return host.isEmpty() ? url.toDisplayString() : host;
}

QString HostOf(const QNetworkReply& reply) {
    return HostOf(reply.url());
}

} // namespace

QString TooLargeText(const QUrl& url, qint64 limit) {
    // Both values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls a "%2F" inside the address would be taken for the place of the limit.
    return (German() ? QStringLiteral("Die Datei %1 ist größer als die Grenze von %2.")
                     : QStringLiteral("The file %1 is larger than the limit of %2."))
        .arg(url.toDisplayString(), SizeText(limit));
}

QString OnlyHttpsText(const QUrl& url) {
    return (German() ? QStringLiteral("Es werden nur HTTPS-Adressen abgerufen: %1")
                     : QStringLiteral("Only HTTPS addresses are fetched: %1"))
        .arg(url.toDisplayString());
}

QString InsecureRedirectText(const QUrl& url) {
    return (German() ? QStringLiteral("Der Server %1 leitet auf eine unsichere Adresse weiter.")
                     : QStringLiteral("The server %1 redirects to an insecure address."))
        .arg(HostOf(url));
}

QString TooManyRedirectsText(const QUrl& url) {
    return (German() ? QStringLiteral("Der Server %1 leitet zu oft weiter.")
                     : QStringLiteral("The server %1 redirects too often."))
        .arg(HostOf(url));
}

QString DownloadNotWrittenText(const QString& reason) {
    return (German() ? QStringLiteral("Der Download konnte nicht geschrieben werden: %1")
                     : QStringLiteral("The download could not be written: %1"))
        .arg(reason);
}

QString NetworkFailureText(const QNetworkReply& reply) {
    if (!German())
        return reply.errorString();
    const QString host = HostOf(reply);
    // A status the server sent decides over Qt's kind of error: its code is what a user can look up.
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status below 400 falls through to the switch: a reply can start with 200 and still break
    // off in the transfer.
    if (status.isValid() && status.toInt() >= 400) {
        const QString phrase = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        // A status 404 with the phrase "Not Found" ends in "404 (Not Found)"; without a phrase, as
        // over HTTP/2, the brackets are left out too.
        return QStringLiteral("Der Server %1 meldet für %2 den Fehler %3%4.")
            .arg(host, reply.url().toDisplayString(), QString::number(status.toInt()),
                 phrase.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(phrase));
    }
    switch (reply.error()) {
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Der Server %1 wurde nicht gefunden.").arg(host);
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Der Server %1 hat die Verbindung abgelehnt.").arg(host);
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Der Server %1 hat die Verbindung vorzeitig beendet.").arg(host);
    case QNetworkReply::TimeoutError:
    // A transfer that stalls past its time limit is aborted by Qt; our own aborts are told earlier.
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("Zeitüberschreitung: der Server %1 antwortet nicht.").arg(host);
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral(
                   "Die sichere Verbindung (TLS) zu %1 ist gescheitert: das Zertifikat des Servers "
                   "ist ungültig oder nicht vertrauenswürdig.")
            .arg(host);
    case QNetworkReply::TooManyRedirectsError:
        return TooManyRedirectsText(reply.url());
    case QNetworkReply::InsecureRedirectError:
        return InsecureRedirectText(reply.url());
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("Das Netzwerk ist nicht erreichbar.");
    default:
        // Rare kinds keep Qt's own text, inside a German sentence.
        return QStringLiteral("Die Verbindung zu %1 ist gescheitert: %2").arg(host, reply.errorString());
    }
}

QString SystemFailureText(const QString& qtText, int errorNumber) {
    // 0 means that no errno is known, so Qt's text is kept even for a German user.
    if (!German() || errorNumber == 0)
        return qtText;
    // errno values belong to the generic category; under the system category Windows would read
    // the number as one of its own error codes.
    return QString::fromStdString(platform::ReasonText({errorNumber, std::generic_category()}));
}

QString SystemFailureText(std::error_code error) {
    return QString::fromStdString(German() ? platform::ReasonText(error) : error.message());
}

} // namespace trelvani::about
