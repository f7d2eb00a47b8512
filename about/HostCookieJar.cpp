#include "about/HostCookieJar.h"

#include <QNetworkCookie>
#include <QUrl>

namespace trelvani::about {

namespace {

// The server an address names; hosts are compared as QUrl normalises them (lower case, ACE form).
QString ServerOf(const QUrl& url) {
    return url.scheme() + QStringLiteral("://") + url.host(QUrl::FullyEncoded) + QLatin1Char(':') +
           QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

} // namespace

HostCookieJar::~HostCookieJar() = default;

QList<QNetworkCookie> HostCookieJar::cookiesForUrl(const QUrl& url) const {
    const auto server = servers_.find(ServerOf(url));
    return server == servers_.end() ? QList<QNetworkCookie>() : server->second->cookiesForUrl(url);
}

bool HostCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) {
    if (url.host().isEmpty())
        return false;
    QList<QNetworkCookie> hostOnly = cookies;
    // Without a domain Qt's jar takes the setting host's own, matched exactly.
    for (QNetworkCookie& cookie : hostOnly)
        cookie.setDomain(QString());
    std::unique_ptr<QNetworkCookieJar>& jar = servers_[ServerOf(url)];
    if (!jar)
        jar = std::make_unique<QNetworkCookieJar>();
    return jar->setCookiesFromUrl(hostOnly, url);
}

} // namespace trelvani::about
