// Every window of the program as the user sees it: its title alone, every caption whole, in the
// language of the run (CTest starts this program under a German and an English locale). With
// TRELVANI_SCREENSHOTS naming a folder, it also saves a picture of each window there.
#include "about/Info.h"
#include "app/BackupTreeModel.h"
#include "app/CrashDialog.h"
#include "app/RecoverWindow.h"
#include "app/RunProgressPanel.h"
#include "app/ScheduleDialog.h"
#include "app/SettingsDialog.h"
#include "app/TrelvaniApplication.h"
#include "app/TrelvaniMain.h"
#include "common/ScheduleRecords.h"
#include "engine/BackupPlace.h"
#include "engine/Run.h"
#include "gui/FolderField.h"
#include "gui/QtTexts.h"
#include "gui/WrapButton.h"
#include "netdrive/SambaConnectDeutsch.h"
#include "tests/about/ExpectedTexts.h"
#include "tests/support/Files.h"
#include "tests/support/ScriptedServices.h"
#include "tests/support/TempTree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimeEdit>
#include <QTreeView>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Readable failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace trelvani::test {
namespace {

// Settled once, before main runs. The caption of the about window and the language in the picture
// names come from it; the other expected titles are German in either language.
const ExpectedTexts Expected = ExpectedTexts::ForThisRun();

// A description, not a window: make builds the widget when it is called, so a loop over the list
// has one window open at a time. The functions hold the fixture's address and must not be kept
// beyond the test.
struct Window {
    const char* name;
    QString title; // as designed, in the run's language
    std::function<std::unique_ptr<QWidget>()> make;
};

class WindowCaptions : public ::testing::Test {
protected:
    // Each window as the program makes it, with its designed title.
    QList<Window> windows() {
        // The about window's title ends with the name of the running executable, which here is
        // this test program and not trelvani. The name is therefore read at run time.
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        // The main window has to stay first, since the pictures of a run take it with first(). The
        // names are used in comparisons with "schedule" and "crash" and in the picture files, so a
        // renamed entry must be renamed there too.
        return {
            {"main", QStringLiteral("Trelvani"),
             [this] {
                 return std::make_unique<app::TTrelvaniMainform>(
                     services_.services(),
                     app::AppPaths{path("trelvani.ini"), path("state/trelvani.ini"), path("Dokumente/"), {}});
             }},
            {"netdrive", QStringLiteral("Netzerwerklaufwerk Einstellungen"),
             [this] {
                 return std::make_unique<netdrive::TSambaForm>(
                     services_.services(),
                     netdrive::SambaFormPaths{path("state/trelvani.ini"), path("Laufwerke")});
             }},
            {"about", Expected.caption + program,
             [this] { return std::make_unique<about::Tinfodialog>(services_.services()); }},
            {"settings", QStringLiteral("Einstellungen"),
             [] { return std::make_unique<app::SettingsDialog>(true, 30); }},
            {"schedule", QStringLiteral("Zeitplan"),
             [this] {
                 // The configuration and the records folder are the ones
                 // ScreenshotsOfARunWhenAsked records a run under; the dialog shows that run only
                 // while the paths agree.
                 return std::make_unique<app::ScheduleDialog>(
                     app::ScheduleTarget{QStringLiteral("Fotos"), path("Fotos.ini"), path("trelvani-cli"),
                                         path("state/schedules")},
                     services_.prompt, [] { return true; });
             }},
            {"crash", QStringLiteral("Trelvani"),
             [this] {
                 return std::make_unique<app::CrashDialog>(QStringLiteral("exception text : kaputt"),
                                                           QStringLiteral("support@example.org"),
                                                           services_.opener);
             }},
        };
    }

    // Only builds the name below the test's tree and creates nothing.
    QString path(const char* name) const { return QString::fromStdString(tree_.path(name).string()); }

    // The tree and the services belong to the fixture and so outlive the windows, which the tests
    // hold as locals.
    TempTree tree_;
    ScriptedServices services_;
};

// Captions and sizes are only meaningful once the window is laid out on screen, hence the wait. It
// uses EXPECT because ASSERT can't leave a function that returns a value; the caller owns the
// window.
std::unique_ptr<QWidget> Shown(const Window& w) {
    auto window = w.make();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
}

// Where the window's controls are placed: below the menu in the main window.
QWidget* ClientArea(QWidget* window) {
    // A window that isn't a QMainWindow is its own client area.
    if (auto* main = qobject_cast<QMainWindow*>(window))
        return main->centralWidget();
    return window;
}

// A caption as drawn: "&" marks the access key and is not shown, "&&" shows one "&".
QString Drawn(QString text) {
    // A character from the private use area stands in for "&&" while the single "&" are removed.
    // "&Ja && Nein" loses the first "&", gets the pair back as one, and ends as "Ja & Nein".
    // Removing first would lose both characters of the pair.
    text.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    text.remove(QLatin1Char('&'));
    return text.replace(QChar(0xE000), QLatin1Char('&'));
}

// The control belongs to the window and is valid only while that window lives. The text is kept as
// set, with its "&", because each kind of control treats it differently.
struct Caption {
    QWidget* control;
    QString text;
};

QList<Caption> Captions(QWidget* window) {
    QList<Caption> out;
    // Goes through the children at all depths. Hidden controls are left out, so the window has to
    // be shown before this is called.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        QString text;
        // Only these kinds count as captions; line edits, lists and menus are not collected. The
        // three button kinds are tested one by one and then read through their common base class.
        if (const auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (const auto* box = qobject_cast<QGroupBox*>(w))
            text = box->title();
        else if (qobject_cast<QPushButton*>(w) || qobject_cast<QCheckBox*>(w) ||
                 qobject_cast<QRadioButton*>(w))
            text = static_cast<QAbstractButton*>(w)->text();
        // Controls without text, such as an empty status label, have nothing that could be cut
        // off.
        if (!text.isEmpty())
            out.append({w, text});
    }
    return out;
}

// Room the caption needs beyond the room it has, measured with the control's own font; empty when
// it fits.
std::string Shortfall(const Caption& c) {
    // Returns a readable measurement instead of a bool, so a failed comparison with "" prints how
    // much room is missing.
    const QFontMetrics metrics(c.control->font());
    // Tested before the plain push button below, because this button wraps its caption: the lines
    // must fit in height as well as in width.
    if (const auto* button = qobject_cast<gui::WrapButton*>(c.control)) {
        // The room is what the button itself reserves for its caption. TextShowMnemonic keeps the
        // "&" of the access key from being measured as a character.
        const QRect room = button->captionRect();
        const QRect text =
            metrics.boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, c.text);
        if (text.width() <= room.width() && text.height() <= room.height())
            return {};
        return QStringLiteral("needs %1×%2 in %3×%4")
            .arg(text.width())
            .arg(text.height())
            .arg(room.width())
            .arg(room.height())
            .toStdString();
    }
    // The default for check boxes, radio buttons, group boxes and rich text: the control's own
    // size hint against its real width. Push buttons and plain labels replace these values below.
    int needed = c.control->sizeHint().width();
    int has = c.control->width();
    if (const auto* button = qobject_cast<QPushButton*>(c.control)) {
        // The style's frame and margins around icon and caption, without the minimum width some
        // styles give every captioned button.
        QStyleOptionButton bare;
        // Takes over the button's state, font and direction but neither text nor icon, so the
        // style is asked about the frame alone.
        bare.initFrom(button);
        // Some styles draw an extra frame around such buttons, which needs room too.
        if (button->autoDefault())
            bare.features |= QStyleOptionButton::AutoDefaultButton;
        // With contents of 0×0, the width that comes back is the decoration by itself.
        const int decoration =
            button->style()->sizeFromContents(QStyle::CT_PushButton, &bare, QSize(0, 0), button).width();
        // An icon adds its width and 4 pixels. With a decoration of 20, a caption of 60 and an
        // icon of 16, the button needs 20 + 60 + 20 = 100; if it is 96 wide, the result is "needs
        // 100 pixels, has 96".
        needed = decoration + metrics.horizontalAdvance(Drawn(c.text)) +
                 (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
    }
    // Rich text is left to the size hint, since measuring the source would count its tags as
    // characters. A label in automatic format is judged by its text, as Qt does when it draws it.
    if (const auto* label = qobject_cast<QLabel*>(c.control);
        label && label->textFormat() != Qt::RichText && !Qt::mightBeRichText(c.text)) {
        // A label treats "&" as an access key only if it has a buddy; without one the character is
        // drawn and has to be measured.
        needed = metrics.horizontalAdvance(label->buddy() ? Drawn(c.text) : c.text);
        // The frame and margins are no room for text.
        has = label->contentsRect().width();
        // A text that wraps needs the height of its lines in the label's width.
        if (label->wordWrap()) {
            const QRect room = label->contentsRect();
            const QRect text = metrics.boundingRect(room, Qt::TextWordWrap, c.text);
            // The width matters even with wrapping: a single word longer than a line isn't broken
            // and sticks out at the side.
            if (text.width() <= room.width() && text.height() <= room.height())
                return {};
            return QStringLiteral("needs %1×%2 in %3×%4")
                .arg(text.width())
                .arg(text.height())
                .arg(room.width())
                .arg(room.height())
                .toStdString();
        }
    }
    // Equal is enough; a caption may fill its room to the last pixel.
    if (needed <= has)
        return {};
    return QStringLiteral("needs %1 pixels, has %2").arg(needed).arg(has).toStdString();
}

// Qt appends a display name, once one is set, to every title it hands the window system; unset,
// the display name is only the application's name.
TEST_F(WindowCaptions, TitlesStandAlone) {
    const QString name = QCoreApplication::applicationName();
    EXPECT_EQ(name, "trelvani");
    // With no display name set, Qt hands out the application's name, so the probe has to come
    // back. A name set by the program would be returned instead and would be appended to the
    // titles.
    QCoreApplication::setApplicationName(QStringLiteral("probe"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "probe") << "a display name is set";
    // Put back before the windows are made, so they run under the real name. The check above is an
    // EXPECT, which means this line is reached even when it fails.
    QCoreApplication::setApplicationName(name);

    for (const Window& w : windows()) {
        SCOPED_TRACE(w.name);
        const auto window = Shown(w);
        EXPECT_EQ(window->windowTitle(), w.title);
        // The native window exists only after show(), and the next line dereferences it.
        ASSERT_NE(window->windowHandle(), nullptr);
        // The title as handed on to the window system's side of Qt, which is where a display name
        // would show up; windowTitle() above returns just what was set.
        EXPECT_EQ(window->windowHandle()->title(), w.title);
        // On X11 (the screenshot script) the title the window system holds is read back.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            QProcess xprop;
            // Non-ASCII comes out as octal escapes unless the tool runs in a UTF-8 locale.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
            xprop.setProcessEnvironment(env);
            // -notype leaves the property's type out of the output, so the whole answer has the
            // form _NET_WM_NAME = "Zeitplan" plus a line end, which trimmed() takes off.
            xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                                  QStringLiteral("-notype"), QStringLiteral("_NET_WM_NAME")});
            // Also false when the tool can't be started at all.
            ASSERT_TRUE(xprop.waitForFinished()) << "xprop is missing";
            EXPECT_EQ(QString::fromUtf8(xprop.readAllStandardOutput()).trimmed(),
                      QStringLiteral("_NET_WM_NAME = \"%1\"").arg(w.title));
        }
    }
}

TEST_F(WindowCaptions, EveryCaptionIsWholeAndInsideItsWindow) {
    for (const Window& w : windows()) {
        SCOPED_TRACE(w.name);
        const auto window = Shown(w);
        const QWidget* client = ClientArea(window.get());
        const QList<Caption> captions = Captions(window.get());
        // Keeps the loop from passing on an empty list, for instance if the controls were not
        // visible yet.
        EXPECT_GE(captions.size(), 4);
        for (const Caption& c : captions) {
            SCOPED_TRACE(c.control->objectName().toStdString() + ": " + c.text.toStdString());
            EXPECT_EQ(Shortfall(c), "");
            // The control may sit several levels deep, so its corner is converted to the client
            // area's coordinates. mapTo demands that client is one of its parents.
            const QRect inClient(c.control->mapTo(client, QPoint(0, 0)), c.control->size());
            EXPECT_TRUE(client->rect().contains(inClient)) << "cut off by the window's edge";
            // A control can lie inside the window and still be cut off by the group box around it,
            // so its direct parent is checked as well.
            EXPECT_TRUE(c.control->parentWidget()->rect().contains(c.control->geometry()))
                << "cut off by its frame";
            // A control that grew must not hide its neighbour.
            for (const QWidget* other :
                 c.control->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // Only siblings are compared, as their geometries share the parent's coordinates.
                // Child windows are left out because theirs are in screen coordinates.
                if (other != c.control && other->isVisible() && !other->isWindow()) {
                    EXPECT_FALSE(other->geometry().intersects(c.control->geometry()))
                        << "overlaps " << other->objectName().toStdString();
                }
            }
        }
    }
}

TEST_F(WindowCaptions, ScreenshotsWhenAsked) {
    // Unset and empty both mean that no pictures are wanted.
    const char* folder = std::getenv("TRELVANI_SCREENSHOTS");
    if (!folder || !*folder)
        GTEST_SKIP() << "TRELVANI_SCREENSHOTS names no folder";
    const QString language = Expected.german ? QStringLiteral("de") : QStringLiteral("en");
    // Also succeeds when the folder is already there.
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(folder)));
    for (const Window& w : windows()) {
        // A schedule's picture shows one that is set: taken with the run's pictures.
        if (qstrcmp(w.name, "crash") == 0 || qstrcmp(w.name, "schedule") == 0)
            continue;
        SCOPED_TRACE(w.name);
        const auto window = Shown(w);
        const QString file =
            QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("%1-%2.png").arg(w.name, language));
        // Draws the widget with its children but without the window system's frame, so the title
        // is not in the picture. The name is made of window and language, such as main-de.png.
        EXPECT_TRUE(window->grab().save(file)) << file.toStdString();
    }
}

// The program as a user sees it during and after a copy: the progress below the controls, a folder
// dialog in German, and the result of a run in which files failed.
TEST_F(WindowCaptions, ScreenshotsOfARunWhenAsked) {
    const char* folder = std::getenv("TRELVANI_SCREENSHOTS");
    if (!folder || !*folder)
        GTEST_SKIP() << "TRELVANI_SCREENSHOTS names no folder";
    if (!Expected.german)
        GTEST_SKIP() << "the windows are German in every language; one set of pictures";
    // This test doesn't make the folder; it has to exist, as it does after ScreenshotsWhenAsked.
    const QDir out(QString::fromLocal8Bit(folder));

    const auto main = Shown(windows().first());
    // Holds because the first entry of windows() makes a TTrelvaniMainform.
    auto* form = static_cast<app::TTrelvaniMainform*>(main.get());
    form->Quelle->setText(QStringLiteral("/home/jörg/Videos"));
    form->Ziel->setText(QStringLiteral("/media/jörg/STICK"));
    form->setWindowTitle(QStringLiteral("1 Dateien gefunden."));
    // 9 << 20 is 9 MiB of 48 MiB in total. Half a second later the panel gets 12 MiB, so the
    // picture shows a copy that is a quarter done and has moved between two reports.
    engine::PassProgress progress{true, 9 << 20, 48 << 20, "/home/jörg/Videos/Urlaub 2026/Strand.mkv"};
    form->FortschrittPanel->take(progress);
    QTest::qWait(500);
    progress.bytesDone = 12 << 20;
    form->FortschrittPanel->take(progress);
    QTest::qWait(50);
    EXPECT_TRUE(form->grab().save(out.filePath(QStringLiteral("main-copying-de.png"))));

    // "Zeitplan" once the system has answered: every Monday at 18:30, the last run gone well.
    common::RunEnd end{"2027-01-04 18:30:41", 0, 128, 0, "/media/jörg/STICK/Tolvrin.txt", "", false};
    // Has to be recorded before the dialog is made in the loop below, under the same folder and
    // configuration that windows() gives to it.
    common::RecordRunEnd(Utf8(tree_.path("state/schedules")), Utf8(tree_.path("Fotos.ini")), end);
    for (const Window& w : windows()) {
        if (qstrcmp(w.name, "schedule") != 0)
            continue;
        const auto shown = Shown(w);
        auto* schedule = static_cast<app::ScheduleDialog*>(shown.get());
        // The dialog asks the real system when it opens. Waiting until it is settled keeps a late
        // answer from replacing the schedule put in next.
        ASSERT_TRUE(QTest::qWaitFor([&] { return schedule->settled(); }, 30000));
        // Weekday 0 is Monday, and the next run on 2027-01-11 lies a week after the recorded one,
        // so the details in the picture agree.
        schedule->showRegistered(platform::RegisteredSchedule{{platform::ScheduleKind::Weekly, 18, 30, 0},
                                                              Utf8(tree_.path("Fotos.ini")),
                                                              "/usr/bin/trelvani-cli",
                                                              "2027-01-11 18:30"},
                                 {});
        QTest::qWait(50);
        EXPECT_TRUE(schedule->grab().save(out.filePath(QStringLiteral("schedule-de.png"))));
    }

    QFileDialog dialog(nullptr, QStringLiteral("Quellverzeichnis / Laufwerk wählen"), QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Qt's own dialog is made of widgets and can be grabbed; one drawn by the desktop could not.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Quelle wählen"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.grab().save(out.filePath(QStringLiteral("folder-dialog-de.png"))));

    QMessageBox box(
        QMessageBox::Warning, QStringLiteral("Trelvani"),
        QStringLiteral("Kopieren beendet, 2 von 3 Dateien kopiert/überschrieben. Wollen sie die Meldungen "
                       "einsehen?\n\nAchtung: 1 Datei oder Ordner konnte nicht gelesen oder kopiert werden "
                       "(siehe Bericht)."),
        QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Ja"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Nein"));
    // show() instead of exec(), which would block until somebody pressed a button.
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_TRUE(box.grab().save(out.filePath(QStringLiteral("result-failed-de.png"))));

    // "Dateien zurückholen" over a backup of two copies, the second of which replaced a letter: the lost
    // folder, the letter's kept version below it, ticked.
    tree_.file("Dokumente/Briefe/an Jörg.odt", "Lieber Jörg");
    tree_.file("Dokumente/Briefe/Rechnung März.pdf", std::string(48'000, 'r'));
    tree_.file("Dokumente/Fotos/Strand.jpg", std::string(2'400'000, 'j'));
    tree_.file("Dokumente/notiz.txt", "Notiz");
    engine::RunRequest copy;
    copy.source = Utf8(tree_.path("Dokumente"));
    copy.destination = Utf8(tree_.path("STICK"));
    copy.filter = "*.*";
    // Makes the second run keep the letter it replaces, which gives the tree in the window a kept
    // version to show.
    copy.keepVersions = true;
    for (int run = 0; run < 2; ++run) {
        auto engine = std::make_shared<engine::BackupRoutinen>();
        // Dates the two copies: run 0 takes place 24 * 2 = 48 hours ago and run 1 24 hours ago, so
        // they appear as copies of different days.
        engine->Clock = [run] {
            return std::chrono::system_clock::now() - std::chrono::hours(24 * (2 - run));
        };
        ASSERT_EQ(engine::Run(engine, copy, {}).failed, 0);
        // After the first run this changes the letter, so the second run has something to replace.
        // After the second run it writes the same text again and alters nothing the backup would
        // lack.
        tree_.file("Dokumente/Briefe/an Jörg.odt", "Lieber Jörg, neu");
    }
    // Removed only after both copies, so the folder exists in the backup but no longer in the
    // source.
    std::filesystem::remove_all(tree_.path("Dokumente/Fotos"));
    // The place is worked out from the same source and destination the runs used. The
    // BackupRoutinen made here only lends its Drives and lives until the end of this declaration.
    app::RecoverWindow recover(services_.services(), {},
                               engine::BackupPlaceOf(*std::make_shared<engine::BackupRoutinen>()->Drives,
                                                     copy.source, copy.destination),
                               false);
    // The window is a local variable; deleting it on close would free memory that was never
    // allocated on the heap.
    recover.setAttribute(Qt::WA_DeleteOnClose, false);
    recover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&recover));
    // The model fills in the background, and a search for rows before it is done could miss some.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recover.model().filling(); }, 20000));
    auto& model = recover.model();
    // Compares the shown text in the first column and returns an invalid index if nothing matches.
    // An empty parent stands for the top level.
    const auto rowOf = [&](const QString& name, const QModelIndex& parent) {
        for (int r = 0; r < model.rowCount(parent); ++r)
            if (model.index(r, 0, parent).data().toString() == name)
                return model.index(r, 0, parent);
        return QModelIndex();
    };
    const QModelIndex briefe = rowOf(QStringLiteral("Briefe"), {});
    const QModelIndex letter = rowOf(QStringLiteral("an Jörg.odt"), briefe);
    // Catches a missing folder too: with an invalid briefe the letter is looked for at the top
    // level, where it isn't.
    ASSERT_TRUE(letter.isValid());
    recover.Sicherung->expand(briefe);
    recover.Sicherung->expand(letter);
    // The first row below the letter is its kept version. Ticking goes through the model, as a
    // click on the box would.
    model.setData(model.index(0, 0, letter), Qt::Checked, Qt::CheckStateRole);
    model.setData(rowOf(QStringLiteral("Fotos"), {}), Qt::Checked, Qt::CheckStateRole);
    QTest::qWait(50);
    EXPECT_TRUE(recover.grab().save(out.filePath(QStringLiteral("recover-de.png"))));
}

} // namespace
} // namespace trelvani::test

// A main of its own, because the environment has to be ready before the application object exists.
// The folder is declared first and so is removed only after the application is gone.
int main(int argc, char** argv) {
    // The network drive dialog finds ~/Laufwerke and the key store through HOME: a folder of the run's own.
    trelvani::test::TempTree home;
    const QByteArray root = QString::fromStdString(trelvani::test::Utf8(home.root())).toLocal8Bit();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/.config");
    // Made after HOME is set and before a test runs, since widgets need it. Qt takes its own
    // arguments out of argv here; gtest then gets the rest.
    trelvani::app::TrelvaniApplication app(argc, argv);
    // As the program does: Qt's own texts in German.
    trelvani::gui::UseGermanQtTexts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
