// "Dateien zurückholen…" driven through the real windows: the menu, the tree, its check boxes, the
// preview and the restore, and a large backup that fills in while the window answers.
#include "app/RecoverWindow.h"
#include "app/BackupTreeModel.h"
#include "app/RunProgressPanel.h"
#include "app/TrelvaniMain.h"
#include "gui/FolderField.h"
#include "gui/RadioGroup.h"
#include "tests/support/Files.h"
#include "tests/support/FuseMounts.h"
#include "tests/support/ScriptedServices.h"
#include "tests/support/TempTree.h"
#include "tests/support/Timing.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

using trelvani::app::BackupTreeModel;
using trelvani::app::RecoverWindow;
using trelvani::app::TTrelvaniMainform;
namespace fs = std::filesystem;

namespace {

// Keys are paths relative to root, so listings of different folders can be compared with one ==.
// Values are the full contents. Only regular files enter the map: an empty folder left behind
// doesn't show up in a comparison.
std::map<std::string, std::string> Files(const fs::path& root) {
    std::map<std::string, std::string> out;
    // The iterator throws on a path that doesn't exist. The guard turns a missing folder into an
    // empty map, which then fails a comparison instead of ending the test with an exception.
    if (!fs::exists(root))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).string()] = trelvani::test::ReadFile(e.path());
    return out;
}

// Each test gets a small source folder, an empty destination and a real main window wired to
// scripted dialogs. Tests queue the answers first, then act with mouse and keys, then read the
// logged messages and the files on disk.
class RecoverWindowTest : public ::testing::Test {
protected:
    // The four files hold 5, 12, 5000 and 4 bytes, 5021 in all. The ö of "Lieber Jörg" takes two
    // bytes in UTF-8, hence 12. The sizes and counts expected in the tests are computed from these
    // contents, so changing one here changes them too.
    void SetUp() override {
        tree.file("quelle/notiz.txt", "Notiz");
        tree.file("quelle/Briefe/an Jörg.txt", "Lieber Jörg");
        tree.file("quelle/Briefe/alt/2019.txt", std::string(5000, 'x'));
        tree.file("quelle/Fotos/Straße.jpg", "JPEG");
        tree.folder("ziel");
        window = std::make_unique<TTrelvaniMainform>(
            scripted.services(),
            trelvani::app::AppPaths{text(tree.path("prog.ini")), text(tree.path("state.ini")), "/home/jörg/",
                                    text(tree.path("runs"))});
        window->Quelle->setText(text(tree.path("quelle")));
        window->Ziel->setText(text(tree.path("ziel")));
        window->show();
        // Key presses and focus changes need an active window. A fatal failure in SetUp keeps the
        // test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        // The recover window is a child of the main window. Deleting it here takes it out of its
        // parent, so the main window's destructor doesn't delete it again, and it goes while the
        // services and the temporary files still exist.
        if (RecoverWindow* w = recoverWindow())
            delete w;
    }

    static QString text(const fs::path& p) { return QString::fromStdString(p.string()); }
    fs::path inBackup(const std::string& relative) const {
        // The backup repeats the full source path below the destination: a source /a/quelle has
        // its copy in ziel/a/quelle. substr(1) drops the leading slash, which keeps a double slash
        // out of the path; that matters where the path is compared as text with the report.
        return tree.path("ziel/" + tree.path("quelle").string().substr(1) + "/" + relative);
    }
    // The backup as the window's copy makes it: Ctrl+K, yes, and no report.
    void copy() {
        // Both answers are queued before the shortcut because the copy and its boxes run inside
        // the key press: the first goes to the confirmation, the second to the offer of the
        // report.
        scripted.prompt.answer(true);
        scripted.prompt.answer(false);
        window->Filter->setFocus();
        QTest::keySequence(window->Filter, QKeySequence("Ctrl+K"));
        // A fatal assertion in a helper returns from the helper only, and the calling test goes
        // on.
        ASSERT_TRUE(fs::exists(inBackup("Briefe/alt/2019.txt")));
    }
    // Extras, then its item, with the mouse.
    void openRecoverWindow() {
        QMenuBar* bar = window->MainMenu1;
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(window->Extras1->menuAction()).center());
        // The menu pops up as a window of its own. The click on its item has to wait until it is
        // shown and laid out.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->Extras1->isVisible(); }));
        QTest::mouseClick(window->Extras1, Qt::LeftButton, {},
                          window->Extras1->actionGeometry(window->Dateienzurueckholen1).center());
    }
    // Null when no recover window exists. The tests also use this to see that a window has closed:
    // it is then no longer among the main window's children.
    RecoverWindow* recoverWindow() const { return window->findChild<RecoverWindow*>(); }
    bool waitFilled(RecoverWindow* w, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        // qWaitFor keeps processing events while it waits, so the tree can go on filling. It
        // returns false when the limit passes first.
        return QTest::qWaitFor([&] { return !w->model().filling(); }, static_cast<int>(limit.count()));
    }
    // The row of a name below parent.
    QModelIndex row(RecoverWindow* w, const QString& name, const QModelIndex& parent = {}) {
        // Searches the rows present now by the text of column 0; an invalid parent means the top
        // level. An unknown name records a failure without stopping the test and returns an
        // invalid index.
        auto& model = w->model();
        for (int r = 0; r < model.rowCount(parent); ++r)
            if (model.index(r, 0, parent).data().toString() == name)
                return model.index(r, 0, parent);
        ADD_FAILURE() << "no row " << name.toStdString();
        return {};
    }
    // A click where the view draws the row's check box.
    void clickCheckBox(RecoverWindow* w, const QModelIndex& index) {
        // The view offers no call for the position of a check box. So the option a delegate would
        // paint with is rebuilt here, and the style is asked where it puts the indicator.
        QTreeView* view = w->Sicherung;
        // A row scrolled out of sight has no place in the viewport to click on.
        view->scrollTo(index);
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.rect = view->visualRect(index);
        // The indicator's place depends on what else the row shows, so the check box, text and
        // icon are all declared, along with an icon size.
        option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay |
                           QStyleOptionViewItem::HasDecoration;
        option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
        option.text = index.data().toString();
        const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
        // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
        // view around it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
    }
    // A radio button takes a click on its indicator or its caption, not beside them.
    static void clickIndicator(QRadioButton* button) {
        // Without a position, mouseClick aims at the centre of the widget, which can lie beside
        // the caption when the layout stretches the button.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
    // Messages come back in the order they were shown, from the start of the test on. Those of
    // copy() are included, so tests compare against an earlier count or take the last one.
    QStringList shown(const QString& kind) const {
        QStringList texts;
        for (const auto& s : scripted.prompt.shown())
            if (s.kind == kind)
                texts << s.text;
        return texts;
    }

    // Members are destroyed in reverse order: the window goes first, while the services it was
    // given and the files it works on still exist.
    trelvani::test::TempTree tree;
    trelvani::test::ScriptedServices scripted;
    std::unique_ptr<TTrelvaniMainform> window;
};

} // namespace

// The lost folder ticked with the mouse, the changed file with the keyboard: the preview says what
// would be written and what stays, and after yes the folder is back byte for byte, the newer file
// untouched, nothing else written into the source folder, and the result box is that of a copy.
TEST_F(RecoverWindowTest, TicksPreviewAndRestoreBringTheLostFolderBack) {
    copy();
    // The source right after the copy has the same contents as the backup, so this snapshot tells
    // what a complete restore would bring back.
    const auto backup = Files(tree.path("quelle"));
    fs::remove_all(tree.path("quelle/Briefe"));
    std::ofstream(tree.path("quelle/notiz.txt"), std::ios::binary) << "Notiz, seither ergänzt";
    // The time is set a full minute past the backup's copy. Otherwise "neuer" would hang on how
    // fast the test runs and how finely the file system keeps times.
    fs::last_write_time(tree.path("quelle/notiz.txt"),
                        fs::last_write_time(inBackup("notiz.txt")) + std::chrono::minutes(1));

    openRecoverWindow();
    RecoverWindow* w = recoverWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->windowTitle(), "Dateien zurückholen");
    ASSERT_TRUE(waitFilled(w));
    EXPECT_TRUE(w->Zurueckholen->isEnabled());
    auto& model = w->model();
    // Plain model indexes hold only until the model changes. They can be kept here because filling
    // has ended; after the restore the row is looked up again.
    const QModelIndex briefe = row(w, "Briefe");
    const QModelIndex notiz = row(w, "notiz.txt");
    EXPECT_EQ(briefe.siblingAtColumn(BackupTreeModel::Local).data().toString(), "fehlt");
    EXPECT_EQ(notiz.siblingAtColumn(BackupTreeModel::Local).data().toString(), "neuer");
    EXPECT_EQ(row(w, "Fotos").siblingAtColumn(BackupTreeModel::Local).data().toString(), "gleich");
    // The folder's size is the sum of what lies below it: 12 + 5000 = 5012 bytes, divided by 1024
    // is 4.89, shown as 4,9 with a decimal comma.
    EXPECT_EQ(briefe.siblingAtColumn(BackupTreeModel::Size).data().toString(), "4,9 KB");

    clickCheckBox(w, briefe);
    EXPECT_EQ(briefe.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    // A folder's tick reaches what lies below it.
    w->Sicherung->setFocus();
    w->Sicherung->setCurrentIndex(briefe);
    // In a tree view the right arrow opens the current row, so the current index has to be set
    // before the key press.
    QTest::keyClick(w->Sicherung, Qt::Key_Right);
    ASSERT_TRUE(w->Sicherung->isExpanded(briefe));
    EXPECT_EQ(row(w, "alt", briefe).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    w->Sicherung->setCurrentIndex(notiz);
    QTest::keyClick(w->Sicherung, Qt::Key_Space);
    EXPECT_EQ(notiz.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    // A top-level row must report an invalid parent, as views rely on that to find the root.
    EXPECT_EQ(model.index(0, 0).parent(), QModelIndex());
    // The totals are 5021 bytes in the backup and 5017 ticked, Briefe with 5012 and notiz.txt with
    // 5. Both round to 4,9 KB, so the counts tell them apart.
    EXPECT_EQ(w->Stand->text().toStdString(),
              "4 Dateien (4,9 KB) in der Sicherung, 3 Dateien (4,9 KB) ausgewählt");

    scripted.prompt.answer(true);  // the preview: yes, take it back
    scripted.prompt.answer(false); // the result: no report
    // copy() has already logged a confirmation, so the preview is recognised by the count going up
    // by one.
    const auto asked = shown("confirmation").size();
    // The click returns only after the preview, the run and the result box are through. That is
    // why the answers are queued above and the checks can follow at once.
    QTest::mouseClick(w->Zurueckholen, Qt::LeftButton);
    const QString quelle = text(tree.path("quelle")) + "/";
    // Fatal, because last() below would otherwise return the confirmation of the copy and the text
    // checks would test the wrong message.
    ASSERT_EQ(shown("confirmation").size(), asked + 1);
    const QString preview = shown("confirmation").last();
    // Three files are ticked but notiz.txt is newer at its destination, which leaves the two in
    // Briefe with 5012 bytes.
    EXPECT_TRUE(
        preview.startsWith("Vorschau: 2 von 3 Dateien würden nach " + quelle + " zurückgeholt (4,9 KB)."))
        << preview.toStdString();
    EXPECT_TRUE(preview.contains("\n\n1 Datei bleibt, weil sie dort neuer ist.")) << preview.toStdString();
    EXPECT_TRUE(preview.endsWith("\n\nJetzt zurückholen?"));
    EXPECT_EQ(shown("informationYesNo").last(),
              "Kopieren beendet, 2 von 3 Dateien kopiert/überschrieben. Wollen sie die Meldungen einsehen?");
    EXPECT_TRUE(shown("error").isEmpty()) << shown("error").join("\n").toStdString();

    // Comparing whole maps finds missing and changed files as well as extra ones. Only notiz.txt
    // may differ from the snapshot.
    auto expected = backup;
    expected["notiz.txt"] = "Notiz, seither ergänzt";
    EXPECT_EQ(Files(tree.path("quelle")), expected);
    EXPECT_TRUE(trelvani::test::TempLeftovers(tree.root()).empty());
    const std::string report = trelvani::test::ReadFile(tree.path("ziel/Tolvrin.txt"));
    // The paths in the report are compared as text, up to and including the CR LF that ends the
    // line.
    EXPECT_NE(report.find("Kopiert: " + inBackup("Briefe/alt/2019.txt").string() + " -> " +
                          tree.path("quelle/Briefe/alt/2019.txt").string() + "\r\n"),
              std::string::npos)
        << report;
    // The tree is listed anew: the folder is back.
    ASSERT_TRUE(waitFilled(w));
    EXPECT_EQ(row(w, "Briefe").siblingAtColumn(BackupTreeModel::Local).data().toString(), "gleich");
    // The window holds no destination once the run is over.
    EXPECT_FALSE(window->runInProgress());
}

// With another folder as the destination, files land below it by their path relative to the
// source, without the full source path that the backup carries.
TEST_F(RecoverWindowTest, IntoAnotherFolderChosenInTheFolderDialog) {
    copy();
    openRecoverWindow();
    RecoverWindow* w = recoverWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFilled(w));
    // Queued before the click because selecting the radio button opens the folder dialog straight
    // away. The folder named here has not been created by the test.
    scripted.fileDialogs.answer(text(tree.path("zurück")));
    clickIndicator(w->AndererOrdner);
    EXPECT_TRUE(w->AndererOrdner->isChecked());
    EXPECT_EQ(w->Zielordner->text(), text(tree.path("zurück")));
    clickCheckBox(w, row(w, "Fotos"));
    scripted.prompt.answer(true);
    scripted.prompt.answer(false);
    QTest::mouseClick(w->Zurueckholen, Qt::LeftButton);
    EXPECT_EQ(Files(tree.path("zurück")), (std::map<std::string, std::string>{{"Fotos/Straße.jpg", "JPEG"}}));

    // A cancelled folder dialog leaves the files going where they were.
    clickIndicator(w->UrspruenglicherOrt);
    // Clearing the field leaves no folder from the first round to go to. No dialog answer is
    // queued for the next click, which makes it a cancelled dialog.
    w->Zielordner->clear();
    clickIndicator(w->AndererOrdner);
    EXPECT_TRUE(w->UrspruenglicherOrt->isChecked());
}

// Covers the two ways to end without a run: nothing ticked, which gives a message and no preview,
// and a preview answered with no.
TEST_F(RecoverWindowTest, NoToThePreviewWritesNothingAndNothingTickedIsSaid) {
    copy();
    fs::remove_all(tree.path("quelle/Briefe"));
    const auto before = Files(tree.path("quelle"));
    openRecoverWindow();
    RecoverWindow* w = recoverWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFilled(w));
    QTest::mouseClick(w->Zurueckholen, Qt::LeftButton);
    EXPECT_EQ(shown("information"), QStringList("Bitte haken Sie an, was zurückgeholt werden soll."));
    clickCheckBox(w, row(w, "Briefe"));
    // One answer is enough here: after a no there is no run, and so no result box to answer. The
    // unchanged count of "informationYesNo" below checks that.
    scripted.prompt.answer(false);
    const auto asked = shown("confirmation").size();
    const auto told = shown("informationYesNo").size();
    QTest::mouseClick(w->Zurueckholen, Qt::LeftButton);
    EXPECT_EQ(shown("confirmation").size(), asked + 1);
    EXPECT_EQ(shown("informationYesNo").size(), told);
    EXPECT_EQ(Files(tree.path("quelle")), before);
    // Escape closes the window.
    QTest::keyClick(w, Qt::Key_Escape);
    // The window may go away only in a later turn of the event loop, so the test waits for it.
    // From here on w must not be used.
    EXPECT_TRUE(QTest::qWaitFor([&] { return recoverWindow() == nullptr; }));
}

// No copy() has run, so the destination is still empty when the menu item is clicked.
TEST_F(RecoverWindowTest, WithoutABackupTheWindowSaysWhereItLookedAndStaysClosed) {
    openRecoverWindow();
    EXPECT_EQ(recoverWindow(), nullptr);
    // Fatal, because first() needs at least one entry.
    ASSERT_EQ(shown("error").size(), 1);
    EXPECT_TRUE(shown("error").first().startsWith("In " + window->Ziel->text() +
                                                  " liegt keine Sicherung von " + window->Quelle->text()))
        << shown("error").first().toStdString();
}

// Closing the window while a large file goes back onto a slow medium cancels the run: the old file
// stays, nothing is left behind, the window answers all along and closes once the run has returned.
TEST_F(RecoverWindowTest, ClosingDuringARecoverCancelsItAndKeepsTheOldFile) {
    // 48 << 20 is 50331648 bytes, or 48 MiB: large enough that the run is still writing when the
    // Escape key comes.
    tree.file("quelle/Film/film.mkv", std::string(48 << 20, 'f'));
    // The backup is made before the slow medium is mounted, so only the restore runs at its speed.
    copy();
    tree.folder("langsam");
    trelvani::test::SlowMount slow(tree.path("langsam"), tree.path("stick"), 20, 0);
    // Without a usable FUSE mount the test is skipped with the reason and doesn't count as failed.
    if (!slow.ok())
        GTEST_SKIP() << slow.why();
    tree.file("langsam/Film/film.mkv", "die alte Fassung");
    // The old file was written just now and would count as newer than the backup, so the run would
    // leave it alone. Dated a day before the backup's copy, it is due to be replaced.
    fs::last_write_time(tree.path("langsam/Film/film.mkv"),
                        fs::last_write_time(inBackup("Film/film.mkv")) - std::chrono::hours(24));
    openRecoverWindow();
    RecoverWindow* w = recoverWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFilled(w));
    scripted.fileDialogs.answer(QString::fromStdString(slow.path().string()));
    clickIndicator(w->AndererOrdner);
    clickCheckBox(w, row(w, "Film"));

    using Clock = std::chrono::steady_clock;
    // The timer notes the time whenever the event loop gets to it. While the loop is blocked no
    // entry is added, so a freeze shows as a large gap between neighbours.
    std::vector<Clock::time_point> turns;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { turns.push_back(Clock::now()); });
    bool panelShown = false;
    // Started before the click, the shot fires inside the event loop that keeps turning during the
    // run. With w as its context it is dropped if the window is gone by then.
    QTimer::singleShot(1200, w, [&] {
        panelShown = w->Fortschritt->isVisible();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    scripted.prompt.answer(true);
    scripted.prompt.answer(false);
    beat.start(1);
    const auto start = Clock::now();
    QTest::mouseClick(w->Zurueckholen, Qt::LeftButton);
    const auto took = Clock::now() - start;
    beat.stop();
    // Escape comes 1.2 s after the timer is set, which leaves under 3 s for the run to stop. A run
    // that ignored the key would need over 7 s.
    EXPECT_LT(took, std::chrono::seconds(4)) << "48 MiB at this speed take over 7 s";
    EXPECT_TRUE(panelShown);
    EXPECT_EQ(
        shown("informationYesNo").last(),
        "Kopieren abgebrochen, 0 von 1 Dateien kopiert/überschrieben. Wollen sie die Meldungen einsehen?");
    // Read from the folder itself and not through the slow mount, so the check sees what really
    // arrived there.
    EXPECT_EQ(trelvani::test::ReadFile(tree.path("langsam/Film/film.mkv")), "die alte Fassung");
    EXPECT_TRUE(trelvani::test::TempLeftovers(tree.path("langsam")).empty());
    Clock::duration longest{};
    // Times of 10, 11 and 61 ms give gaps of 1 and 50, so longest ends at 50.
    for (std::size_t i = 1; i < turns.size(); ++i)
        longest = std::max(longest, turns[i] - turns[i - 1]);
    EXPECT_LT(longest, trelvani::test::ResponseBound(std::chrono::milliseconds(250)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return recoverWindow() == nullptr; }));
    EXPECT_FALSE(window->runInProgress());
}

// A backup of 200 000 files opens without a freeze: the window's event loop never waits long while the
// tree fills in, and the whole backup arrives.
TEST_F(RecoverWindowTest, TheWindowAnswersWhileALargeBackupFillsIn) {
    // 400 folders of 500 files make the 200 000. They are laid straight into the place where the
    // backup belongs, without a copy.
    constexpr int Folders = 400, PerFolder = 500;
    const fs::path root = inBackup("");
    for (int f = 0; f < Folders; ++f) {
        // Counting from 1000 to 1399 gives names of equal length, so sorting them as text keeps
        // the order of the numbers.
        const fs::path folder = root / ("Ordner " + std::to_string(1000 + f));
        fs::create_directories(folder);
        for (int i = 0; i < PerFolder; ++i) {
            // Creating a file and closing it at once leaves it empty. The listing depends on the
            // number of entries, not on their contents, and the descriptors don't pile up.
            const int fd = ::open((folder / ("Datei " + std::to_string(i) + ".txt")).c_str(),
                                  O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> turns;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { turns.push_back(Clock::now()); });
    // The beat starts before the menu is opened, so a stall while the window is being built counts
    // as well.
    beat.start(1);
    const auto start = Clock::now();
    openRecoverWindow();
    RecoverWindow* w = recoverWindow();
    ASSERT_NE(w, nullptr);
    // Opened in the middle: the first folder shows its files while the rest comes in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->model().rowCount() > 0; }, 10000));
    w->Sicherung->setFocus();
    w->Sicherung->setCurrentIndex(w->model().index(0, 0));
    // Opening a row now makes the view take in new rows while one of its branches is already
    // expanded.
    QTest::keyClick(w->Sicherung, Qt::Key_Right);
    ASSERT_TRUE(waitFilled(w, std::chrono::seconds(120)));
    const auto end = Clock::now();
    beat.stop();
    // files() counts files only, while rowCount() without a parent counts the top-level folders.
    EXPECT_EQ(w->model().tree().files(), Folders * PerFolder);
    EXPECT_EQ(w->model().rowCount(), Folders);
    Clock::duration longest{};
    for (std::size_t i = 1; i < turns.size(); ++i)
        longest = std::max(longest, turns[i] - turns[i - 1]);
    std::cout << "filled in " << std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count()
              << " ms, longest gap between event-loop turns "
              << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms\n";
    // With fewer than two turns there would be no gap at all and longest would stay zero, so the
    // bound below needs a minimum number of turns to mean anything.
    EXPECT_GT(turns.size(), 20u);
    EXPECT_LT(longest, trelvani::test::ResponseBound(std::chrono::milliseconds(250)));
}

// A file spoiled in the source and copied over its good backup in mode 1: the copy kept the good one as
// a version, which the window lists below the file by its date; ticked with the mouse, previewed and
// taken back, it is at the original place byte for byte, and nothing else there changed.
TEST_F(RecoverWindowTest, AKeptVersionIsListedBelowItsFileAndComesBack) {
    copy();
    const std::string good = trelvani::test::ReadFile(tree.path("quelle/Briefe/an Jörg.txt"));
    // The text contains NUL bytes, so its length is given: 2 NULs, 6 letters and the byte FF make
    // 9. Without the length the string would end at the first NUL and be empty.
    std::ofstream(tree.path("quelle/Briefe/an Jörg.txt"), std::ios::binary | std::ios::trunc)
        << std::string("\0\0kaputt\xFF", 9);
    window->Optionen->setItemIndex(1);
    copy();
    ASSERT_EQ(trelvani::test::ReadFile(inBackup("Briefe/an Jörg.txt")), std::string("\0\0kaputt\xFF", 9));
    const auto before = Files(tree.path("quelle"));
    // The run's folder of versions, named after its start.
    std::vector<std::string> runs;
    for (const auto& e : fs::directory_iterator(tree.path("ziel/Trelvani-Versionen")))
        runs.push_back(e.path().filename().string());
    ASSERT_EQ(runs.size(), 1u);
    const std::string& stamp = runs[0];
    // The name of the run's folder has year, month, day, hour, minute and second at offsets 0, 5,
    // 8, 11, 14 and 17, with one separator character between them. They are put together again in
    // the German order that the row shows.
    const QString date = QString::fromStdString(stamp.substr(8, 2) + "." + stamp.substr(5, 2) + "." +
                                                stamp.substr(0, 4) + " " + stamp.substr(11, 2) + ":" +
                                                stamp.substr(14, 2) + ":" + stamp.substr(17, 2));

    openRecoverWindow();
    RecoverWindow* w = recoverWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFilled(w));
    const QModelIndex briefe = row(w, "Briefe");
    w->Sicherung->setFocus();
    w->Sicherung->setCurrentIndex(briefe);
    QTest::keyClick(w->Sicherung, Qt::Key_Right);
    const QModelIndex file = row(w, "an Jörg.txt", briefe);
    // A file row has children only through its kept versions; this is what lets the right arrow
    // open it.
    ASSERT_TRUE(w->model().hasChildren(file));
    w->Sicherung->setCurrentIndex(file);
    QTest::keyClick(w->Sicherung, Qt::Key_Right);
    ASSERT_TRUE(w->Sicherung->isExpanded(file));
    // Mode 1 replaced every file: each has its one version.
    ASSERT_EQ(w->model().rowCount(file), 1);
    const QModelIndex version = w->model().index(0, 0, file);
    EXPECT_EQ(version.data().toString(), "Version vom " + date);
    EXPECT_EQ(version.siblingAtColumn(BackupTreeModel::Size).data().toString(),
              QString::fromStdString(std::to_string(good.size()) + " Bytes"));
    // The spoiled file in the source is younger than the version. Here "neuer" speaks of the age
    // of the local file, not of its worth.
    EXPECT_EQ(version.siblingAtColumn(BackupTreeModel::Local).data().toString(), "neuer");
    // Versions are no files of the backup.
    EXPECT_TRUE(w->Stand->text().startsWith("4 Dateien ")) << w->Stand->text().toStdString();

    clickCheckBox(w, version);
    EXPECT_EQ(version.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    // A ticked version leaves its file and the folder above partly checked, because the file's
    // current copy is not part of the selection.
    EXPECT_EQ(file.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::PartiallyChecked);
    EXPECT_EQ(briefe.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::PartiallyChecked);
    EXPECT_TRUE(w->Stand->text().endsWith(", 1 Datei (12 Bytes) ausgewählt"))
        << w->Stand->text().toStdString();
    // The file's own tick takes the version's place, and back.
    clickCheckBox(w, file);
    // The file and its version go back to the same path, so at most one of them can be ticked.
    // Ticking either takes the tick from the other, and the test tries it in both directions.
    EXPECT_EQ(file.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    EXPECT_EQ(version.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    clickCheckBox(w, version);
    EXPECT_EQ(file.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::PartiallyChecked);

    scripted.prompt.answer(true);  // the preview
    scripted.prompt.answer(false); // the result: no report
    const auto asked = shown("confirmation").size();
    QTest::mouseClick(w->Zurueckholen, Qt::LeftButton);
    ASSERT_EQ(shown("confirmation").size(), asked + 1);
    const QString preview = shown("confirmation").last();
    // A newer local file normally stays, but a version ticked on purpose replaces it. So the
    // preview counts 1 of 1 and announces the replacement in a line of its own.
    EXPECT_TRUE(preview.startsWith("Vorschau: 1 von 1 Datei würden nach " + text(tree.path("quelle")) +
                                   "/ zurückgeholt (12 Bytes)."))
        << preview.toStdString();
    EXPECT_TRUE(preview.contains("\n\n1 ältere Version ersetzt dort eine neuere Datei."))
        << preview.toStdString();
    EXPECT_EQ(shown("informationYesNo").last(),
              "Kopieren beendet, 1 von 1 Dateien kopiert/überschrieben. Wollen sie die Meldungen einsehen?");
    // before was taken after the file was spoiled, so the good contents at this one path are the
    // only difference allowed.
    auto expected = before;
    expected["Briefe/an Jörg.txt"] = good;
    EXPECT_EQ(Files(tree.path("quelle")), expected);
    EXPECT_TRUE(trelvani::test::TempLeftovers(tree.root()).empty());
    // The medium is as it was: the version and the backup's copy.
    EXPECT_EQ(
        trelvani::test::ReadFile(tree.path("ziel/Trelvani-Versionen/" + stamp + "/" +
                                           tree.path("quelle").string().substr(1) + "/Briefe/an Jörg.txt")),
        good);
    // Taking a version back writes to the source only: the backup keeps its spoiled copy until
    // another copy run replaces it.
    EXPECT_EQ(trelvani::test::ReadFile(inBackup("Briefe/an Jörg.txt")), std::string("\0\0kaputt\xFF", 9));
}
