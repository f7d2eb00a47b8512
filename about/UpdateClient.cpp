#include "about/UpdateClient.h"

#include "about/FailureTexts.h"

#include <QBuffer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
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

} // namespace

UpdateClient::UpdateClient(QString userAgent, QObject* parent)
    : QObject(parent)
    , userAgent_(std::move(userAgent))
    , manager_(new QNetworkAccessManager(this)) {
    manager_->setCookieJar(new QNetworkCookieJar(manager_));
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

UpdateClient::Result UpdateClient::run(const QUrl& url, qint64 limit, QIODevice* sink) {
    Result result;
    if (cancelled_) {
        result.cancelled = true;
        return result;
    }
    if (url.scheme() != QLatin1String("https")) {
        result.error = OnlyHttpsText(url);
        return result;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/html"));
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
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
    // Refused on the headers alone, before a byte of the body is read.
    connect(reply.get(), &QNetworkReply::metaDataChanged, this, [&] {
        if (announcedTooLarge()) {
            tooLarge = true;
            reply->abort();
        }
    });
    const auto take = [&] {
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
        return result;
    }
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
