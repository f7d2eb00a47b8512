// The update check end to end against a real HTTPS server on loopback that trusts only its own CA.
#include "about/Info.h"
#include "about/UpdateClient.h"
#include "tests/about/ExpectedTexts.h"
#include "tests/about/HttpsTestServer.h"
#include "tests/support/ScriptedServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace trelvani::test {
namespace {

const ExpectedTexts Expected = ExpectedTexts::ForThisRun();
// Large enough that its paced transfer (64 KiB each 10 ms) outlasts Qt's 100 ms progress throttle
// several times, however fast the machine.
constexpr qsizetype ArchiveSize = 2 * 1024 * 1024;

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

// What the kernel lets through besides what the client takes: socket buffers on both sides of the
// loopback connection and TLS records, a few MiB; a body that is not cut runs on for ever.
constexpr qint64 InFlightSlack = 32 * MiB;
// The most the process's peak may grow while a body passes: buffers, not the body.
constexpr qint64 PeakGrowthBound = 8 * MiB;

// The address sanitizer keeps freed memory resident in its quarantine, so there the peak counts
// every byte that passed through, not what was held at once.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool PeakCountsFreedMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool PeakCountsFreedMemory = true;
#else
constexpr bool PeakCountsFreedMemory = false;
#endif
#else
constexpr bool PeakCountsFreedMemory = false;
#endif

// Resident memory of this process from the kernel's accounting: "VmRSS" now, "VmHWM" its peak.
qint64 ResidentBytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    // Read whole: the kernel gives the file no size, so QFile sees its end at once.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * KiB;
    return -1;
}

// The sizes of the files this process has open in the folder, found through their descriptors, so
// that files without a name (Linux's O_TMPFILE, which QTemporaryFile uses) count too.
QList<qint64> OpenFileSizesIn(const QString& folder) {
    QList<qint64> sizes;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : descriptors.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        const QString link = descriptors.filePath(fd);
        if (QFile::symLinkTarget(link).startsWith(folder + QLatin1Char('/')))
            sizes.append(QFileInfo(link).size()); // the size of the open file, not of the link
    }
    return sizes;
}

// How far the peak rises above the present size while work runs.
class PeakGrowth {
public:
    PeakGrowth() {
        // Sets the peak back to the present size, so that the peak read later is this work's.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        reset_ = clear.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered) &&
                 clear.write("5") == 1;
        start_ = ResidentBytes("VmRSS");
    }
    std::optional<qint64> bytes() const {
        const qint64 peak = ResidentBytes("VmHWM");
        if (!reset_ || start_ < 0 || peak < 0)
            return std::nullopt;
        return peak - start_;
    }

private:
    bool reset_ = false;
    qint64 start_ = -1;
};

// Records the growth under the name (in KiB) and checks it against the bound.
void ExpectPeakGrowthBelow(const char* name, const PeakGrowth& growth, qint64 bound) {
    const std::optional<qint64> grown = growth.bytes();
    ASSERT_TRUE(grown) << "the kernel gives no resident memory figures";
    ::testing::Test::RecordProperty(name, QByteArray::number(*grown / KiB).constData());
    if (PeakCountsFreedMemory)
        return;
    EXPECT_LT(*grown, bound);
}

// Bytes [from, from + count) of a generated body that is not a version file (see https_server.py).
QByteArray GeneratedBytes(qint64 from, qint64 count) {
    QByteArray bytes(count, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i) {
        const qint64 k = from + i;
        bytes[i] = char(((k / (64 * KiB) + k % (64 * KiB)) * 7) % 251);
    }
    return bytes;
}

// True when the file holds exactly the first size bytes of a generated body; compared a piece at
// a time, so a large file needs no large buffer.
::testing::AssertionResult HoldsGeneratedBody(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ::testing::AssertionFailure() << "cannot open " << path.toStdString();
    if (file.size() != size)
        return ::testing::AssertionFailure() << file.size() << " bytes instead of " << size;
    for (qint64 at = 0; at < size; at += MiB) {
        const QByteArray piece = file.read(MiB);
        if (piece != GeneratedBytes(at, piece.size()))
            return ::testing::AssertionFailure() << "differs within the MiB at " << at;
    }
    return ::testing::AssertionSuccess();
}

// The installed version as the question writes it, from the build's project version.
QString InstalledVersion() {
    const QStringList parts = QStringLiteral(TRELVANI_TEST_PROJECT_VERSION).split(QLatin1Char('.'));
    const double value = QStringLiteral("%1.%2").arg(parts.value(0), parts.value(1)).toDouble();
    return Expected.number(QString::asprintf("%.2f", value).toLatin1().constData());
}

// The save failure's text for some file directly in the folder, with the system's reason.
QRegularExpression SaveFailureOfAFileIn(const QString& folder, int error) {
    const QString text = Expected.saveFailure.arg(QStringLiteral("FILE"), Expected.reason(error));
    return QRegularExpression(
        QLatin1Char('^') +
        QRegularExpression::escape(text).replace(QStringLiteral("FILE"), QRegularExpression::escape(folder) +
                                                                             QStringLiteral("/[^/]+")) +
        QLatin1Char('$'));
}

class UpdateCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certificates_ = new TestCertificates; }
    static void TearDownTestSuite() {
        delete certificates_;
        certificates_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(certificates_->ok()) << certificates_->error().toStdString();
        ASSERT_TRUE(served_.isValid() && saved_.isValid() && scratch_.isValid());
        archive_.resize(ArchiveSize);
        QRandomGenerator generator(8);
        generator.fillRange(reinterpret_cast<quint32*>(archive_.data()), archive_.size() / 4);
        serve(QStringLiteral("trelvani.zip"), archive_);
        serve(QStringLiteral("trelvani.ver"), "2,15\nWhat is new: more speed\n");
    }

    void serve(const QString& name, const QByteArray& content) { serveFile(served_.filePath(name), content); }
    static void serveFile(const QString& path, const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }

    // A dialog set up as the Info command sets it, pointed at the server's folder for the mode.
    void startServer(int closeAfter = -1) {
        server_ = std::make_unique<HttpsTestServer>(*certificates_, served_.path(), closeAfter);
        ASSERT_TRUE(server_->started()) << server_->error().toStdString();
    }

    about::Tinfodialog* openDialog(const QString& mode, bool trustTestCa = true) {
        auto* dialog = new about::Tinfodialog(services_.services());
        dialog->Zipname = QStringLiteral("trelvani.zip");
        dialog->DownloadFolder = server_->url(mode);
        if (trustTestCa)
            dialog->setTlsConfiguration(certificates_->trustingOnlyThisCa());
        QObject::connect(dialog->StatusBar, &QStatusBar::messageChanged,
                         [this](const QString& text) { progress_.append(text); });
        dialog->show();
        dialogs_.append(dialog);
        return dialog;
    }

    // Runs the check with the temporary folder pointed at one of the test's own, which must be
    // empty again afterwards: the download leaves nothing behind, whatever the outcome.
    void runCheck(about::Tinfodialog* dialog) {
        const QByteArray tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(scratch_.path()));
        QTest::mouseClick(dialog->getnewversion, Qt::LeftButton);
        if (tmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpdir);
        EXPECT_FALSE(dialog->checkRunning());
        EXPECT_TRUE(dialog->getnewversion->isEnabled());
        const QStringList left =
            QDir(scratch_.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
    }

    // The generated bodies whose sending ended, once the server has noticed the end of each of the
    // expected count (a client that hangs up is noticed at the server's next write).
    QList<QJsonObject> transfers(qsizetype expected) const {
        EXPECT_TRUE(QTest::qWaitFor([&] { return server_->transfers().size() >= expected; }, 20000));
        return server_->transfers();
    }

    // The file of the served folder is taken away, so that a generated mode makes it up.
    void unserve(const QString& name) { ASSERT_TRUE(QFile::remove(served_.filePath(name))); }

    QString savedPath(const QString& name) const { return QDir(saved_.path()).filePath(name); }

    void TearDown() override {
        for (const QPointer<about::Tinfodialog>& dialog : dialogs_)
            delete dialog.data();
    }

    // The requests as "METHOD path". Qt may send an idempotent request a second time when the server
    // closed the connection under it, so a repeat right after the same request counts once.
    QList<QJsonObject> requests() const { return requests(*server_); }
    static QList<QJsonObject> requests(const HttpsTestServer& server) {
        QList<QJsonObject> distinct;
        for (const QJsonObject& request : server.requests())
            if (distinct.isEmpty() || distinct.last() != request)
                distinct.append(request);
        return distinct;
    }
    QStringList requestLines() const {
        QStringList lines;
        for (const QJsonObject& request : requests())
            lines.append(request.value(QStringLiteral("method")).toString() + QLatin1Char(' ') +
                         request.value(QStringLiteral("path")).toString());
        return lines;
    }

    QString question(const QString& server) const {
        return Expected.question.arg(InstalledVersion(), server);
    }

    QStringList savedFiles() const { return QDir(saved_.path()).entryList(QDir::Files); }

    static inline TestCertificates* certificates_ = nullptr;
    QTemporaryDir served_;
    QTemporaryDir saved_;
    QTemporaryDir scratch_;
    QByteArray archive_;
    std::unique_ptr<HttpsTestServer> server_;
    ScriptedServices services_;
    QList<QPointer<about::Tinfodialog>> dialogs_;
    QStringList progress_;
};

TEST_F(UpdateCheck, DownloadsTheArchiveSavesItAsZipAndOpensIt) {
    startServer();
    auto* dialog = openDialog(QStringLiteral("files"));
    services_.prompt.answer(true);
    const QString typed = QDir(saved_.path()).filePath(QStringLiteral("update.bin"));
    services_.fileDialogs.answer(typed);
    runCheck(dialog);

    const QString zip = QDir(saved_.path()).filePath(QStringLiteral("update.zip"));
    ASSERT_EQ(savedFiles(), QStringList{QStringLiteral("update.zip")});
    QFile saved(zip);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == archive_);
    EXPECT_EQ(services_.opener.opened, QList<QUrl>{QUrl::fromLocalFile(zip)});

    const QList<ScriptedPrompt::Shown>& shown = services_.prompt.shown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].kind, QStringLiteral("confirmation"));
    EXPECT_EQ(shown[0].text, question(Expected.number("2.15")));
    EXPECT_EQ(shown[1].kind, QStringLiteral("information"));
    EXPECT_EQ(shown[1].text, Expected.finalInstructions.arg(InstalledVersion(), Expected.number("2.15")));

    ASSERT_EQ(services_.fileDialogs.asked().size(), 1);
    const auto& asked = services_.fileDialogs.asked().first();
    EXPECT_EQ(asked.kind, QStringLiteral("save"));
    EXPECT_EQ(asked.options.filters, QStringList{Expected.filter});
    EXPECT_EQ(asked.options.defaultSuffix, QStringLiteral("zip"));
    EXPECT_EQ(asked.options.startFolder, QCoreApplication::applicationDirPath());
    EXPECT_EQ(asked.options.fileName,
              QCoreApplication::applicationDirPath() + QStringLiteral("/UpdateCheckTest.zip"));
    EXPECT_FALSE(asked.options.confirmOverwrite);

    EXPECT_EQ(
        requestLines(),
        (QStringList{QStringLiteral("HEAD /files/trelvani.ver"), QStringLiteral("GET /files/trelvani.ver"),
                     QStringLiteral("HEAD /files/trelvani.zip"), QStringLiteral("GET /files/trelvani.zip")}));
    for (const QJsonObject& request : requests()) {
        const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
        EXPECT_EQ(headers.value(QStringLiteral("accept")).toString(), QStringLiteral("text/html, */*"));
        EXPECT_EQ(headers.value(QStringLiteral("content-type")).toString(), QStringLiteral("text/html"));
        EXPECT_EQ(headers.value(QStringLiteral("user-agent")).toString(),
                  QStringLiteral("Trelvani update check (Halvoren)"));
    }

    // The archive's transfer is shown in steps against the length the HEAD announced.
    const QString total = QString::number(ArchiveSize);
    const QRegularExpression archiveStep(
        QLatin1Char('^') +
        QRegularExpression::escape(Expected.progress.arg(QStringLiteral("COUNT"), total))
            .replace(QStringLiteral("COUNT"), QStringLiteral("([1-9][0-9]*)")) +
        QLatin1Char('$'));
    QStringList archiveSteps;
    for (const QString& text : progress_)
        if (archiveStep.match(text).hasMatch())
            archiveSteps.append(text);
    ASSERT_FALSE(archiveSteps.isEmpty()) << progress_.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(archiveSteps.last(), Expected.progress.arg(total, total));
    EXPECT_GT(archiveSteps.size(), 1) << archiveSteps.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(dialog->StatusBar->currentMessage(), Expected.progress.arg(total, total));
}

// The version file's text decides between the question and the conversion error.
struct VersionFileCase {
    const char* content;
    const char* shownServerVersion; // nullptr: the error is shown instead
    const char* keptRun;
};

class VersionFile : public UpdateCheck, public ::testing::WithParamInterface<VersionFileCase> {};

TEST_P(VersionFile, AsksWithBothNumbersOrShowsTheConversionError) {
    const VersionFileCase& c = GetParam();
    serve(QStringLiteral("trelvani.ver"), c.content);
    startServer();
    auto* dialog = openDialog(QStringLiteral("files"));
    services_.prompt.answer(false); // No: nothing is downloaded
    runCheck(dialog);

    ASSERT_EQ(services_.prompt.shown().size(), 1);
    const ScriptedPrompt::Shown& shown = services_.prompt.shown().first();
    if (c.shownServerVersion) {
        EXPECT_EQ(shown.kind, QStringLiteral("confirmation"));
        EXPECT_EQ(shown.text, question(Expected.number(c.shownServerVersion)));
    } else {
        EXPECT_EQ(shown.kind, QStringLiteral("error"));
        EXPECT_EQ(shown.text,
                  QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(QString::fromUtf8(c.keptRun)));
    }
    EXPECT_EQ(requestLines().size(), 2);
    EXPECT_TRUE(services_.fileDialogs.asked().isEmpty());
    EXPECT_TRUE(services_.opener.opened.isEmpty());
    EXPECT_TRUE(savedFiles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, VersionFile,
    ::testing::Values(VersionFileCase{"2,15\r\nrest", "2.15", nullptr}, VersionFileCase{"3", "3.00", nullptr},
                      VersionFileCase{"2.15", "2.00", nullptr}, VersionFileCase{"0,5.9", "0.50", nullptr},
                      VersionFileCase{"v2,15", nullptr, ""}, VersionFileCase{"", nullptr, ""},
                      VersionFileCase{"2,1,3\n", nullptr, "2,1,3"}));

TEST_F(UpdateCheck, EqualVersionsAreStillAsked) {
    const QStringList parts = QStringLiteral(TRELVANI_TEST_PROJECT_VERSION).split(QLatin1Char('.'));
    serve(QStringLiteral("trelvani.ver"), (parts.value(0) + QLatin1Char(',') + parts.value(1)).toLatin1());
    startServer();
    auto* dialog = openDialog(QStringLiteral("files"));
    runCheck(dialog);
    ASSERT_EQ(services_.prompt.shown().size(), 1);
    EXPECT_EQ(services_.prompt.shown().first().text, question(InstalledVersion()));
}

TEST_F(UpdateCheck, CancelledSaveDialogWritesNothing) {
    startServer();
    auto* dialog = openDialog(QStringLiteral("files"));
    services_.prompt.answer(true);
    services_.fileDialogs.answer(std::nullopt);
    runCheck(dialog);
    EXPECT_EQ(services_.fileDialogs.asked().size(), 1);
    EXPECT_EQ(services_.prompt.shown().size(), 1); // the question only
    EXPECT_TRUE(savedFiles().isEmpty());
    EXPECT_TRUE(services_.opener.opened.isEmpty());
    EXPECT_EQ(requestLines().size(), 4);
}

TEST_F(UpdateCheck, ArchiveThatNoProgramOpensStillGetsTheInstructions) {
    startServer();
    auto* dialog = openDialog(QStringLiteral("files"));
    services_.prompt.answer(true);
    services_.fileDialogs.answer(QDir(saved_.path()).filePath(QStringLiteral("neu")));
    services_.opener.succeeds = false;
    runCheck(dialog);
    EXPECT_EQ(savedFiles(), QStringList{QStringLiteral("neu.zip")});
    const QList<ScriptedPrompt::Shown>& shown = services_.prompt.shown();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[1].kind, QStringLiteral("information"));
    EXPECT_EQ(shown[1].text, Expected.archiveFailure);
    EXPECT_EQ(shown[2].text, Expected.finalInstructions.arg(InstalledVersion(), Expected.number("2.15")));
}

// A save that fails says which file could not be written and why, not that the server failed.
TEST_F(UpdateCheck, UnwritableTargetSaysTheFileWasNotWritten) {
    startServer();
    auto* dialog = openDialog(QStringLiteral("files"));
    services_.prompt.answer(true);
    services_.fileDialogs.answer(QDir(saved_.path()).filePath(QStringLiteral("no such folder/update.zip")));
    runCheck(dialog);
    const QList<ScriptedPrompt::Shown>& shown = services_.prompt.shown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1].kind, QStringLiteral("information"));
    EXPECT_EQ(shown[1].text, Expected.saveFailure.arg(savedPath(QStringLiteral("no such folder/update.zip")),
                                                      Expected.reason(ENOENT)));
    EXPECT_TRUE(services_.opener.opened.isEmpty());
}

// HEAD is asked first: a server that refuses it fails the step although GET would work.
TEST_F(UpdateCheck, RefusedHeadFailsBeforeAnyGet) {
    for (const char* mode : {"nohead", "headerror"}) {
        SCOPED_TRACE(mode);
        services_.prompt = ScriptedPrompt();
        startServer();
        auto* dialog = openDialog(QString::fromLatin1(mode));
        runCheck(dialog);
        ASSERT_EQ(services_.prompt.shown().size(), 1);
        EXPECT_EQ(services_.prompt.shown().first().kind, QStringLiteral("error"));
        const bool noHead = QString::fromLatin1(mode) == QLatin1String("nohead");
        const QString& text = services_.prompt.shown().first().text;
        EXPECT_TRUE(text.contains(noHead ? QStringLiteral("Method Not Allowed")
                                         : QStringLiteral("Service Unavailable")))
            << text.toStdString();
        // A German user reads the server's status code too.
        if (Expected.german) {
            EXPECT_TRUE(text.contains(noHead ? QStringLiteral("405") : QStringLiteral("503")))
                << text.toStdString();
        }
        EXPECT_EQ(requestLines(),
                  QStringList{QStringLiteral("HEAD /%1/trelvani.ver").arg(QLatin1String(mode))});
    }
}

// The server goes away before request N: the version steps show the client's error, the archive
// steps the download failure.
TEST_F(UpdateCheck, ServerGoneAtEachStep) {
    for (int answered = 0; answered < 4; ++answered) {
        SCOPED_TRACE(answered);
        services_.prompt = ScriptedPrompt();
        services_.prompt.answer(true);
        services_.fileDialogs = ScriptedFileDialogs();
        startServer(answered);
        auto* dialog = openDialog(QStringLiteral("files"));
        runCheck(dialog);
        EXPECT_EQ(requestLines().size(), answered);
        const QList<ScriptedPrompt::Shown>& shown = services_.prompt.shown();
        if (answered < 2) {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0].kind, QStringLiteral("error"));
            EXPECT_TRUE(shown[0].text.contains(Expected.connectionRefused, Qt::CaseInsensitive))
                << shown[0].text.toStdString();
        } else {
            ASSERT_EQ(shown.size(), 2);
            EXPECT_EQ(shown[0].kind, QStringLiteral("confirmation"));
            EXPECT_EQ(shown[1].kind, QStringLiteral("information"));
            EXPECT_EQ(shown[1].text, Expected.downloadFailure);
        }
        EXPECT_TRUE(services_.fileDialogs.asked().isEmpty());
        EXPECT_TRUE(savedFiles().isEmpty());
    }
}

TEST_F(UpdateCheck, ArchiveCutOffMidwayGivesTheDownloadFailure) {
    startServer();
    auto* dialog = openDialog(QStringLiteral("cut"));
    services_.prompt.answer(true);
    services_.fileDialogs.answer(QDir(saved_.path()).filePath(QStringLiteral("update.zip")));
    runCheck(dialog);
    const QList<ScriptedPrompt::Shown>& shown = services_.prompt.shown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1].text, Expected.downloadFailure);
    EXPECT_TRUE(savedFiles().isEmpty());
}

TEST_F(UpdateCheck, RedirectIsFollowedAndItsCookieSentBack) {
    startServer();
    auto* dialog = openDialog(QStringLiteral("redirect"));
    runCheck(dialog);
    ASSERT_EQ(services_.prompt.shown().size(), 1);
    EXPECT_EQ(services_.prompt.shown().first().text, question(Expected.number("2.15")));
    const QList<QJsonObject> requests = this->requests();
    ASSERT_EQ(requests.size(), 4); // each of HEAD and GET: the redirect, then the file
    EXPECT_EQ(requests[1].value(QStringLiteral("path")).toString(), QStringLiteral("/files/trelvani.ver"));
    EXPECT_FALSE(requests[0].value(QStringLiteral("headers")).toObject().contains(QStringLiteral("cookie")));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(requests[i]
                      .value(QStringLiteral("headers"))
                      .toObject()
                      .value(QStringLiteral("cookie"))
                      .toString(),
                  QStringLiteral("trelvani=42"));
}

// A cookie goes back only to the server that set it. The first server sets one for its host alone and
// one with a Domain attribute naming that host, and redirects each request to a second server under
// another name for the loopback host, or under the same name on another port: the second server never
// sees a cookie, while the first gets both back with each request that follows.
struct RedirectAwayCase {
    const char* label;
    const char* from; // the first server's host name
    const char* to;   // the second server's
};

class RedirectAway : public UpdateCheck, public ::testing::WithParamInterface<RedirectAwayCase> {};

// The cookies of a request as name=value pairs, in no particular order.
QStringList CookiesOf(const QJsonObject& request) {
    const QString header =
        request.value(QStringLiteral("headers")).toObject().value(QStringLiteral("cookie")).toString();
    QStringList cookies = header.split(QStringLiteral("; "), Qt::SkipEmptyParts);
    cookies.sort();
    return cookies;
}

TEST_P(RedirectAway, CarriesNoCookieToTheOtherServer) {
    const RedirectAwayCase& c = GetParam();
    const QString from = QString::fromLatin1(c.from);
    const QString to = QString::fromLatin1(c.to);
    startServer();
    HttpsTestServer other(*certificates_, served_.path());
    ASSERT_TRUE(other.started()) << other.error().toStdString();
    auto* dialog = openDialog(QStringLiteral("files"));
    dialog->DownloadFolder = server_->url(QStringLiteral("to-") + other.authority(to), from);
    services_.prompt.answer(true);
    services_.fileDialogs.answer(savedPath(QStringLiteral("update.zip")));
    runCheck(dialog);

    // The check went its whole way through the redirects.
    const QList<ScriptedPrompt::Shown>& shown = services_.prompt.shown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].text, question(Expected.number("2.15")));
    EXPECT_EQ(shown[1].text, Expected.finalInstructions.arg(InstalledVersion(), Expected.number("2.15")));
    QFile saved(savedPath(QStringLiteral("update.zip")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == archive_);

    const QList<QJsonObject> first = requests();
    const QList<QJsonObject> second = requests(other);
    ASSERT_EQ(first.size(), 4); // HEAD and GET of the version file, then of the archive
    ASSERT_EQ(second.size(), 4);
    EXPECT_TRUE(CookiesOf(first[0]).isEmpty());
    for (qsizetype i = 1; i < first.size(); ++i)
        EXPECT_EQ(CookiesOf(first[i]),
                  (QStringList{QStringLiteral("trelvani-domain=43"), QStringLiteral("trelvani=42")}))
            << i;
    for (const QJsonObject& request : second) {
        EXPECT_TRUE(request.value(QStringLiteral("path")).toString().startsWith(QStringLiteral("/files/")));
        EXPECT_FALSE(request.value(QStringLiteral("headers")).toObject().contains(QStringLiteral("cookie")))
            << request.value(QStringLiteral("path")).toString().toStdString() << " "
            << CookiesOf(request).join(QLatin1Char(' ')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cookies, RedirectAway,
    ::testing::Values(RedirectAwayCase{"FromTheAddressToTheName", "127.0.0.1", "localhost"},
                      RedirectAwayCase{"FromTheNameToTheAddress", "localhost", "127.0.0.1"},
                      RedirectAwayCase{"ToAnotherPortOfTheAddress", "127.0.0.1", "127.0.0.1"},
                      RedirectAwayCase{"ToAnotherPortOfTheName", "localhost", "localhost"}),
    [](const ::testing::TestParamInfo<RedirectAwayCase>& info) { return std::string(info.param.label); });

// Redirects are followed by the client itself, with the bounds Qt's own following kept: never to
// plain http (no request is sent there), and not without end.
TEST_F(UpdateCheck, RedirectToPlainHttpIsRefusedWithoutARequest) {
    startServer();
    auto* dialog = openDialog(QStringLiteral("insecure"));
    runCheck(dialog);
    ASSERT_EQ(services_.prompt.shown().size(), 1);
    EXPECT_EQ(services_.prompt.shown().first().kind, QStringLiteral("error"));
    EXPECT_EQ(services_.prompt.shown().first().text,
              Expected.insecureRedirect.arg(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(requestLines(), QStringList{QStringLiteral("HEAD /insecure/trelvani.ver")});
}

TEST_F(UpdateCheck, EndlessRedirectsFailAfterTheLastOneAllowed) {
    startServer();
    auto* dialog = openDialog(QStringLiteral("loop"));
    runCheck(dialog);
    ASSERT_EQ(services_.prompt.shown().size(), 1);
    EXPECT_EQ(services_.prompt.shown().first().kind, QStringLiteral("error"));
    EXPECT_EQ(services_.prompt.shown().first().text,
              Expected.tooManyRedirects.arg(QStringLiteral("127.0.0.1")));
    // The first request and every redirect allowed, all of them HEADs: no GET follows a failed HEAD.
    QStringList expected{QStringLiteral("HEAD /loop/trelvani.ver")};
    for (int hop = 1; hop <= about::UpdateClient::MaxRedirects; ++hop)
        expected.append(QStringLiteral("HEAD /loop/trelvani.ver?n=%1").arg(hop));
    EXPECT_EQ(requestLines(), expected);
}

TEST_F(UpdateCheck, UnannouncedLengthShowsTheCountSoFar) {
    startServer();
    auto* dialog = openDialog(QStringLiteral("nolength"));
    services_.prompt.answer(true);
    services_.fileDialogs.answer(QDir(saved_.path()).filePath(QStringLiteral("update.zip")));
    runCheck(dialog);
    const QString total = QString::number(ArchiveSize);
    EXPECT_EQ(dialog->StatusBar->currentMessage(), Expected.progress.arg(total, total));
    QFile saved(QDir(saved_.path()).filePath(QStringLiteral("update.zip")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == archive_);
}

// Certificate checks stay on: without the test CA the server is not trusted.
TEST_F(UpdateCheck, UntrustedCertificateIsRefused) {
    startServer();
    auto* dialog = openDialog(QStringLiteral("files"), false);
    runCheck(dialog);
    ASSERT_EQ(services_.prompt.shown().size(), 1);
    EXPECT_EQ(services_.prompt.shown().first().kind, QStringLiteral("error"));
    EXPECT_TRUE(services_.prompt.shown().first().text.contains(Expected.certificate, Qt::CaseInsensitive))
        << services_.prompt.shown().first().text.toStdString();
    EXPECT_TRUE(requestLines().isEmpty());
}

TEST_F(UpdateCheck, PlainHttpIsRefusedWithoutARequest) {
    startServer();
    auto* dialog = openDialog(QStringLiteral("files"));
    dialog->DownloadFolder.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    runCheck(dialog);
    ASSERT_EQ(services_.prompt.shown().size(), 1);
    EXPECT_EQ(services_.prompt.shown().first().kind, QStringLiteral("error"));
    EXPECT_TRUE(services_.prompt.shown().first().text.contains(QStringLiteral("HTTPS")));
    EXPECT_TRUE(requestLines().isEmpty());
}

// While the check runs (here: while the archive arrives), the dialog refuses to start a second check.
TEST_F(UpdateCheck, RunningCheckRefusesRestart) {
    startServer();
    auto* dialog = openDialog(QStringLiteral("files"));
    services_.prompt.answer(true);
    int tries = 0;
    bool enabled = false;
    QObject::connect(dialog->StatusBar, &QStatusBar::messageChanged, dialog, [&] {
        if (!dialog->checkRunning())
            return;
        ++tries;
        enabled = enabled || dialog->getnewversion->isEnabled();
        dialog->Getnewversionclick();
    });
    runCheck(dialog);
    EXPECT_GT(tries, 0);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(requestLines().size(), 4);
    EXPECT_EQ(services_.fileDialogs.asked().size(), 1);
}

// Closing the dialog while the archive trickles in stops the check at once: the transfer is given
// up, nothing is saved or left behind, no message follows, and the dialog is freed.
TEST_F(UpdateCheck, ClosingDuringATricklingDownloadStopsTheCheck) {
    // At 10 KiB/s this body would take far longer than the server lives.
    constexpr qint64 Size = 4 * MiB;
    constexpr qint64 StopBoundMs = 5000;
    unserve(QStringLiteral("trelvani.zip"));
    startServer();
    const QString mode = QStringLiteral("trickle-%1").arg(Size);
    auto* dialog = openDialog(mode);
    QPointer<about::Tinfodialog> alive(dialog);
    services_.prompt.answer(true);
    services_.fileDialogs.answer(savedPath(QStringLiteral("update.zip")));
    const QString archiveTotal = QStringLiteral(" ") + QString::number(Size) + QStringLiteral(" ");
    QElapsedTimer sinceClose;
    qint64 closedAfterMs = -1;
    QObject::connect(dialog, &QObject::destroyed, [&] { closedAfterMs = sinceClose.elapsed(); });
    QObject::connect(dialog->StatusBar, &QStatusBar::messageChanged, dialog, [&](const QString& text) {
        // The first progress of the archive, whose total is the announced size.
        if (sinceClose.isValid() || !text.contains(archiveTotal) || text.startsWith(QLatin1Char('0')))
            return;
        sinceClose.start();
        QTest::mouseClick(dialog->okbut, Qt::LeftButton);
    });

    const QByteArray tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(scratch_.path()));
    QTimer::singleShot(0, dialog, [dialog] { QTest::mouseClick(dialog->getnewversion, Qt::LeftButton); });
    const bool freed = QTest::qWaitFor([&] { return alive.isNull(); }, 60000);
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);

    ASSERT_TRUE(sinceClose.isValid()) << progress_.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(freed);
    EXPECT_GE(closedAfterMs, 0);
    EXPECT_LT(closedAfterMs, StopBoundMs);
    ASSERT_EQ(services_.prompt.shown().size(), 1); // the question, nothing after it
    EXPECT_TRUE(services_.fileDialogs.asked().isEmpty());
    EXPECT_TRUE(savedFiles().isEmpty());
    EXPECT_TRUE(OpenFileSizesIn(scratch_.path()).isEmpty());
    EXPECT_TRUE(QDir(scratch_.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                    .isEmpty());
    const QList<QJsonObject> sent = transfers(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_FALSE(sent[0].value(QStringLiteral("complete")).toBool());
}

// The archive's limit in the tests of the limits, small so that passing it costs little.
constexpr qint64 TestArchiveLimit = 1 * MiB;

QString FileName(bool archive) {
    return archive ? QStringLiteral("trelvani.zip") : QStringLiteral("trelvani.ver");
}

qint64 TestLimit(bool archive) {
    return archive ? TestArchiveLimit : about::Tinfodialog::VersionFileLimit;
}

// A mode of the server with "{limit}" and "{limit+1}" filled in.
QString LimitMode(const char* pattern, qint64 limit) {
    return QString::fromLatin1(pattern)
        .replace(QStringLiteral("{limit+1}"), QString::number(limit + 1))
        .replace(QStringLiteral("{limit}"), QString::number(limit));
}

// A file larger than its limit fails with a text that says so: refused on the announced length
// before its body is asked for or read, otherwise cut off once the limit is passed.
struct OversizeCase {
    const char* label;
    bool archive;     // the archive is too large, else the version file
    const char* mode; // makes up the file that is too large
    bool bodyAsked;   // false: the HEAD's length already refuses it
    bool endless;     // the server would send without end
};

class OversizedFile : public UpdateCheck, public ::testing::WithParamInterface<OversizeCase> {};

TEST_P(OversizedFile, FailsSayingSoWithoutTouchingTheOlderArchive) {
    const OversizeCase& c = GetParam();
    const QString name = FileName(c.archive);
    const qint64 limit = TestLimit(c.archive);
    const QString mode = LimitMode(c.mode, limit);
    unserve(name);
    const QByteArray older = "the archive of the version before";
    serveFile(savedPath(QStringLiteral("update.zip")), older);
    startServer();
    auto* dialog = openDialog(mode);
    dialog->setSizeLimits(about::Tinfodialog::VersionFileLimit, TestArchiveLimit);
    services_.prompt.answer(true);
    services_.fileDialogs.answer(savedPath(QStringLiteral("update.zip")));
    runCheck(dialog);

    const QString tooLarge = Expected.tooLarge.arg(
        server_->url(mode) + name, c.archive ? QStringLiteral("1 MiB") : QStringLiteral("64 KiB"));
    const QList<ScriptedPrompt::Shown>& shown = services_.prompt.shown();
    QStringList expectedRequests{QStringLiteral("HEAD /%1/trelvani.ver").arg(mode)};
    if (c.archive) {
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown[1].kind, QStringLiteral("information"));
        EXPECT_EQ(shown[1].text, Expected.downloadFailure + QLatin1Char('\n') + tooLarge);
        expectedRequests << QStringLiteral("GET /%1/trelvani.ver").arg(mode)
                         << QStringLiteral("HEAD /%1/trelvani.zip").arg(mode);
    } else {
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].kind, QStringLiteral("error"));
        EXPECT_EQ(shown[0].text, tooLarge);
    }
    if (c.bodyAsked)
        expectedRequests << QStringLiteral("GET /%1/%2").arg(mode, name);
    EXPECT_EQ(requestLines(), expectedRequests);
    EXPECT_TRUE(services_.fileDialogs.asked().isEmpty());
    EXPECT_TRUE(services_.opener.opened.isEmpty());
    EXPECT_EQ(savedFiles(), QStringList{QStringLiteral("update.zip")});
    QFile kept(savedPath(QStringLiteral("update.zip")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), older);

    if (c.endless) {
        // The client hung up soon after the limit; the server did not get to end the body.
        const QList<QJsonObject> sent = transfers(1);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_FALSE(sent[0].value(QStringLiteral("complete")).toBool());
        EXPECT_LT(sent[0].value(QStringLiteral("sent")).toDouble(), double(limit + InFlightSlack));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, OversizedFile,
    ::testing::Values(OversizeCase{"VersionAnnouncedHuge", false, "huge", false, false},
                      OversizeCase{"VersionAnnouncedOneByteOver", false, "sized-{limit+1}", false, false},
                      OversizeCase{"VersionHugeOnlyOnGet", false, "hugeget-100", true, true},
                      OversizeCase{"VersionEndlessAfterSmallHead", false, "lying-100", true, true},
                      OversizeCase{"VersionEndlessUnannounced", false, "unsized-endless", true, true},
                      OversizeCase{"VersionOneByteOverUnannounced", false, "unsized-{limit+1}", true, false},
                      OversizeCase{"ArchiveAnnouncedHuge", true, "huge", false, false},
                      OversizeCase{"ArchiveAnnouncedOneByteOver", true, "sized-{limit+1}", false, false},
                      OversizeCase{"ArchiveHugeOnlyOnGet", true, "hugeget-100", true, true},
                      OversizeCase{"ArchiveEndlessAfterSmallHead", true, "lying-100", true, true},
                      OversizeCase{"ArchiveEndlessUnannounced", true, "unsized-endless", true, true},
                      OversizeCase{"ArchiveOneByteOverUnannounced", true, "unsized-{limit+1}", true, false}),
    [](const ::testing::TestParamInfo<OversizeCase>& info) { return std::string(info.param.label); });

// A file of exactly its limit passes, announced or not; a server that sends more than it announced
// gives the announced bytes and no more.
struct WithinLimitCase {
    const char* label;
    bool archive;
    const char* mode;
    qint64 received; // bytes of the file that arrive; -1: the limit
};

class FileWithinLimit : public UpdateCheck, public ::testing::WithParamInterface<WithinLimitCase> {};

TEST_P(FileWithinLimit, ArrivesWhole) {
    const WithinLimitCase& c = GetParam();
    const QString name = FileName(c.archive);
    const qint64 limit = TestLimit(c.archive);
    const QString mode = LimitMode(c.mode, limit);
    unserve(name);
    startServer();
    auto* dialog = openDialog(mode);
    dialog->setSizeLimits(about::Tinfodialog::VersionFileLimit, TestArchiveLimit);
    services_.prompt.answer(c.archive);
    services_.fileDialogs.answer(savedPath(QStringLiteral("update.zip")));
    runCheck(dialog);

    const QList<ScriptedPrompt::Shown>& shown = services_.prompt.shown();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown[0].text, question(Expected.number("2.15")));
    if (c.archive) {
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown[1].text, Expected.finalInstructions.arg(InstalledVersion(), Expected.number("2.15")));
        EXPECT_TRUE(
            HoldsGeneratedBody(savedPath(QStringLiteral("update.zip")), c.received < 0 ? limit : c.received));
    } else {
        EXPECT_EQ(shown.size(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FileWithinLimit,
    ::testing::Values(WithinLimitCase{"VersionAnnounced", false, "sized-{limit}", -1},
                      WithinLimitCase{"VersionUnannounced", false, "unsized-{limit}", -1},
                      WithinLimitCase{"VersionLongerThanAnnounced", false, "overrun-100", 100},
                      WithinLimitCase{"ArchiveAnnounced", true, "sized-{limit}", -1},
                      WithinLimitCase{"ArchiveUnannounced", true, "unsized-{limit}", -1},
                      WithinLimitCase{"ArchiveLongerThanAnnounced", true, "overrun-100", 100}),
    [](const ::testing::TestParamInfo<WithinLimitCase>& info) { return std::string(info.param.label); });

// The archive goes to disk while it arrives: the download's file grows during the transfer, the
// process's memory does not grow with the archive, and the saved file is the archive byte for byte.
TEST_F(UpdateCheck, ArchiveIsStreamedToDiskNotHeldInMemory) {
    constexpr qint64 Size = 48 * MiB;
    unserve(QStringLiteral("trelvani.zip"));
    startServer();
    // Paced: at full speed a busy machine may hand the whole archive over before the window looks.
    const QString mode = QStringLiteral("paced-%1").arg(Size);
    auto* dialog = openDialog(mode);
    services_.prompt.answer(true);
    services_.fileDialogs.answer(savedPath(QStringLiteral("update.zip")));
    QList<qint64> downloadSizes;
    QObject::connect(dialog->StatusBar, &QStatusBar::messageChanged, dialog,
                     [&] { downloadSizes.append(OpenFileSizesIn(scratch_.path())); });
    const PeakGrowth growth;
    runCheck(dialog);
    ExpectPeakGrowthBelow("peak_growth_kib", growth, PeakGrowthBound);

    ASSERT_EQ(services_.prompt.shown().size(), 2);
    EXPECT_EQ(services_.prompt.shown()[1].text,
              Expected.finalInstructions.arg(InstalledVersion(), Expected.number("2.15")));
    EXPECT_TRUE(HoldsGeneratedBody(savedPath(QStringLiteral("update.zip")), Size));
    EXPECT_TRUE(std::any_of(downloadSizes.begin(), downloadSizes.end(),
                            [&](qint64 size) { return size > 0 && size < Size; }))
        << downloadSizes.size() << " sizes seen";
}

// The same through the real limit: more than 512 MiB pass before the cut, memory stays flat.
TEST_F(UpdateCheck, EndlessArchiveIsCutAtTheRealLimit) {
    unserve(QStringLiteral("trelvani.zip"));
    startServer();
    auto* dialog = openDialog(QStringLiteral("unsized-endless"));
    services_.prompt.answer(true);
    const PeakGrowth growth;
    runCheck(dialog);
    ExpectPeakGrowthBelow("peak_growth_kib", growth, PeakGrowthBound);
    const QList<ScriptedPrompt::Shown>& shown = services_.prompt.shown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1].text, Expected.downloadFailure + QLatin1Char('\n') +
                                 Expected.tooLarge.arg(server_->url(QStringLiteral("unsized-endless")) +
                                                           QStringLiteral("trelvani.zip"),
                                                       QStringLiteral("512 MiB")));
    const QList<QJsonObject> sent = transfers(1);
    ASSERT_EQ(sent.size(), 1);
    const double bytes = sent[0].value(QStringLiteral("sent")).toDouble();
    ::testing::Test::RecordProperty("server_sent_kib", QByteArray::number(qint64(bytes) / KiB).constData());
    EXPECT_GT(bytes, double(about::Tinfodialog::ArchiveLimit));
    EXPECT_LT(bytes, double(about::Tinfodialog::ArchiveLimit + InFlightSlack));
}

// A body without end is cut at the limit; memory stays flat however much the server pushes.
// The archive's limit is 64 MiB here, so that more than that passes before the cut.
TEST_F(UpdateCheck, EndlessBodiesAreCutWithMemoryFlat) {
    constexpr qint64 ArchiveLimit = 64 * MiB;
    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "archive" : "version file");
        services_ = ScriptedServices();
        services_.prompt.answer(true);
        serve(QStringLiteral("trelvani.ver"), "2,15\n");
        unserve(FileName(archive));
        startServer();
        auto* dialog = openDialog(QStringLiteral("unsized-endless"));
        dialog->setSizeLimits(about::Tinfodialog::VersionFileLimit, ArchiveLimit);
        const PeakGrowth growth;
        runCheck(dialog);
        ExpectPeakGrowthBelow(archive ? "archive_peak_growth_kib" : "version_peak_growth_kib", growth,
                              PeakGrowthBound);

        const QString tooLarge =
            Expected.tooLarge.arg(server_->url(QStringLiteral("unsized-endless")) + FileName(archive),
                                  archive ? QStringLiteral("64 MiB") : QStringLiteral("64 KiB"));
        const QList<ScriptedPrompt::Shown>& shown = services_.prompt.shown();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.last().text,
                  archive ? Expected.downloadFailure + QLatin1Char('\n') + tooLarge : tooLarge);
        const QList<QJsonObject> sent = transfers(1);
        ASSERT_EQ(sent.size(), 1);
        const double bytes = sent[0].value(QStringLiteral("sent")).toDouble();
        ::testing::Test::RecordProperty(archive ? "archive_server_sent_kib" : "version_server_sent_kib",
                                        QByteArray::number(qint64(bytes) / KiB).constData());
        EXPECT_LT(bytes,
                  double((archive ? ArchiveLimit : about::Tinfodialog::VersionFileLimit) + InFlightSlack));
        if (archive) {
            EXPECT_GT(bytes, double(ArchiveLimit)); // far more than the peak grew
        }
        EXPECT_TRUE(savedFiles().isEmpty());
    }
}

// A download that the file system refuses to write ends the check saying so, and leaves nothing
// behind. The file size limit makes writes beyond 1 MiB fail with EFBIG.
TEST_F(UpdateCheck, UnwritableDownloadLeavesNothing) {
    startServer();
    auto* dialog = openDialog(QStringLiteral("files"));
    services_.prompt.answer(true);
    services_.fileDialogs.answer(savedPath(QStringLiteral("update.zip")));
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 1 * MiB;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    runCheck(dialog);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    std::signal(SIGXFSZ, oldHandler);

    const QList<ScriptedPrompt::Shown>& shown = services_.prompt.shown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(SaveFailureOfAFileIn(scratch_.path(), EFBIG).match(shown[1].text).hasMatch())
        << shown[1].text.toStdString();
    EXPECT_TRUE(services_.fileDialogs.asked().isEmpty());
    EXPECT_TRUE(savedFiles().isEmpty());
}

// Where the save dialog proposes the archive: beside the program only when the user may keep files
// there, else in the user's download folder (XDG_DOWNLOAD_DIR).
enum class ProgramFolder {
    Own,       // a folder of the user's own
    OfSystem,  // an installed program: /usr/bin
    RootOwned, // a folder root made, the check run by an ordinary user
};

struct SaveProposalCase {
    const char* label;
    ProgramFolder folder;
    bool inDownloads;
};

// Set for the run of RootOwned as an ordinary user: the program file in the folder root made.
constexpr const char* RootOwnedProgramVariable = "TRELVANI_TEST_ROOT_OWNED_PROGRAM";

class SaveProposal : public UpdateCheck, public ::testing::WithParamInterface<SaveProposalCase> {};

TEST_P(SaveProposal, BesideTheProgramOrInTheDownloadFolder) {
    const SaveProposalCase& c = GetParam();
    QTemporaryDir own;
    ASSERT_TRUE(own.isValid());
    QString program = own.filePath(QStringLiteral("trelvani"));
    if (c.folder == ProgramFolder::OfSystem)
        program = QStringLiteral("/usr/bin/trelvani");
    if (c.folder == ProgramFolder::RootOwned) {
        program = qEnvironmentVariable(RootOwnedProgramVariable);
        if (program.isEmpty()) {
            if (geteuid() != 0)
                GTEST_SKIP() << "needs root to make a folder of root's";
            // Root makes the folder; this case then runs again as an ordinary user.
            QTemporaryDir rootOwned(QStringLiteral("/tmp/trelvani-program-XXXXXX"));
            ASSERT_TRUE(rootOwned.isValid());
            ASSERT_TRUE(QFile::setPermissions(
                rootOwned.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(RootOwnedProgramVariable),
                               rootOwned.filePath(QStringLiteral("trelvani")));
            environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
            child.start(
                QStringLiteral(TRELVANI_TEST_RUN_UNPRIVILEGED),
                {QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromUtf8(self->test_suite_name()), QString::fromUtf8(self->name()))});
            const bool ended = child.waitForFinished(120000);
            if (!ended)
                child.kill();
            const std::string output = child.readAll().toStdString();
            ASSERT_TRUE(ended) << output;
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
            EXPECT_EQ(child.exitCode(), 0) << output;
            EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
            return;
        }
    }

    // The user's folders name a download folder of the test's own.
    const QString downloads = own.filePath(QStringLiteral("Heruntergeladen"));
    ASSERT_TRUE(QDir().mkpath(downloads));
    const QString config = own.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(config));
    serveFile(QDir(config).filePath(QStringLiteral("user-dirs.dirs")),
              "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"" + QFile::encodeName(downloads) +
                  "\"\n");
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));

    startServer();
    auto* dialog = openDialog(QStringLiteral("files"));
    dialog->ProgramFileName = program;
    services_.prompt.answer(true);
    runCheck(dialog); // the save dialog is cancelled
    if (configHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", configHome);

    ASSERT_EQ(services_.fileDialogs.asked().size(), 1);
    const gui::FileDialogOptions& options = services_.fileDialogs.asked().first().options;
    const QString folder = c.inDownloads ? downloads : QFileInfo(program).absolutePath();
    EXPECT_EQ(options.startFolder.toStdString(), folder.toStdString());
    EXPECT_EQ(options.fileName.toStdString(), (folder + QStringLiteral("/trelvani.zip")).toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SaveProposal,
    ::testing::Values(SaveProposalCase{"OwnFolder", ProgramFolder::Own, false},
                      SaveProposalCase{"InstalledInUsrBin", ProgramFolder::OfSystem, true},
                      SaveProposalCase{"RootOwnedFolderOrdinaryUser", ProgramFolder::RootOwned, true}),
    [](const ::testing::TestParamInfo<SaveProposalCase>& info) { return std::string(info.param.label); });

} // namespace
} // namespace trelvani::test
