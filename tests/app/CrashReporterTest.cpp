/*
 * Follows a crash from the throw to the user's choice: an exception leaving a live window's menu
 * command, the report file it ends up in, and the dialog that offers what to do next. The file
 * tests turn a CrashInfo into a report text and a fingerprint and pass both to AppendReport, whose
 * result says whether a report was added. The fixture gives every test a report path in its own
 * temporary tree, so none of them sees another's file.
 */
#include "app/CrashReporter.h"
#include "app/CrashDialog.h"
#include "app/TrelvaniApplication.h"
#include "app/TrelvaniMain.h"
#include "tests/support/ScriptedServices.h"
#include "tests/support/TempTree.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

using trelvani::app::CrashDialog;
using trelvani::app::CrashInfo;
using trelvani::app::CrashReporter;
using trelvani::app::TTrelvaniMainform;

namespace {

// A file that cannot be opened reads as empty, so a report that was never written shows up as a
// failed content check.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CrashReporterTest : public ::testing::Test {
protected:
    // Has to stay above reportFile, whose initializer already asks the tree for its root.
    trelvani::test::TempTree tree;
    QString reportFile = QString::fromStdString((tree.root() / "bugreport.txt").string());
};

// An exception out of a menu command is shown, reported once per kind, and the window goes on.
TEST_F(CrashReporterTest, UncaughtExceptionFromACommandIsReportedAndTheWindowGoesOn) {
    QStringList shown;
    // Takes the place of the dialog: it keeps the text and answers at once, so no box waits for a
    // click while the test runs.
    CrashReporter reporter(reportFile, [&](const QString& report) {
        shown << report;
        return CrashReporter::Choice::Continue;
    });
    static_cast<trelvani::app::TrelvaniApplication*>(qApp)->setCrashReporter(&reporter);

    trelvani::test::ScriptedServices scripted;
    TTrelvaniMainform window(scripted.services(), {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The slot throws while Qt is delivering the shortcut, so the exception has to be caught
    // around event delivery; nothing in the test itself catches it.
    QObject::connect(window.Filterprfen1, &QAction::triggered, &window,
                     [] { throw std::runtime_error("Datei Tolvrin.txt kann nicht erstellt werden"); });

    window.Filter->setFocus();
    QTest::keySequence(window.Filter, QKeySequence("Ctrl+F"));
    ASSERT_EQ(shown.size(), 1);
    const QByteArray first = ReadAll(reportFile);
    EXPECT_TRUE(first.contains("std::runtime_error"));
    EXPECT_TRUE(first.contains("Datei Tolvrin.txt kann nicht erstellt werden"));
    // Each report names its fingerprint once, so one occurrence means one report in the file.
    EXPECT_EQ(QString::fromUtf8(first).count(QStringLiteral("fingerprint")), 1);

    // The same error again is shown again but not written twice.
    QTest::keySequence(window.Filter, QKeySequence("Ctrl+F"));
    EXPECT_EQ(shown.size(), 2);
    EXPECT_EQ(ReadAll(reportFile), first);

    // The window still works: typing and the cancel shortcut.
    QTest::keyClicks(window.Filter, "x");
    // The field starts with "*.*" and the typed letter lands behind it.
    EXPECT_EQ(window.Filter->text(), "*.*x");
    QTest::keySequence(window.Filter, QKeySequence("Ctrl+C"));
    EXPECT_TRUE(window.cancelRequested());
    EXPECT_TRUE(window.isVisible());
    // The application outlives the reporter, which is local to this test, so it has to let go of
    // the pointer before the reporter is destroyed.
    static_cast<trelvani::app::TrelvaniApplication*>(qApp)->setCrashReporter(nullptr);
}

TEST_F(CrashReporterTest, ReportFileKeepsTheNewestReportsWithinItsLimit) {
    // Sixty messages of over 3000 characters come to more than 180,000 characters, enough that the
    // oldest reports have to make room for newer ones.
    const QString filler(3000, QLatin1Char('x'));
    for (int i = 0; i < 60; ++i) {
        // The number makes every message different. With equal messages the fingerprints would
        // match and the second append would be refused as already known.
        const CrashInfo info{QStringLiteral("std::logic_error"), QStringLiteral("Fehler %1 ").arg(i) + filler,
                             QStringLiteral("Shortcut")};
        ASSERT_TRUE(CrashReporter::AppendReport(reportFile, CrashReporter::BuildReport(info, QDateTime()),
                                                CrashReporter::Fingerprint(info)));
        // Checked after each append, so the file may not exceed the limit even for a moment
        // between two reports.
        ASSERT_LE(QFile(reportFile).size(), CrashReporter::MaxFileSize);
    }
    const QByteArray content = ReadAll(reportFile);
    EXPECT_TRUE(content.contains("Fehler 59 "));
    EXPECT_FALSE(content.contains("Fehler 0 "));
    // Whole reports are dropped, never cut in the middle.
    EXPECT_TRUE(content.startsWith("----"));
}

TEST_F(CrashReporterTest, ANewReportFileIsTheUsersAloneAndAnOlderOneKeepsItsMode) {
    const CrashInfo info{QStringLiteral("std::logic_error"), QStringLiteral("a"), QStringLiteral("Shortcut")};
    // Differs from the first in its text alone, which is enough for a new fingerprint; the same
    // info again would not be written, and the mode check below would prove nothing.
    const CrashInfo other{QStringLiteral("std::logic_error"), QStringLiteral("b"),
                          QStringLiteral("Shortcut")};
    ASSERT_TRUE(CrashReporter::AppendReport(reportFile, CrashReporter::BuildReport(info, QDateTime()),
                                            CrashReporter::Fingerprint(info)));
    // Read and write for the owner, nothing for group and others; the comparison covers all
    // permission bits.
    EXPECT_EQ(std::filesystem::status(reportFile.toStdString()).permissions(), std::filesystem::perms(0600));
    // Widens the mode by hand. The next append has to leave 0644 in place and not tighten it back
    // to 0600.
    std::filesystem::permissions(reportFile.toStdString(), std::filesystem::perms(0644));
    ASSERT_TRUE(CrashReporter::AppendReport(reportFile, CrashReporter::BuildReport(other, QDateTime()),
                                            CrashReporter::Fingerprint(other)));
    EXPECT_EQ(std::filesystem::status(reportFile.toStdString()).permissions(), std::filesystem::perms(0644));
}

TEST_F(CrashReporterTest, IdenticalMeansSameClassTextAndPlace) {
    const CrashInfo base{QStringLiteral("std::runtime_error"), QStringLiteral("a"),
                         QStringLiteral("Shortcut")};
    // Each row changes one of the three fields and keeps the other two, so a fingerprint that
    // ignored a field would make that row look like the base.
    const CrashInfo others[] = {
        {QStringLiteral("std::logic_error"), base.message, base.where},
        {base.exceptionClass, QStringLiteral("b"), base.where},
        {base.exceptionClass, base.message, QStringLiteral("MouseButtonRelease")},
    };
    EXPECT_TRUE(CrashReporter::AppendReport(reportFile, CrashReporter::BuildReport(base, QDateTime()),
                                            CrashReporter::Fingerprint(base)));
    // False here means the report is already in the file, not that writing failed.
    EXPECT_FALSE(CrashReporter::AppendReport(reportFile, CrashReporter::BuildReport(base, QDateTime()),
                                             CrashReporter::Fingerprint(base)));
    for (const auto& other : others)
        EXPECT_TRUE(CrashReporter::AppendReport(reportFile, CrashReporter::BuildReport(other, QDateTime()),
                                                CrashReporter::Fingerprint(other)));
}

TEST_F(CrashReporterTest, DialogOffersShowContinueRestartCloseAndMail) {
    struct Case {
        const char* button;
        CrashReporter::Choice choice;
    };
    for (const Case& c :
         {Case{"continue", CrashReporter::Choice::Continue}, Case{"restart", CrashReporter::Choice::Restart},
          Case{"close", CrashReporter::Choice::Close}}) {
        SCOPED_TRACE(c.button);
        // A new opener for each button, so the count of opened links starts at zero in every pass.
        trelvani::test::RecordingOpener opener;
        CrashDialog dialog(QStringLiteral("exception text : kaputt"), QStringLiteral("support@example.org"),
                           opener);
        // Unlike exec(), open() returns at once, which lets the test click through the dialog
        // itself.
        dialog.open();
        EXPECT_EQ(dialog.windowTitle(), "Trelvani");
        EXPECT_EQ(dialog.findChild<QLabel*>("message")->text(), "An error occurred in the application.");

        auto* details = dialog.findChild<QPlainTextEdit*>("details");
        EXPECT_FALSE(details->isVisible());
        QTest::mouseClick(dialog.findChild<QPushButton*>("showReport"), Qt::LeftButton);
        EXPECT_TRUE(details->isVisible());
        EXPECT_EQ(details->toPlainText(), "exception text : kaputt");

        // Emits the label's signal directly, which spares the test from finding the link's
        // position within the text.
        emit dialog.findChild<QLabel*>("sendReport")->linkActivated(QStringLiteral("mail"));
        ASSERT_EQ(opener.opened.size(), 1);
        EXPECT_EQ(opener.opened[0].scheme(), "mailto");
        EXPECT_EQ(opener.opened[0].path(), "support@example.org");
        EXPECT_TRUE(opener.opened[0].query(QUrl::FullyDecoded).contains("kaputt"));
        EXPECT_EQ(QUrlQuery(opener.opened[0]).queryItemValue("subject", QUrl::FullyDecoded),
                  "Trelvani bug report");

        QTest::mouseClick(dialog.findChild<QPushButton*>(c.button), Qt::LeftButton);
        // All three buttons accept the dialog, so result() cannot tell them apart; only choice()
        // does.
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.choice(), c.choice);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before any test runs: widgets need an application object, and the window test
    // casts qApp to this very class.
    trelvani::app::TrelvaniApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
