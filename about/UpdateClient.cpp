#include "about/UpdateClient.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

namespace trelvani::about {

UpdateClient::UpdateClient(QString userAgent, QObject* parent)
    : QObject(parent)
    , userAgent_(std::move(userAgent))
    , manager_(new QNetworkAccessManager(this)) {
    manager_->setCookieJar(new QNetworkCookieJar(manager_));
    manager_->setProxy(QNetworkProxy::NoProxy);
}

UpdateClient::Result UpdateClient::head(const QUrl& url) {
    return run(url, true);
}

UpdateClient::Result UpdateClient::get(const QUrl& url) {
    return run(url, false);
}

UpdateClient::Result UpdateClient::run(const QUrl& url, bool headOnly) {
    Result result;
    if (url.scheme() != QLatin1String("https")) {
        result.error = QStringLiteral("Only HTTPS addresses are fetched: %1").arg(url.toDisplayString());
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

    const auto deleteLater = [](QNetworkReply* reply) { reply->deleteLater(); };
    std::unique_ptr<QNetworkReply, decltype(deleteLater)> reply(
        headOnly ? manager_->head(request) : manager_->get(request), deleteLater);
    connect(reply.get(), &QNetworkReply::downloadProgress, this, &UpdateClient::progress);
    QEventLoop loop;
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    // The loop also ends when the application quits under a running request.
    if (!reply->isFinished())
        reply->abort();

    if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
        return result;
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid())
        result.contentLength = length.toLongLong();
    result.body = reply->readAll();
    result.ok = true;
    return result;
}

} // namespace trelvani::about
