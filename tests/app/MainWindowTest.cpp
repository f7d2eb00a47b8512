/*
 * Drives a real, shown main window with key presses, mouse clicks, triggered actions and posted
 * events, then reads the outcome back from its widgets. The fixture builds a new window before
 * each test from scripted services and paths in a temporary folder. Tests queue dialog answers in
 * those services beforehand and read the recorded requests and opened pages afterwards. Widgets
 * and actions are reached through public members of the window or by object name, so renaming an
 * object breaks lookups here. Focus matters throughout: keys go to the widget that holds it, which
 * requires the window to be active first.
 */
#include "app/TrelvaniMain.h"
#include "gui/FolderField.h"
#include "gui/RadioGroup.h"
#include "gui/WrapButton.h"
#include "tests/support/ScriptedServices.h"
#include "tests/support/TempTree.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using trelvani::app::TTrelvaniMainform;
using trelvani::gui::FolderField;
using trelvani::gui::RadioGroup;

namespace {

// Gives each test its own window and its own set of scripted services, so recorded requests and a
// set cancel flag do not carry over from one test to the next.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<TTrelvaniMainform>(scripted.services(), paths());
        window->show();
        // Focus and shortcuts work only in the active window. A failed assertion here is fatal in
        // SetUp, so the test body is skipped instead of failing later with misleading focus
        // errors.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Searches recursively by object name and type. The result is null if the name is unknown or
    // the object is not a T, so callers either assert on it or rely on the name being right.
    template <typename T> T* child(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }

    // Null while no widget of the application has the focus, so a test sets the focus before it
    // sends keys through this.
    QWidget* focused() const { return QApplication::focusWidget(); }

    // Configuration files of the window's own, in a temporary folder.
    trelvani::app::AppPaths paths() const {
        // Both ini files share a name but lie in different folders of the temporary tree. The
        // folder with the umlaut lies outside it and brings a non-ASCII character into the paths.
        return {QString::fromStdString(tree.path("trelvani.ini").string()),
                QString::fromStdString(tree.path("state/trelvani.ini").string()),
                QStringLiteral("/home/jörg/Dokumente/"),
                {}};
    }

    trelvani::test::TempTree tree;
    trelvani::test::ScriptedServices scripted;
    // Declared last so that it is destroyed first: the window was built on the services and on
    // paths inside the tree, and both must still exist while it is torn down.
    std::unique_ptr<TTrelvaniMainform> window;
};

TEST_F(MainWindowTest, WindowHasItsCaptionClientSizeAndSitsInTheScreensCentre) {
    EXPECT_EQ(window->windowTitle(), "Trelvani");
    EXPECT_EQ(window->objectName(), "TrelvaniMainform");
    // The central widget is measured rather than the window, so the menu bar and the frame do not
    // count towards the 508 by 187 pixels.
    EXPECT_EQ(window->centralWidget()->size(), QSize(508, 187));
    // The available geometry leaves out areas such as a task bar, so the window has to be centred
    // in the usable part of the screen it is on.
    const QPoint screenCentre = window->screen()->availableGeometry().center();
    const QPoint windowCentre = window->frameGeometry().center();
    // The frame's own margins are only known once it is shown: allow for them.
    EXPECT_LE(std::abs(screenCentre.x() - windowCentre.x()), 3);
    EXPECT_LE(std::abs(screenCentre.y() - windowCentre.y()), 3);
    EXPECT_EQ(window->font().pointSize(), 8);
}

TEST_F(MainWindowTest, ControlsHaveTheirKindsTextsAndPlaces) {
    // Positions are relative to the control's parent. The kind is the full class name from the
    // meta object, namespace included, so a replacement by a subclass with its own meta object is
    // noticed too.
    struct Expected {
        const char* name;
        const char* kind;
        QRect geometry;
        QString text;
    };
    const Expected controls[] = {
        {"Quelle", "trelvani::gui::FolderField", {12, 27, 229, 20}, ""},
        {"Ziel", "trelvani::gui::FolderField", {12, 79, 229, 20}, ""},
        {"Optionen", "trelvani::gui::RadioGroup", {258, 92, 239, 85}, "Bei vorhandenen Dateien"},
        {"Verifity", "QCheckBox", {12, 116, 189, 17}, "&Verifiziere kopierte Dateien"},
        {"Filter", "QLineEdit", {256, 27, 241, 21}, "*.*"},
        {"Abbrechen", "trelvani::gui::WrapButton", {12, 146, 125, 35}, "Test / Kopieren abbrechen"},
        {"Ausschluss", "QCheckBox", {256, 59, 97, 17}, "Ausschluss&filter"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* w = child<QWidget>(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), c.kind);
        // Only the width may differ from the table. For Verifity at x 12 the limits are 189 and
        // 508 - 12 = 496: a size hint of 150 expects 189, one of 210 expects 210, and one of 600
        // expects 496. Position and height must match exactly.
        QRect expected = c.geometry;
        // Captioned controls grow to the right, up to the window's edge, when the stand-in font needs
        // more room than the design font.
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<RadioGroup*>(w))
            expected.setWidth(std::clamp(w->sizeHint().width(), expected.width(), 508 - expected.x()));
        EXPECT_EQ(w->geometry(), expected);
        // A group box keeps its caption in the title property, while the other controls use text.
        // The comparison with a QString compares characters, not pointers.
        EXPECT_EQ(
            w->property(c.kind == QStringLiteral("trelvani::gui::RadioGroup") ? "title" : "text").toString(),
            c.text);
    }
    const std::pair<const char*, QPoint> labels[] = {{"Label2", {12, 8}}, {"Label1", {12, 60}}};
    for (const auto& [name, at] : labels) {
        ASSERT_NE(child<QLabel>(name), nullptr);
        EXPECT_EQ(child<QLabel>(name)->pos(), at);
    }
    EXPECT_EQ(child<QLabel>("Label2")->text(), "Quellverzeichnis:");
    EXPECT_EQ(child<QLabel>("Label1")->text(), "Zielverzeichnis:");
    auto* filterLabel = child<QLabel>("FilterLabel");
    EXPECT_EQ(filterLabel->text(), "Filter Quelle:");
    EXPECT_EQ(filterLabel->buddy(), window->Filter);
    EXPECT_EQ(filterLabel->x(), 256);
    // The label has to end above y 27, where the Filter field begins. Its height is left open
    // because it depends on the font.
    EXPECT_LT(filterLabel->geometry().bottom(), 27);

    QStringList items;
    for (auto* b : window->Optionen->buttons())
        items << b->text();
    EXPECT_EQ(items, QStringList({"Ältere durch Neuere überschreiben",
                                  "Ziel immer durch Quelle überschreiben", "Ziel nie überschreiben"}));
    EXPECT_EQ(window->Abbrechen->iconMargin(), 6);
    // Equal cache keys mean that both icons share the same data, which is stricter than looking
    // alike.
    EXPECT_EQ(window->Abbrechen->icon().cacheKey(), window->ImageList1.at(2).cacheKey());
}

// Index 0 as the initial choice also matters for the Tab test, which expects to enter the radio
// group at item0.
TEST_F(MainWindowTest, StartsWithTheFormsDefaults) {
    EXPECT_TRUE(window->Quelle->text().isEmpty());
    EXPECT_TRUE(window->Ziel->text().isEmpty());
    EXPECT_EQ(window->Filter->text(), "*.*");
    EXPECT_EQ(window->Optionen->ItemIndex(), 0);
    EXPECT_FALSE(window->Verifity->isChecked());
    EXPECT_FALSE(window->Ausschluss->isChecked());
    EXPECT_FALSE(window->cancelRequested());
}

// Six Tab presses from Quelle give seven names. The radio group counts as one stop, taken by its
// checked button, so item1 and item2 do not appear in the list.
TEST_F(MainWindowTest, TabVisitsTheControlsInTheirOrder) {
    window->Quelle->setFocus();
    QStringList visited{focused()->objectName()};
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(focused(), Qt::Key_Tab);
        visited << focused()->objectName();
    }
    EXPECT_EQ(visited,
              QStringList({"Quelle", "Ziel", "item0", "Verifity", "Filter", "Abbrechen", "Ausschluss"}));
    EXPECT_EQ(focused()->parentWidget(), window->centralWidget());
}

TEST_F(MainWindowTest, MenuHasItsTitlesItemsShortcutsAndIcons) {
    // One row per menu entry, in menu order. Separators have object names as well, so their places
    // are compared like those of the other entries.
    struct Expected {
        const char* menu;
        const char* name;
        const char* caption; // nullptr: separator
        QKeySequence shortcut;
        // Index into ImageList1, or -1 for an entry that must have no icon.
        int icon;
    };
    const Expected items[] = {
        {"Datei1", "KonfigurationLaden1", "Konfiguration &Laden", QKeySequence("Ctrl+L"), 6},
        {"Datei1", "KonfigurationSpeichern1", "Konfiguration &Speichern", QKeySequence("Ctrl+S"), 5},
        {"Datei1", "N2", nullptr, {}, -1},
        {"Datei1", "Netzwerklaufwerk1", "Netzwerklaufwerk ...", {}, -1},
        {"Datei1", "N3", nullptr, {}, -1},
        {"Datei1", "Beenden1", "&Beenden", QKeySequence("Ctrl+W"), 1},
        {"Action1", "Filterprfen1", "&Filter prüfen", QKeySequence("Ctrl+F"), 8},
        {"Action1", "estohneKopieren1", "&Test ohne Kopieren", QKeySequence("Ctrl+T"), 7},
        {"Action1", "KopierenvonQuellenachZiel1", "&Kopieren von Quelle nach Ziel", QKeySequence("Ctrl+K"),
         3},
        {"Action1", "RestaurierenvonZielaufQuelle1", "&Restaurieren von Ziel auf Quelle",
         QKeySequence("Ctrl+R"), 9},
        {"Action1", "N1", nullptr, {}, -1},
        {"Action1", "estKopierenabbrechen1", "Test/Kopieren abbrechen", QKeySequence("Ctrl+C"), 2},
        {"Info1", "Hilfe1", "&Hilfe", QKeySequence("F1"), 10},
        {"Info1", "Info2", "&Info", QKeySequence("F2"), 0},
        {"Info1", "Spenden1", "&Spenden", {}, 4},
        // A menu of its own after the form's, with no shortcut that could take one of theirs.
        {"Extras1", "Dateienzurueckholen1", "Dateien zurückholen…", {}, 9},
        {"Extras1", "Einstellungen1", "Einstellungen…", {}, -1},
        {"Extras1", "Zeitplan1", "Zeitplan…", {}, -1},
    };
    QStringList titles;
    for (QAction* a : window->MainMenu1->actions())
        titles << a->menu()->objectName() + "=" + a->text();
    EXPECT_EQ(titles, QStringList({"Datei1=&Datei", "Action1=&Action", "Info1=&Hilfe", "Extras1=&Extras"}));

    // The loop below proves that each expected entry exists in its menu. Comparing the two lists
    // afterwards also catches surplus entries and a changed order.
    QStringList inOrder, expectedOrder;
    for (QMenu* m : {window->Datei1, window->Action1, window->Info1, window->Extras1})
        for (QAction* a : m->actions())
            inOrder << a->objectName();
    for (const auto& e : items) {
        SCOPED_TRACE(e.name);
        expectedOrder << e.name;
        auto* action = child<QAction>(e.name);
        ASSERT_NE(action, nullptr);
        auto* menu = child<QMenu>(e.menu);
        EXPECT_TRUE(menu->actions().contains(action));
        EXPECT_EQ(action->isSeparator(), e.caption == nullptr);
        if (e.caption) {
            EXPECT_EQ(action->text(), QString::fromUtf8(e.caption));
        }
        EXPECT_EQ(action->shortcut(), e.shortcut);
        EXPECT_TRUE(action->isEnabled());
        EXPECT_TRUE(action->isVisible());
        EXPECT_FALSE(action->isCheckable());
        if (e.icon >= 0) {
            // Compares rendered pixels, so the action may hold a different icon object as long as
            // it looks the same at this size.
            const QImage expected = window->ImageList1.at(e.icon).pixmap(16, 16).toImage();
            EXPECT_FALSE(expected.isNull());
            EXPECT_EQ(action->icon().pixmap(16, 16).toImage(), expected);
        } else {
            EXPECT_TRUE(action->icon().isNull());
        }
    }
    EXPECT_EQ(inOrder, expectedOrder);
}

TEST_F(MainWindowTest, EveryPictureOfTheImageListIsVisible) {
    ASSERT_EQ(window->ImageList1.size(), 11);
    for (qsizetype i = 0; i < window->ImageList1.size(); ++i) {
        SCOPED_TRACE(i);
        const QImage image =
            window->ImageList1.at(i).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        // Counts pixels that are more than half opaque. At 16 by 16 there are 256 of them and more
        // than 20 must qualify, so a picture that loads but is blank or nearly transparent fails.
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(opaque, 20);
    }
}

// Every shortcut fires its menu item, also while an edit field has the focus.
TEST_F(MainWindowTest, ShortcutsReachTheirMenuItemsFromAnEditField) {
    const std::pair<const char*, QKeySequence> shortcuts[] = {
        {"KonfigurationLaden1", QKeySequence("Ctrl+L")},
        {"KonfigurationSpeichern1", QKeySequence("Ctrl+S")},
        {"Filterprfen1", QKeySequence("Ctrl+F")},
        {"estohneKopieren1", QKeySequence("Ctrl+T")},
        {"KopierenvonQuellenachZiel1", QKeySequence("Ctrl+K")},
        {"RestaurierenvonZielaufQuelle1", QKeySequence("Ctrl+R")},
        {"estKopierenabbrechen1", QKeySequence("Ctrl+C")},
        {"Hilfe1", QKeySequence("F1")},
        {"Info2", QKeySequence("F2")},
        {"Beenden1", QKeySequence("Ctrl+W")}, // last: it closes the window
    };
    for (const char* field : {"Quelle", "Filter"}) {
        // Ctrl+W ended the previous round by closing the window, so it has to be shown and active
        // again before the second field can take the focus.
        if (!window->isVisible()) {
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        for (const auto& [name, keys] : shortcuts) {
            SCOPED_TRACE(std::string(field) + " " + name);
            // The focus is set anew for each shortcut, so an action that moves it cannot influence
            // the next one. The spy is created just before the keys are sent, hence exactly one
            // signal is expected.
            child<QWidget>(field)->setFocus();
            QSignalSpy spy(child<QAction>(name), &QAction::triggered);
            QTest::keySequence(focused(), keys);
            EXPECT_EQ(spy.count(), 1);
        }
    }
}

TEST_F(MainWindowTest, CtrlCInAnEditFieldCancelsInsteadOfCopying) {
    QApplication::clipboard()->setText("clipboard before");
    window->Quelle->setText("/home/jörg/Bücher");
    window->Quelle->setFocus();
    // Without a selection a copy would leave the clipboard alone anyway, and the test could not
    // tell cancelling from copying.
    window->Quelle->selectAll();
    QTest::keySequence(window->Quelle, QKeySequence("Ctrl+C"));
    EXPECT_TRUE(window->cancelRequested());
    EXPECT_EQ(QApplication::clipboard()->text(), "clipboard before");
    EXPECT_EQ(window->Quelle->text(), "/home/jörg/Bücher");
}

TEST_F(MainWindowTest, EnterAnywherePressesAbbrechen) {
    for (const char* name : {"Filter", "Ziel", "Verifity", "item1"}) {
        SCOPED_TRACE(name);
        // The cancel flag stays set once Enter has worked, so each control gets a new window.
        // Otherwise the later rounds would pass on the flag of the first.
        window = std::make_unique<TTrelvaniMainform>(scripted.services(), paths());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QSignalSpy clicked(window->Abbrechen, &QPushButton::clicked);
        child<QWidget>(name)->setFocus();
        // Ziel gets the Enter key of the number pad and the others get Return, since Qt reports
        // the two as different keys.
        QTest::keyClick(focused(), name == std::string("Ziel") ? Qt::Key_Enter : Qt::Key_Return);
        EXPECT_EQ(clicked.count(), 1);
        EXPECT_TRUE(window->cancelRequested());
    }
}

TEST_F(MainWindowTest, ClickingAbbrechenRequestsCancel) {
    QTest::mouseClick(window->Abbrechen, Qt::LeftButton);
    EXPECT_TRUE(window->cancelRequested());
}

TEST_F(MainWindowTest, HelpAndDonationOpenTheirPagesOverHttps) {
    // F1 is sent to an edit field, so the first page is requested through the shortcut, while the
    // second comes from triggering the menu action directly. The order of the recorded addresses
    // depends on this.
    QTest::keyClick(window->Filter, Qt::Key_F1);
    window->Spenden1->trigger();
    ASSERT_EQ(scripted.opener.opened.size(), 2);
    EXPECT_EQ(scripted.opener.opened[0].scheme(), "https");
    EXPECT_TRUE(scripted.opener.opened[0].path().endsWith("/trelvani-de.shtml"));
    EXPECT_EQ(scripted.opener.opened[1].scheme(), "https");
    EXPECT_NE(scripted.opener.opened[1], scripted.opener.opened[0]);
    EXPECT_TRUE(scripted.prompt.shown().isEmpty());
}

TEST_F(MainWindowTest, ExitDisconnectsTheDriveFirstThenCloses) {
    bool visibleWhenDisconnected = false;
    int disconnects = 0;
    // Visibility is recorded inside the callback, which is what proves the order: true means the
    // window was still open when the drive was disconnected. The lambda refers to locals of the
    // test although the window outlives them, so it must not be called after the body returns.
    window->setAutoDisconnectDrive([&] {
        ++disconnects;
        visibleWhenDisconnected = window->isVisible();
    });
    QTest::keySequence(window->Filter, QKeySequence("Ctrl+W"));
    EXPECT_EQ(disconnects, 1);
    EXPECT_TRUE(visibleWhenDisconnected);
    EXPECT_FALSE(window->isVisible());
}

// Counterpart to the exit test: disconnecting belongs to the exit action, so a plain close() must
// leave the counter at 0.
TEST_F(MainWindowTest, ClosingTheWindowOtherwiseLeavesTheDriveAlone) {
    int disconnects = 0;
    window->setAutoDisconnectDrive([&] { ++disconnects; });
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(disconnects, 0);
}

TEST_F(MainWindowTest, ShowStatusSetsTheCaptionAndLetsPendingEventsRun) {
    bool ran = false;
    // A queued call runs only when events are processed. Nothing between here and ShowStatus does
    // that explicitly, so ran becoming true shows that ShowStatus handles pending events before it
    // returns.
    QMetaObject::invokeMethod(
        window.get(), [&] { ran = true; }, Qt::QueuedConnection);
    // A key press waiting in the queue is what a cancel during a run looks like.
    window->Filter->setFocus();
    // The event queue takes ownership of posted events and deletes them, so they must be allocated
    // with new and not be touched afterwards.
    QCoreApplication::postEvent(window->Filter,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier));
    QCoreApplication::postEvent(window->Filter,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_C, Qt::ControlModifier));
    window->ShowStatus("1200 von 2000 Dateien bearbeitet, 17 kopiert");
    EXPECT_EQ(window->windowTitle(), "1200 von 2000 Dateien bearbeitet, 17 kopiert");
    EXPECT_TRUE(ran);
    EXPECT_TRUE(window->cancelRequested());
}

TEST_F(MainWindowTest, FolderFieldsPickWithTheirOwnTitles) {
    struct Case {
        FolderField* field;
        const char* title;
        const char* ok;
    };
    for (const Case& c : {Case{window->Quelle, "Quellverzeichnis / Laufwerk wählen", "Quelle wählen"},
                          Case{window->Ziel, "Zielverzeichnis / Laufwerk wählen", "Ziel wählen"}}) {
        SCOPED_TRACE(c.title);
        c.field->setText("/mnt/alt");
        // The first answer picks a folder and the second, an empty optional, stands for a
        // cancelled dialog, which must leave the picked text in place.
        scripted.fileDialogs.answer(QString("/media/jörg/STICK/Sicherung"));
        c.field->pickerAction()->trigger();
        // The picked folder as the system writes paths (on Windows with "\").
        const QString picked = QDir::toNativeSeparators(QStringLiteral("/media/jörg/STICK/Sicherung"));
        EXPECT_EQ(c.field->text(), picked);
        scripted.fileDialogs.answer(std::nullopt);
        c.field->pickerAction()->trigger();
        EXPECT_EQ(c.field->text(), picked);
        const auto& asked = scripted.fileDialogs.asked();
        ASSERT_GE(asked.size(), 2);
        // The second to last request is the one that picked a folder. With one request per trigger
        // the list holds 2 entries after the first case and 4 after the second, giving index 0 and
        // then 2. Its start folder is the text the field held before picking.
        const auto& first = asked[asked.size() - 2];
        EXPECT_EQ(first.kind, "folder");
        EXPECT_EQ(first.options.title, QString::fromUtf8(c.title));
        EXPECT_EQ(first.options.okCaption, QString::fromUtf8(c.ok));
        EXPECT_EQ(first.options.startFolder, "/mnt/alt");
    }
}

TEST_F(MainWindowTest, TheRadioGroupCanSelectNone) {
    window->Optionen->setItemIndex(-1);
    EXPECT_EQ(window->Optionen->ItemIndex(), -1);
    for (auto* b : window->Optionen->buttons())
        EXPECT_FALSE(b->isChecked());
    // Clicks near the left edge, where the round indicator sits, because the default is the middle
    // of the widget, which may lie beyond the caption. It also shows that a group without a
    // selection accepts a choice again.
    QTest::mouseClick(window->Optionen->buttons()[2], Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(window->Optionen->ItemIndex(), 2);
}

} // namespace
