#pragma once

#include <QString>
#include <QUrl>
#include <system_error>

class QNetworkReply;

namespace trelvani::about {

// The reasons behind the update check's failures, in the language of the unit's texts (Texts()):
// German sentences for a German user; for everyone else the English texts and Qt's and the
// system's own reasons, as the dialog always gave them.

// A file larger than the size limit of its request.
QString TooLargeText(const QUrl& url, qint64 limit);
// An address that is not fetched because it is not HTTPS.
QString OnlyHttpsText(const QUrl& url);
// A redirect that is not followed: to an address that is not HTTPS, or one too many. url is the
// address that redirected.
QString InsecureRedirectText(const QUrl& url);
QString TooManyRedirectsText(const QUrl& url);
// The download could not be written to its temporary file.
QString DownloadNotWrittenText(const QString& reason);
// Why a request failed: the common network and TLS failures, and a server's error with its HTTP
// status code and the server's own reason phrase.
QString NetworkFailureText(const QNetworkReply& reply);
// A system call's failure; qtText is Qt's own text of it (from errorString()), errorNumber the errno
// taken right after the failing call, 0 when unknown.
QString SystemFailureText(const QString& qtText, int errorNumber);
QString SystemFailureText(std::error_code error);

} // namespace trelvani::about
