// The about dialog in the language of the run (CTest starts this program under German, English and
// French locales) and the Info command of the main window.
#include "about/Info.h"
#include "about/InfoFormat.h"
#include "app/TrelvaniMain.h"
#include "tests/about/ExpectedTexts.h"
#include "tests/support/ScriptedServices.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace trelvani::test {
namespace {

// Built before main() runs, so the locale variables have to be set when the program is started;
// changing them in a test has no effect on it.
const ExpectedTexts Expected = ExpectedTexts::ForThisRun();

// Objects given to deleteLater() wait for an event loop to free them. This carries out the pending
// deletions at once, for all receivers, so that a test can check the pointer directly afterwards.
void FreeClosed() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each test gets a new dialog on its own scripted services. The QPointer turns null when the
// dialog frees itself, so TearDown deletes nothing twice, and it runs while services_ still
// exists.
class InfoDialog : public ::testing::Test {
protected:
    void SetUp() override {
        dialog_ = new about::Tinfodialog(services_.services());
        dialog_->show();
        // Geometry, visibility and focus are settled only once the window is on screen. A failed
        // assertion here skips the test's body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_));
    }
    void TearDown() override { delete dialog_.data(); }

    ScriptedServices services_;
    QPointer<about::Tinfodialog> dialog_;
};

TEST_F(InfoDialog, ControlsSitWhereTheFormPutsThem) {
    EXPECT_EQ(dialog_->size(), QSize(434, 143));
    EXPECT_EQ(dialog_->minimumSize(), dialog_->maximumSize()); // fixed border
    // The name is compared with objectName() and also labels the failures of its row.
    struct Place {
        QWidget* control;
        const char* name;
        QRect at; // empty size: a label, sized by its text
    };
    const Place places[] = {
        {dialog_->versionlabel, "versionlabel", {29, 7, 0, 0}},
        {dialog_->datumlabel, "datumlabel", {29, 28, 0, 0}},
        {dialog_->copyrightlabel, "copyrightlabel", {29, 47, 0, 0}},
        {dialog_->homepagelabel, "homepagelabel", {29, 68, 0, 0}},
        {dialog_->okbut, "okbut", {5, 93, 56, 27}},
        {dialog_->getnewversion, "getnewversion", {72, 93, 91, 27}},
        {dialog_->homepagebut, "homepagebut", {171, 93, 83, 27}},
        {dialog_->emailbut, "emailbut", {266, 93, 67, 27}},
        {dialog_->SpendenButton, "SpendenButton", {346, 93, 75, 27}},
        {dialog_->StatusBar, "StatusBar", {0, 124, 434, 19}},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.control->objectName(), QLatin1String(p.name));
        EXPECT_EQ(p.control->pos(), p.at.topLeft());
        // A row with width and height 0 is checked for name, position and visibility, but not for
        // size.
        if (!p.at.size().isEmpty()) {
            // A button grows only where its caption would not fit the designed width in this system's font.
            EXPECT_EQ(p.control->height(), p.at.height());
            EXPECT_GE(p.control->width(), p.at.width());
            // With a designed width of 91, a button 110 wide passes if its caption asks for 95,
            // and fails if it asks for 80.
            if (p.control->width() > p.at.width()) {
                EXPECT_GT(p.control->sizeHint().width(), p.at.width());
            }
        }
        EXPECT_TRUE(p.control->isVisible());
    }
    EXPECT_EQ(dialog_->font().pointSize(), 8);
}

TEST_F(InfoDialog, CaptionsAndHintsInTheUsersLanguage) {
    // The order must be that of Expected.buttonCaptions, since both lists are read with the same
    // index.
    const QList<QPushButton*> buttons{dialog_->okbut, dialog_->getnewversion, dialog_->homepagebut,
                                      dialog_->emailbut, dialog_->SpendenButton};
    for (int i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->text(), Expected.buttonCaptions[i]);
        // An icon whose image could not be loaded gives a null pixmap, so this checks the picture
        // and not just that an icon was set.
        EXPECT_FALSE(buttons[i]->icon().pixmap(16, 16).isNull()) << i;
    }
    // Hints are the same in every language: title above, text below, gone after 5 seconds.
    const struct {
        QWidget* control;
        const char* title;
        const char* text;
    } hints[] = {
        {dialog_->versionlabel, "Version", "Geben Sie diese Informationen bei Kontaktaufnahme an"},
        {dialog_->datumlabel, "Erstelldatum", "Speicherdatum dieser Version"},
        {dialog_->copyrightlabel, "Urheber", "Der Programmierer dieses Programmes"},
        {dialog_->homepagelabel, "Homepage", "Die Homepage mit interessanten Themen"},
        {dialog_->okbut, "Ok", "Schließt diesen Dialog"},
        {dialog_->getnewversion, "Download", "Holt eine neue Version dieses Programmes über das Internet"},
        {dialog_->homepagebut, "Homepage", "Ruft den Webbrowser mit der Homepage des Autors auf"},
        {dialog_->emailbut, "E-Mail", "Startet ihr Mailprogramm zum schreiben einer Mail an den Autor"},
        {dialog_->StatusBar, "Status", "Fortschritt des Downloads"},
    };
    for (const auto& h : hints) {
        SCOPED_TRACE(h.title);
        // The texts are decoded as UTF-8 because some hold characters outside ASCII, such as the
        // "ß" in "Schließt".
        EXPECT_EQ(
            h.control->toolTip(),
            QStringLiteral("<b>%1</b><br>%2").arg(QString::fromUtf8(h.title), QString::fromUtf8(h.text)));
        EXPECT_EQ(h.control->toolTipDuration(), 5000);
    }
    // The donation button has no hint, which is why it is not in the table.
    EXPECT_TRUE(dialog_->SpendenButton->toolTip().isEmpty());

    // A real tooltip request shows the hint.
    QHelpEvent request(QEvent::ToolTip, QPoint(5, 5), dialog_->okbut->mapToGlobal(QPoint(5, 5)));
    // Sending the event directly avoids the delay of a hovering mouse. The global position must
    // belong to the same point of the button, as the tip is placed by it.
    QCoreApplication::sendEvent(dialog_->okbut, &request);
    EXPECT_EQ(QToolTip::text(), dialog_->okbut->toolTip());
    // The tooltip is shared by the whole application and would otherwise stay up into the next
    // test.
    QToolTip::hideText();
}

TEST_F(InfoDialog, ShowsVersionDateAndHomePage) {
    // completeBaseName() drops just the last extension, so "a.b.exe" gives "a.b", and a name
    // without one stays whole.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    EXPECT_EQ(dialog_->windowTitle(), Expected.caption + program);
    const QStringList numbers = QStringLiteral(TRELVANI_TEST_PROJECT_VERSION).split(QLatin1Char('.'));
    const QString version = QStringLiteral("%1.%2.%3 Build: %4")
                                .arg(numbers.value(0), numbers.value(1), numbers.value(2), numbers.value(3));
    EXPECT_EQ(dialog_->Version, version);
    EXPECT_EQ(dialog_->versionlabel->text(),
              QStringLiteral("Version : %1 (%2 Bit)").arg(version).arg(QSysInfo::WordSize));
    EXPECT_EQ(dialog_->homepagelabel->text(), QStringLiteral("Homepage: https://www.halvoren.de/"));
    // The date shown is that of the running program, here the test's own file, so it has to be
    // read at run time.
    const QDateTime modified = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
    EXPECT_EQ(dialog_->datumlabel->text(),
              Expected.datePrefix + about::DateTimeText(modified, QLocale::system()));
    // The check above relies on DateTimeText() for its expected text. This one asks Qt for the
    // short date instead, so a mistake in that function cannot hide itself.
    EXPECT_TRUE(dialog_->datumlabel->text().contains(
        QLocale::system().toString(modified.date(), QLocale::ShortFormat)));
    // Labels are sized to their whole text.
    EXPECT_GE(dialog_->versionlabel->width(), dialog_->versionlabel->sizeHint().width());
}

TEST_F(InfoDialog, DefaultsBeforeTheCommandSetsItsOwn) {
    // The program file's name with ".zip" for its extension (on Windows in place of ".exe").
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // The archive name is in lower case even where the program's file name is not.
    EXPECT_EQ(dialog_->Zipname, program.toLower() + QStringLiteral(".zip"));
    EXPECT_EQ(dialog_->Homepage, QStringLiteral("https://www.halvoren.de/"));
    EXPECT_EQ(dialog_->Mailadresse, QStringLiteral("\"Halvoren\" <support@halvoren.de>"));
    EXPECT_EQ(dialog_->DownloadFolder, QStringLiteral("https://www.halvoren.de/download/"));
}

TEST_F(InfoDialog, ButtonsOpenPageMailAndDonation) {
    // The fields are changed after the dialog was built, so the clicks below show that the buttons
    // use the values of the moment.
    dialog_->Homepage = QStringLiteral("https://example.org/seite");
    dialog_->Mailadresse = QStringLiteral("jörg@example.org");
    QTest::mouseClick(dialog_->homepagebut, Qt::LeftButton);
    QTest::mouseClick(dialog_->emailbut, Qt::LeftButton);
    QTest::mouseClick(dialog_->SpendenButton, Qt::LeftButton);
    // The list is compared in click order. The donation address comes from no field set here.
    EXPECT_EQ(services_.opener.opened,
              (QList<QUrl>{QUrl(QStringLiteral("https://example.org/seite")),
                           QUrl(QStringLiteral("mailto:jörg@example.org")),
                           QUrl(QStringLiteral("https://www.halvoren.de/spenden.shtml"))}));
    // A successful opening must not be accompanied by a message.
    EXPECT_TRUE(services_.prompt.shown().isEmpty());
    // With no program for it, the message names the address.
    services_.opener.succeeds = false;
    QTest::mouseClick(dialog_->emailbut, Qt::LeftButton);
    // An assertion, because the next check reads the first element.
    ASSERT_EQ(services_.prompt.shown().size(), 1);
    EXPECT_EQ(services_.prompt.shown()[0].text,
              QStringLiteral(
                  "mailto:jörg@example.org kann nicht geöffnet werden: kein Programm dafür eingerichtet."));
}

TEST_F(InfoDialog, OkIsDefaultAndClosesAndFrees) {
    EXPECT_TRUE(dialog_->okbut->isDefault());
    EXPECT_EQ(QApplication::focusWidget(), dialog_->okbut);
    // Escape closes nothing: there is no cancel button.
    QTest::keyClick(dialog_, Qt::Key_Escape);
    // If Escape had closed the dialog, its pending deletion would be carried out here and the
    // pointer would be null below.
    FreeClosed();
    ASSERT_FALSE(dialog_.isNull());
    EXPECT_TRUE(dialog_->isVisible());
    // Return goes to the button itself; the second FreeClosed() then completes the deletion that
    // closing has requested.
    QTest::keyClick(dialog_->okbut, Qt::Key_Return);
    FreeClosed();
    EXPECT_TRUE(dialog_.isNull());
}

// Closing the window without the OK button has to end in the same deletion, or each dialog closed
// this way would stay in memory.
TEST_F(InfoDialog, CloseBoxFreesToo) {
    dialog_->close();
    FreeClosed();
    EXPECT_TRUE(dialog_.isNull());
}

// F2 in the main window: a new dialog each time, not modal, with the command's three fields.
TEST(InfoCommand, F2OpensIndependentDialogs) {
    // The services and the folder are declared before the main window and so outlive it.
    ScriptedServices services;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The settings and state files lie in the temporary folder, so the test neither reads nor
    // changes those of the user.
    app::TTrelvaniMainform main(services.services(),
                                {folder.filePath(QStringLiteral("trelvani.ini")),
                                 folder.filePath(QStringLiteral("state.ini")), folder.path()});
    main.show();
    // F2 is a shortcut, and Qt matches shortcuts against the active window, so being visible is
    // not enough.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    // Both key presses are addressed to the main window, whatever has the focus after the first
    // dialog opens.
    QTest::keyClick(&main, Qt::Key_F2);
    QTest::keyClick(&main, Qt::Key_F2);
    // The search finds the dialogs because they are children of the main window, which therefore
    // also frees any that is still open at the end.
    const QList<about::Tinfodialog*> dialogs = main.findChildren<about::Tinfodialog*>();
    ASSERT_EQ(dialogs.size(), 2);
    // Any language but German gets the English page, so the French run expects "trelvani-en" too.
    const QString homepage = Expected.german ? QStringLiteral("https://www.halvoren.de/trelvani-de.shtml")
                                             : QStringLiteral("https://www.halvoren.de/trelvani-en.shtml");
    for (about::Tinfodialog* dialog : dialogs) {
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());
        // These values differ from the dialog's own defaults: the archive has a fixed name instead
        // of the program file's, and the mail address comes without a display name.
        EXPECT_EQ(dialog->Zipname, QStringLiteral("trelvani.zip"));
        EXPECT_EQ(dialog->Homepage, homepage);
        EXPECT_EQ(dialog->Mailadresse, QStringLiteral("support@halvoren.de"));
        // The label has to follow the field, since it would otherwise still show the default page.
        EXPECT_EQ(dialog->homepagelabel->text(), QStringLiteral("Homepage: ") + homepage);
        EXPECT_EQ(dialog->getnewversion->text(), Expected.buttonCaptions[1]);
    }
    EXPECT_NE(dialogs[0], dialogs[1]);
    // Taken before the click, because the plain pointer to the closed dialog in the list is
    // invalid once it has been freed.
    QPointer<about::Tinfodialog> first(dialogs[0]), second(dialogs[1]);
    QTest::mouseClick(first->okbut, Qt::LeftButton);
    FreeClosed();
    EXPECT_TRUE(first.isNull());
    // Closing one dialog must leave the other alone; the assertion also guards the uses of second
    // below.
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());
    // The main window stays usable while a dialog is open.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QTest::mouseClick(second->homepagebut, Qt::LeftButton);
    // Exactly one page was opened, and it is the one the command set, not the default.
    EXPECT_EQ(services.opener.opened, QList<QUrl>{QUrl(homepage)});
}

} // namespace
} // namespace trelvani::test
