// The update check's cookie jar: a cookie goes back to the server that set it and nowhere else,
// whatever its Domain attribute says; Qt's own rules for paths, replacement and expiry still hold.
#include "about/HostCookieJar.h"

#include <QNetworkCookie>
#include <QUrl>
#include <algorithm>
#include <gtest/gtest.h>

namespace trelvani::test {
namespace {

using about::HostCookieJar;

// The jar after the server at url sent these Set-Cookie headers.
void Receive(HostCookieJar& jar, const char* url, std::initializer_list<const char*> headers) {
    QList<QNetworkCookie> cookies;
    for (const char* header : headers)
        cookies += QNetworkCookie::parseCookies(header);
    jar.setCookiesFromUrl(cookies, QUrl(QString::fromLatin1(url)));
}

// The cookies the jar sends to url, as "name=value", sorted.
std::vector<std::string> Sent(const HostCookieJar& jar, const char* url) {
    std::vector<std::string> sent;
    for (const QNetworkCookie& cookie : jar.cookiesForUrl(QUrl(QString::fromLatin1(url))))
        sent.push_back((cookie.name() + '=' + cookie.value()).toStdString());
    std::sort(sent.begin(), sent.end());
    return sent;
}

TEST(HostCookieJar, SendsACookieOnlyToTheServerThatSetIt) {
    HostCookieJar jar;
    Receive(jar, "https://www.example.test/trelvani/trelvani.ver",
            {"host=1; Path=/", "parent=2; Domain=example.test; Path=/",
             "dotted=3; Domain=.www.example.test; Path=/", "other=4; Domain=cdn.example.test; Path=/"});
    const std::vector<std::string> all{"dotted=3", "host=1", "other=4", "parent=2"};
    const struct {
        const char* url;
        std::vector<std::string> sent;
    } cases[] = {
        // Every one goes back to its setter, the one whose Domain names another host too: host-only.
        {"https://www.example.test/trelvani/trelvani.zip", all},
        {"https://WWW.Example.TEST:443/", all}, // the same server written otherwise
        {"https://example.test/", {}},          // the parent domain a Domain attribute names
        {"https://cdn.example.test/", {}},      // a sibling
        {"https://sub.www.example.test/", {}},  // a subdomain
        {"https://www.example.test:8443/", {}}, // another port of the host
        {"http://www.example.test/", {}},       // the same host without TLS
        {"https://www.example.test.evil/", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(Sent(jar, c.url), c.sent);
    }
}

TEST(HostCookieJar, EachServerKeepsItsOwnCookiesOfTheSameName) {
    HostCookieJar jar;
    Receive(jar, "https://127.0.0.1:4431/", {"session=a; Path=/"});
    Receive(jar, "https://localhost:4431/", {"session=b; Domain=localhost; Path=/"});
    Receive(jar, "https://127.0.0.1:4432/", {"session=c; Domain=127.0.0.1; Path=/"});
    EXPECT_EQ(Sent(jar, "https://127.0.0.1:4431/x"), std::vector<std::string>{"session=a"});
    EXPECT_EQ(Sent(jar, "https://localhost:4431/x"), std::vector<std::string>{"session=b"});
    EXPECT_EQ(Sent(jar, "https://127.0.0.1:4432/x"), std::vector<std::string>{"session=c"});
    EXPECT_TRUE(Sent(jar, "https://localhost:4432/x").empty());
}

TEST(HostCookieJar, PathsReplacementAndExpiryFollowTheServersWord) {
    HostCookieJar jar;
    const char* server = "https://www.example.test/";
    Receive(jar, server, {"a=1; Path=/", "b=1; Path=/download", "gone=1; Path=/"});
    Receive(jar, server, {"a=2; Path=/", "gone=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT"});
    EXPECT_EQ(Sent(jar, "https://www.example.test/download/trelvani.zip"),
              (std::vector<std::string>{"a=2", "b=1"}));
    EXPECT_EQ(Sent(jar, "https://www.example.test/other"), std::vector<std::string>{"a=2"});
}

} // namespace
} // namespace trelvani::test
