#include "about/UpdateClient.h"

#include "about/FailureTexts.h"
#include "about/HostCookieJar.h"

#include <QBuffer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <cerrno>
#include <memory>

namespace trelvani::about {

namespace {

// Qt's own buffer for a reply: the transfer waits while it is full, so a fast server cannot fill
// memory faster than the body is taken from it.
constexpr qint64 ReadBufferBytes = 256 * 1024;
// How much is taken from the reply and handed to the sink at a time.
constexpr qint64 PieceBytes = 64 * 1024;

// A short write leaves the reason unsaid; the write of the rest fails with it.
bool WriteAll(QIODevice& sink, const QByteArray& bytes) {
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = sink.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// Where a reply sends its request instead, resolved against the reply's address; empty when it
// answers itself.
QUrl RedirectTarget(const QNetworkReply& reply) {
    switch (reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        break;
    default:
        return {};
    }
    const QUrl location = reply.attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    return location.isEmpty() ? QUrl() : reply.url().resolved(location);
}

} // namespace

UpdateClient::UpdateClient(QString userAgent, QObject* parent)
    : QObject(parent)
    , userAgent_(std::move(userAgent))
    , manager_(new QNetworkAccessManager(this)) {
    // The check's server may keep a session through its redirects; no other server sees its cookies.
    manager_->setCookieJar(new HostCookieJar(manager_));
    manager_->setProxy(QNetworkProxy::NoProxy);
}

UpdateClient::Result UpdateClient::head(const QUrl& url, qint64 limit) {
    return run(url, limit, nullptr);
}

UpdateClient::Result UpdateClient::get(const QUrl& url, qint64 limit) {
    QByteArray body;
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly);
    Result result = run(url, limit, &buffer);
    buffer.close();
    if (result.ok)
        result.body = std::move(body);
    return result;
}

UpdateClient::Result UpdateClient::download(const QUrl& url, QIODevice& sink, qint64 limit) {
    return run(url, limit, &sink);
}

void UpdateClient::cancel() {
    cancelled_ = true;
    if (running_)
        running_->abort(); // ends the request's loop: finished comes at once
}

// Redirects are followed here, each as a request of its own: Qt's own following sends the Cookie
// header of the first request on to the next address, whatever server that is. A new request gets
// only the cookies of its own server from the jar.
UpdateClient::Result UpdateClient::run(const QUrl& url, qint64 limit, QIODevice* sink) {
    if (url.scheme() != QLatin1String("https") && !cancelled_) {
        Result result;
        result.error = OnlyHttpsText(url);
        return result;
    }
    QUrl address = url;
    for (int redirects = 0;; ++redirects) {
        QUrl next;
        Result result = fetch(address, limit, sink, next);
        if (next.isEmpty())
            return result;
        if (next.scheme() != QLatin1String("https")) {
            result.error = InsecureRedirectText(address);
            return result;
        }
        if (redirects == MaxRedirects) {
            result.error = TooManyRedirectsText(address);
            return result;
        }
        address = next;
    }
}

UpdateClient::Result UpdateClient::fetch(const QUrl& url, qint64 limit, QIODevice* sink, QUrl& redirect) {
    Result result;
    if (cancelled_) {
        result.cancelled = true;
        return result;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/html"));
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(StallTimeoutMs);
    if (tls_)
        request.setSslConfiguration(*tls_);

    // The handlers below see this function's locals: no signal may reach them once it has returned.
    const auto release = [](QNetworkReply* reply) {
        reply->disconnect();
        reply->deleteLater();
    };
    std::unique_ptr<QNetworkReply, decltype(release)> reply(
        sink ? manager_->get(request) : manager_->head(request), release);
    reply->setReadBufferSize(ReadBufferBytes);
    running_ = reply.get();
    const auto notRunning = qScopeGuard([this] { running_ = nullptr; });

    bool tooLarge = false;
    QString writeError;
    qint64 received = 0;
    const auto announcedTooLarge = [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        return length.isValid() && length.toLongLong() > limit;
    };
    // Refused on the headers alone, before a byte of the body is read; a redirect's body is not read
    // at all.
    connect(reply.get(), &QNetworkReply::metaDataChanged, this, [&] {
        redirect = RedirectTarget(*reply);
        if (!redirect.isEmpty()) {
            reply->abort();
            return;
        }
        if (announcedTooLarge()) {
            tooLarge = true;
            reply->abort();
        }
    });
    const auto take = [&] {
        if (!RedirectTarget(*reply).isEmpty())
            return; // a redirect's body is no part of the file
        while (!tooLarge && writeError.isEmpty() && reply->bytesAvailable() > 0) {
            // One byte beyond the room left tells that the limit is passed; it is never kept.
            const qint64 room = limit - received;
            const QByteArray piece = reply->read(qMin(PieceBytes, room + 1));
            if (piece.isEmpty())
                return;
            if (piece.size() > room) {
                tooLarge = true;
                reply->abort();
                return;
            }
            errno = 0;
            if (!WriteAll(*sink, piece)) {
                // The failed write's errno is still there: Qt only turned it into its own text.
                result.sinkError = SystemFailureText(sink->errorString(), errno);
                writeError = DownloadNotWrittenText(result.sinkError);
                reply->abort();
                return;
            }
            received += piece.size();
        }
    };
    if (sink)
        connect(reply.get(), &QNetworkReply::readyRead, this, take);
    connect(reply.get(), &QNetworkReply::downloadProgress, this, &UpdateClient::progress);
    QEventLoop loop;
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    // The loop also ends when the application quits under a running request.
    if (!reply->isFinished())
        reply->abort();
    if (sink && !tooLarge && writeError.isEmpty() && reply->error() == QNetworkReply::NoError)
        take(); // what arrived after the last readyRead

    if (cancelled_) {
        result.cancelled = true;
        redirect.clear();
        return result;
    }
    if (redirect.isEmpty() && reply->error() == QNetworkReply::NoError)
        redirect = RedirectTarget(*reply);
    if (!redirect.isEmpty())
        return result; // the caller follows it
    if (tooLarge || announcedTooLarge()) {
        result.tooLarge = true;
        result.error = TooLargeText(url, limit);
        return result;
    }
    if (!writeError.isEmpty()) {
        result.error = writeError;
        return result;
    }
    if (reply->error() != QNetworkReply::NoError) {
        result.error = NetworkFailureText(*reply);
        return result;
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid())
        result.contentLength = length.toLongLong();
    result.ok = true;
    return result;
}

} // namespace trelvani::about
