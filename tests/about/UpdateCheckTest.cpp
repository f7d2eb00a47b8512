// The update check end to end against a real HTTPS server on loopback that trusts only its own CA.
#include "about/Info.h"
#include "tests/about/ExpectedTexts.h"
#include "tests/about/HttpsTestServer.h"
#include "tests/support/ScriptedServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace trelvani::test {
namespace {

const ExpectedTexts Expected = ExpectedTexts::ForThisRun();
// Large enough that its paced transfer (64 KiB each 10 ms) outlasts Qt's 100 ms progress throttle
// several times, however fast the machine.
constexpr qsizetype ArchiveSize = 2 * 1024 * 1024;

// The installed version as the question writes it, from the build's project version.
QString InstalledVersion() {
    const QStringList parts = QStringLiteral(TRELVANI_TEST_PROJECT_VERSION).split(QLatin1Char('.'));
    const double value = QStringLiteral("%1.%2").arg(parts.value(0), parts.value(1)).toDouble();
    return Expected.number(QString::asprintf("%.2f", value).toLatin1().constData());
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
        ASSERT_TRUE(served_.isValid() && saved_.isValid());
        archive_.resize(ArchiveSize);
        QRandomGenerator generator(8);
        generator.fillRange(reinterpret_cast<quint32*>(archive_.data()), archive_.size() / 4);
        serve(QStringLiteral("trelvani.zip"), archive_);
        serve(QStringLiteral("trelvani.ver"), "2,15\nWhat is new: more speed\n");
    }

    void serve(const QString& name, const QByteArray& content) {
        QFile file(served_.filePath(name));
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

    void runCheck(about::Tinfodialog* dialog) {
        QTest::mouseClick(dialog->getnewversion, Qt::LeftButton);
        EXPECT_FALSE(dialog->checkRunning());
        EXPECT_TRUE(dialog->getnewversion->isEnabled());
    }

    void TearDown() override {
        for (const QPointer<about::Tinfodialog>& dialog : dialogs_)
            delete dialog.data();
    }

    // The requests as "METHOD path". Qt may send an idempotent request a second time when the server
    // closed the connection under it, so a repeat right after the same request counts once.
    QList<QJsonObject> requests() const {
        QList<QJsonObject> distinct;
        for (const QJsonObject& request : server_->requests())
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

TEST_F(UpdateCheck, UnwritableTargetGivesTheDownloadFailure) {
    startServer();
    auto* dialog = openDialog(QStringLiteral("files"));
    services_.prompt.answer(true);
    services_.fileDialogs.answer(QDir(saved_.path()).filePath(QStringLiteral("no such folder/update.zip")));
    runCheck(dialog);
    const QList<ScriptedPrompt::Shown>& shown = services_.prompt.shown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1].kind, QStringLiteral("information"));
    EXPECT_EQ(shown[1].text, Expected.downloadFailure);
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
        EXPECT_TRUE(services_.prompt.shown().first().text.contains(
            QString::fromLatin1(mode) == QLatin1String("nohead") ? QStringLiteral("Method Not Allowed")
                                                                 : QStringLiteral("Service Unavailable")))
            << services_.prompt.shown().first().text.toStdString();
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
            EXPECT_TRUE(shown[0].text.contains(QStringLiteral("refused"), Qt::CaseInsensitive))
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
    EXPECT_TRUE(services_.prompt.shown().first().text.contains(QStringLiteral("SSL"), Qt::CaseInsensitive))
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

// While the check runs (here: while the archive arrives), the dialog refuses to close and to start
// a second check, and it is still alive afterwards.
TEST_F(UpdateCheck, RunningCheckRefusesCloseAndRestart) {
    startServer();
    auto* dialog = openDialog(QStringLiteral("files"));
    QPointer<about::Tinfodialog> alive(dialog);
    services_.prompt.answer(true);
    int tries = 0;
    bool closed = false, enabled = false;
    QObject::connect(dialog->StatusBar, &QStatusBar::messageChanged, dialog, [&] {
        if (!dialog->checkRunning())
            return;
        ++tries;
        closed = closed || dialog->close();
        enabled = enabled || dialog->getnewversion->isEnabled();
        QTest::mouseClick(dialog->okbut, Qt::LeftButton);
        dialog->Getnewversionclick();
    });
    runCheck(dialog);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(alive.isNull());
    EXPECT_GT(tries, 0);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(requestLines().size(), 4);
    EXPECT_EQ(services_.fileDialogs.asked().size(), 1);
    // Afterwards OK closes and frees it as usual.
    QTest::mouseClick(dialog->okbut, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

} // namespace
} // namespace trelvani::test
