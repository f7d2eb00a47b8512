#pragma once

#include <QNetworkCookieJar>
#include <QString>
#include <map>
#include <memory>

namespace trelvani::about {

// The update check's cookies: each is kept for the server that set it (scheme, host and port) and
// sent back to that server alone. A Domain attribute is not honoured, so a redirect never carries a
// cookie to another host, to a subdomain or parent domain, or to another port of the same host.
class HostCookieJar : public QNetworkCookieJar {
    Q_OBJECT
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    ~HostCookieJar() override;

    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;

private:
    // One of Qt's jars per server, holding host-only cookies: paths, expiry and replacement by name
    // stay Qt's rules.
    std::map<QString, std::unique_ptr<QNetworkCookieJar>> servers_;
};

} // namespace trelvani::about
