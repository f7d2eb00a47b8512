// The update check on Windows: over Qt's Schannel backend (no OpenSSL) against the loopback HTTPS servers
// that update-check.sh starts on the Linux side. The program keeps its default trust, the system's root
// store, as an installed program has it: one server's authority is among the trusted roots, the other's is
// not.
#include "about/Info.h"
#include "tests/about/ExpectedTexts.h"
#include "tests/support/ScriptedServices.h"

#include <QPushButton>
#include <QSslSocket>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace trelvani::test {
namespace {

QString Setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? QString::fromLocal8Bit(value) : QString();
}

// Asks the server at url for its version through the dialog's button, as a user does, and returns what
// the dialog said.
QList<ScriptedPrompt::Shown> CheckAgainst(const QString& url, bool answer) {
    ScriptedServices services;
    services.prompt.answer(answer);
    about::Tinfodialog dialog(services.services());
    dialog.Zipname = QStringLiteral("trelvani.zip");
    dialog.DownloadFolder = url;
    dialog.show();
    QTest::mouseClick(dialog.getnewversion, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.checkRunning(); }, 30000));
    return services.prompt.shown();
}

TEST(UpdateCheckWin32, TheTlsBackendIsSchannel) {
    EXPECT_EQ(QSslSocket::activeBackend(), QStringLiteral("schannel"));
    EXPECT_TRUE(QSslSocket::supportsSsl());
}

TEST(UpdateCheckWin32, ATrustedServerIsAskedForItsVersion) {
    ASSERT_FALSE(Setting("TRELVANI_TEST_URL").isEmpty()) << "run by update-check.sh";
    const auto shown = CheckAgainst(Setting("TRELVANI_TEST_URL"), false); // no update now
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().kind.toStdString(), "confirmation") << shown.first().text.toStdString();
    // The installed version as the program's version record gives it, then the server's.
    const ExpectedTexts expected = ExpectedTexts::ForThisRun();
    const QStringList parts = QStringLiteral(TRELVANI_TEST_PROJECT_VERSION).split(QLatin1Char('.'));
    const double installed = QStringLiteral("%1.%2").arg(parts.value(0), parts.value(1)).toDouble();
    EXPECT_EQ(
        shown.first().text.toStdString(),
        expected.question.arg(expected.number(QByteArray::number(installed, 'f', 2)), expected.number("2.15"))
            .toStdString());
}

TEST(UpdateCheckWin32, AServerOfAnAuthorityNobodyTrustsIsRefused) {
    ASSERT_FALSE(Setting("TRELVANI_TEST_UNTRUSTED_URL").isEmpty()) << "run by update-check.sh";
    const auto shown = CheckAgainst(Setting("TRELVANI_TEST_UNTRUSTED_URL"), true);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().kind.toStdString(), "error") << shown.first().text.toStdString();
    EXPECT_TRUE(shown.first().text.contains(ExpectedTexts::ForThisRun().certificate, Qt::CaseInsensitive))
        << shown.first().text.toStdString();
}

} // namespace
} // namespace trelvani::test
