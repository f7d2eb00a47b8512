#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <optional>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

namespace trelvani::about {

// The about dialog's HTTP client: HEAD and GET over HTTPS only, redirects followed (never to a less
// safe scheme), one cookie jar whose cookies go back only to the server that set them, no proxy,
// certificate checks always on. A request blocks its caller while pending events run, so the window
// stays usable; progress comes as a signal meanwhile.
// Every request has a size limit: the server decides how much it sends, so nothing it sends may
// grow memory or disk without bound.
class UpdateClient : public QObject {
    Q_OBJECT
public:
    // A transfer that moves no byte for this long fails rather than block its caller forever.
    static constexpr int StallTimeoutMs = 30000;
    // As many redirects as Qt follows by itself; one more fails.
    static constexpr int MaxRedirects = 50;

    explicit UpdateClient(QString userAgent, QObject* parent = nullptr);

    struct Result {
        bool ok = false;
        bool tooLarge = false;     // the server announced or sent more than the limit
        bool cancelled = false;    // stopped by cancel()
        QString sinkError;         // the sink's reason when it refused a piece
        qint64 contentLength = -1; // as announced by the server, -1 when it announced none
        QByteArray body;           // get() only
        QString error;             // the failure's text when not ok
    };

    // Fails when the server announces more than limit bytes.
    Result head(const QUrl& url, qint64 limit);
    // The body in memory. A body of more than limit bytes fails: at once when announced so,
    // otherwise as soon as the limit is passed, with no more than limit bytes ever held.
    Result get(const QUrl& url, qint64 limit);
    // As get(), but the body goes to sink piece by piece as it arrives and is not kept. On failure
    // the sink holds a part of the body; the caller throws it away.
    Result download(const QUrl& url, QIODevice& sink, qint64 limit);

    // Stops the running request at once and refuses every later one; for a caller that goes away.
    void cancel();
    bool cancelled() const { return cancelled_; }

    // The trusted certificate authorities and protocols; verification of the peer stays on.
    void setTlsConfiguration(const QSslConfiguration& configuration) { tls_ = configuration; }

signals:
    void progress(qint64 bytesSoFar, qint64 bytesTotal);

private:
    Result run(const QUrl& url, qint64 limit, QIODevice* sink);
    // One request without its redirects: when the server redirects, redirect is where to, and the
    // result holds nothing yet.
    Result fetch(const QUrl& url, qint64 limit, QIODevice* sink, QUrl& redirect);

    QString userAgent_;
    QNetworkAccessManager* manager_;
    std::optional<QSslConfiguration> tls_;
    QNetworkReply* running_ = nullptr;
    bool cancelled_ = false;
};

} // namespace trelvani::about
