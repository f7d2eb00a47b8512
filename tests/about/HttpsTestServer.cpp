/*
 * Gives the tests a real HTTPS server with certificates made for the run. The certificates come
 * first: openssl writes them to a temporary folder, and their paths go to a Python process started
 * with the folder to serve. That process reports its port on standard output, from which the
 * addresses are built, and logs what it saw and sent as lines of JSON that are read back on
 * request. Failures are kept as a flag or a port of 0 with a text, so a test has to check ok() and
 * started() before it goes on.
 */
#include "tests/about/HttpsTestServer.h"

#include <QFile>
#include <QJsonDocument>

namespace trelvani::test {

namespace {

// Generous bounds for starting the tools; a run that needs them is broken, not slow.
constexpr int ToolTimeoutMs = 60000;
constexpr int ServerLifetimeSeconds = 120;

} // namespace

TestCertificates::TestCertificates() {
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    // Clients compare the host they call with subjectAltName, so each name and address used by the
    // tests has to be listed here.
    QFile extensions(dir_.filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly) ||
        extensions.write("basicConstraints=CA:FALSE\n"
                         "keyUsage=digitalSignature,keyEncipherment\n"
                         "extendedKeyUsage=serverAuth\n"
                         "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n") < 0) {
        error_ = QStringLiteral("cannot write the extension file");
        return;
    }
    // Closing flushes the buffered text to disk before openssl, a separate process, reads it.
    // fileName() remains valid afterwards.
    extensions.close();
    // -nodes leaves the keys unencrypted, so that no step stops to ask for a passphrase.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The order matters: the authority's key and certificate, then the server's key and request,
    // then the signature that needs all but the server's key. The first failure stops the chain
    // and leaves its text in error_.
    ok_ = run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
              QStringList{QStringLiteral("-keyout"), dir_.filePath(QStringLiteral("ca.key")),
                          QStringLiteral("-out"), caFile(), QStringLiteral("-days"), QStringLiteral("2"),
                          QStringLiteral("-subj"), QStringLiteral("/CN=Trelvani Test CA")}) &&
          run(QStringList{QStringLiteral("req")} + ecKey +
              QStringList{QStringLiteral("-keyout"), keyFile(), QStringLiteral("-out"),
                          dir_.filePath(QStringLiteral("server.csr")), QStringLiteral("-subj"),
                          QStringLiteral("/CN=localhost")}) &&
          run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
               dir_.filePath(QStringLiteral("server.csr")), QStringLiteral("-CA"), caFile(),
               QStringLiteral("-CAkey"), dir_.filePath(QStringLiteral("ca.key")),
               QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), certFile(), QStringLiteral("-days"),
               QStringLiteral("2"), QStringLiteral("-extfile"), extensions.fileName()});
}

// openssl's two output channels are merged so that its complaint ends up in error_. A tool that
// cannot be started or does not finish in time counts as failed too.
bool TestCertificates::run(const QStringList& arguments) {
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral(TRELVANI_TEST_OPENSSL), arguments);
    if (!openssl.waitForFinished(ToolTimeoutMs) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        error_ = QStringLiteral("openssl %1: %2")
                     .arg(arguments.join(QLatin1Char(' ')), QString::fromUtf8(openssl.readAll()));
        return false;
    }
    return true;
}

QSslConfiguration TestCertificates::trustingOnlyThisCa() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // This replaces the default list instead of adding to it, so certificates from the system's
    // authorities are refused.
    configuration.setCaCertificates(QSslCertificate::fromPath(caFile()));
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

HttpsTestServer::HttpsTestServer(const TestCertificates& certificates, const QString& servedFolder,
                                 int closeAfter) {
    // Standard output stays readable here for the port, while the server's errors appear in the
    // test's own output.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(TRELVANI_TEST_PYTHON),
                   {QStringLiteral(TRELVANI_TEST_HTTPS_SERVER), QStringLiteral("--cert"),
                    certificates.certFile(), QStringLiteral("--key"), certificates.keyFile(),
                    QStringLiteral("--root"), servedFolder, QStringLiteral("--log"),
                    logDir_.filePath(QStringLiteral("requests.jsonl")), QStringLiteral("--sent-log"),
                    logDir_.filePath(QStringLiteral("sent.jsonl")), QStringLiteral("--lifetime"),
                    QString::number(ServerLifetimeSeconds), QStringLiteral("--close-after"),
                    QString::number(closeAfter)});
    // Output may arrive in pieces, so this waits for a complete line. It gives up when the process
    // ends or one wait times out.
    while (!process_.canReadLine() && process_.waitForReadyRead(ToolTimeoutMs)) {
    }
    // An empty line or one that is no number becomes 0, which started() reports as false.
    port_ = process_.readLine().trimmed().toInt();
    if (port_ <= 0)
        error_ = QStringLiteral("the test server did not start");
}

HttpsTestServer::~HttpsTestServer() {
    process_.closeWriteChannel(); // the server ends when its standard input closes
    if (!process_.waitForFinished(ToolTimeoutMs))
        process_.kill();
    // After a kill this waits for the process to be gone. The log folder is declared before
    // process_ and is therefore removed after it.
    process_.waitForFinished(ToolTimeoutMs);
}

QString HttpsTestServer::url(const QString& mode, const QString& host) const {
    return QStringLiteral("https://%1/%2/").arg(authority(host), mode);
}

QString HttpsTestServer::authority(const QString& host) const {
    return QStringLiteral("%1:%2").arg(host).arg(port_);
}

QList<QJsonObject> HttpsTestServer::requests() const {
    return readLog(QStringLiteral("requests.jsonl"));
}

QList<QJsonObject> HttpsTestServer::transfers() const {
    return readLog(QStringLiteral("sent.jsonl"));
}

// The file is read afresh on each call, so the result grows with the server's work. A log that
// cannot be opened gives an empty list, and a line that is no valid JSON still counts, as an empty
// object.
QList<QJsonObject> HttpsTestServer::readLog(const QString& name) const {
    QList<QJsonObject> result;
    QFile log(logDir_.filePath(name));
    if (!log.open(QIODevice::ReadOnly))
        return result;
    while (!log.atEnd()) {
        const QByteArray line = log.readLine().trimmed();
        if (!line.isEmpty())
            result.append(QJsonDocument::fromJson(line).object());
    }
    return result;
}

} // namespace trelvani::test
