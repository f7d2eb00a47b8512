#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

namespace trelvani::about {

// The about dialog's HTTP client: HEAD and GET over HTTPS only, redirects followed (never to a less
// safe scheme), one cookie jar, no proxy, certificate checks always on. A request blocks its caller
// while pending events run, so the window stays usable; progress comes as a signal meanwhile.
class UpdateClient : public QObject {
    Q_OBJECT
public:
    // A transfer that moves no byte for this long fails rather than block its caller forever.
    static constexpr int StallTimeoutMs = 30000;

    explicit UpdateClient(QString userAgent, QObject* parent = nullptr);

    struct Result {
        bool ok = false;
        qint64 contentLength = -1; // as announced by the server, -1 when it announced none
        QByteArray body;
        QString error; // the failure's text when not ok
    };

    Result head(const QUrl& url);
    Result get(const QUrl& url);

    // The trusted certificate authorities and protocols; verification of the peer stays on.
    void setTlsConfiguration(const QSslConfiguration& configuration) { tls_ = configuration; }

signals:
    void progress(qint64 bytesSoFar, qint64 bytesTotal);

private:
    Result run(const QUrl& url, bool headOnly);

    QString userAgent_;
    QNetworkAccessManager* manager_;
    std::optional<QSslConfiguration> tls_;
};

} // namespace trelvani::about
