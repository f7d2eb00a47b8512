#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>

namespace trelvani::test {

// A certificate authority made with openssl for this test run, and a server certificate it signed
// for localhost, 127.0.0.1 and ::1.
class TestCertificates {
public:
    TestCertificates();
    bool ok() const { return ok_; }
    QString error() const { return error_; }
    QString caFile() const { return dir_.filePath(QStringLiteral("ca.crt")); }
    QString certFile() const { return dir_.filePath(QStringLiteral("server.crt")); }
    QString keyFile() const { return dir_.filePath(QStringLiteral("server.key")); }
    // A TLS setup that trusts this authority and nothing else; peers are verified.
    QSslConfiguration trustingOnlyThisCa() const;

private:
    bool run(const QStringList& arguments);
    QTemporaryDir dir_;
    bool ok_ = false;
    QString error_;
};

// The test's HTTPS server (https_server.py) on 127.0.0.1, serving the files of one folder. It ends
// when this object goes, and by itself after a bounded lifetime.
class HttpsTestServer {
public:
    // closeAfter: the server stops listening while it answers that request (0: before the first).
    HttpsTestServer(const TestCertificates& certificates, const QString& servedFolder, int closeAfter = -1);
    ~HttpsTestServer();

    bool started() const { return port_ > 0; }
    QString error() const { return error_; }
    // The folder of the mode, addressed by a host name the certificate covers (the server listens
    // on 127.0.0.1 alone, which "localhost" names too).
    QString url(const QString& mode, const QString& host = QStringLiteral("127.0.0.1")) const;
    // host:port for an address on this server.
    QString authority(const QString& host) const;
    // The requests the server saw, in order: method, path and the headers (names in lower case).
    QList<QJsonObject> requests() const;
    // The generated bodies whose sending has ended, in order: path, "sent" (bytes handed to the
    // connection) and "complete" (false when the client hung up first).
    QList<QJsonObject> transfers() const;

private:
    QList<QJsonObject> readLog(const QString& name) const;

    QTemporaryDir logDir_;
    QProcess process_;
    int port_ = 0;
    QString error_;
};

} // namespace trelvani::test
