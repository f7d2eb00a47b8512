// A test run and a copy through the real main window on Windows: commands by their keys, the real
// message boxes answered by clicks on their buttons, the report read back as the program wrote it.
#include "app/BackupTreeModel.h"
#include "app/RecoverWindow.h"
#include "app/TrelvaniMain.h"
#include "common/ScheduleRecords.h"
#include "gui/FolderField.h"
#include "gui/Prompt.h"
#include "platform/KnownFolders.h"
#include "tests/support/Files.h"
#include "tests/support/ResultTexts.h"
#include "tests/support/ScriptedServices.h"
#include "tests/support/TempTree.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <random>

namespace {

namespace fs = std::filesystem;
using trelvani::test::FromUtf8;
using trelvani::test::ReadFile;
using trelvani::test::Utf8;

QString Q(const fs::path& p) {
    return QString::fromStdWString(p.wstring());
}

// Answers the program's message boxes as a user would: notes each box's text and clicks the button
// with the caption given for it.
class BoxClicker : public QObject {
public:
    BoxClicker() {
        connect(&timer_, &QTimer::timeout, this, &BoxClicker::look);
        timer_.start(20);
    }
    void answer(const QString& caption) { captions_.push_back(caption); }
    QStringList seen;

private:
    void look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        seen << box->text();
        const QString caption = captions_.empty() ? QString() : captions_.front();
        if (!captions_.empty())
            captions_.pop_front();
        for (auto* button : box->findChildren<QPushButton*>())
            if (button->text() == caption) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        seen << "(no button " + caption + ")";
        box->reject();
    }
    QTimer timer_;
    std::deque<QString> captions_;
};

class WindowRunWin32Test : public ::testing::Test {
protected:
    void SetUp() override {
        tree.file("quelle/brief.txt", "Hallo");
        tree.file("quelle/Bücher/liste.txt", "eins");
        tree.file("quelle/Bücher/alt/bild.doc", "zwei");
        // The destination on a drive letter of its own, as a stick or a share would be.
        ziel = FromUtf8("T:\\Fenster-" + std::to_string(std::random_device()()) + "\\");
        fs::create_directories(ziel);
        window = std::make_unique<trelvani::app::TTrelvaniMainform>(
            trelvani::gui::Services{prompt, scripted.opener, scripted.fileDialogs},
            trelvani::app::AppPaths{Q(tree.path("prog.ini")), Q(tree.path("state.ini")), Q(tree.root()),
                                    Q(tree.path("runs"))});
        window->setAutoConnectDrive([] {});
        window->Quelle->setText(Q(tree.path("quelle")));
        window->Ziel->setText(Q(ziel));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->Filter->setFocus();
    }
    void TearDown() override {
        window.reset();
        std::error_code ec;
        fs::remove_all(ziel, ec);
    }

    // Keys go where the user's focus is. Qt's offscreen platform on Windows gives the activation back to no
    // window when a message box closes: the user's click into the window, then the keys.
    void press(const char* keys) {
        if (!window->isActiveWindow()) {
            QTest::mouseClick(window->Filter, Qt::LeftButton);
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        QWidget* focus = QApplication::focusWidget();
        QTest::keySequence(focus ? focus : window->Filter, QKeySequence(keys));
    }
    // Where the destination mirrors a source file: the destination folder + the source path without its
    // drive.
    fs::path mirrored(const std::string& relative) const {
        return ziel / tree.path("quelle/" + relative).relative_path();
    }
    // The report's lines, in the ANSI code page as the program writes them on Windows.
    std::vector<std::string> reportLines() const {
        const std::string text = ReadFile(ziel / "Tolvrin.txt");
        std::vector<std::string> lines;
        for (std::size_t pos = 0, end; pos < text.size(); pos = end + 2) {
            end = text.find("\r\n", pos);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(pos, end - pos));
        }
        return lines;
    }
    // A text as the report holds it: every character here fits the ANSI code page (Windows-1252).
    static std::string Ansi(const QString& text) { return text.toLatin1().toStdString(); }

    trelvani::test::TempTree tree;
    fs::path ziel;
    trelvani::gui::MessageBoxPrompt prompt;
    trelvani::test::ScriptedServices scripted;
    BoxClicker boxes;
    std::unique_ptr<trelvani::app::TTrelvaniMainform> window;
};

TEST_F(WindowRunWin32Test, TestRunShowsItsResultAndReportsEveryDifferenceWithWindowsPaths) {
    boxes.answer(QStringLiteral("&Nein")); // don't open the report
    press("Ctrl+T");
    ASSERT_EQ(boxes.seen.size(), 1) << boxes.seen.join(" | ").toStdString();
    const std::string result = boxes.seen[0].toStdString();
    EXPECT_EQ(trelvani::test::WithoutSizeSentence(result),
              "Verleich beendet, 3 von 3 Dateien sind unterschiedlich. Wollen sie die Meldungen einsehen?");
    EXPECT_NE(result.find("\n\nEin Kopieren würde 13 Bytes schreiben, auf dem Ziel sind "),
              std::string::npos);
    EXPECT_FALSE(fs::exists(mirrored("brief.txt")));

    const auto lines = reportLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(lines[0].ends_with(
        Ansi(": Suche Dateien mit Filter: *.* für Backup/Synchronisieren in " + Q(tree.path("quelle")))))
        << lines[0];
    EXPECT_TRUE(lines[1].ends_with(": Start Backup/Synchronisieren")) << lines[1];
    int changed = 0;
    for (int i = 2; i < 5; ++i)
        changed += lines[i].starts_with(Ansi("Verändert: " + Q(tree.path("quelle")) + "\\"));
    EXPECT_EQ(changed, 3);
    EXPECT_TRUE(lines[5].ends_with(": Kopieren beendet, 3 Dateien kopiert")) << lines[5];
    EXPECT_TRUE(scripted.opener.opened.isEmpty());
}

TEST_F(WindowRunWin32Test, CopyAsksFirstThenCopiesAndTellsTheCountsAndTheReportOpensOnYes) {
    boxes.answer(QStringLiteral("&Ja")); // the question
    boxes.answer(QStringLiteral("&Ja")); // open the report
    press("Ctrl+K");
    ASSERT_EQ(boxes.seen.size(), 2) << boxes.seen.join(" | ").toStdString();
    EXPECT_EQ(boxes.seen[0], "Kopieren/Synchronisieren vom Pfad " + window->Quelle->text() + " nach " +
                                 window->Ziel->text() + "?");
    EXPECT_EQ(boxes.seen[1],
              QStringLiteral("Kopieren beendet, 3 von 3 Dateien kopiert/überschrieben. Wollen sie "
                             "die Meldungen einsehen?"));
    EXPECT_EQ(ReadFile(mirrored("Bücher/alt/bild.doc")), "zwei");
    EXPECT_EQ(ReadFile(mirrored("brief.txt")), "Hallo");
    ASSERT_EQ(scripted.opener.opened.size(), 1);
    EXPECT_EQ(scripted.opener.opened[0], QUrl::fromLocalFile(Q(ziel / "Tolvrin.txt")));

    const auto lines = reportLines();
    const std::string copied = Ansi("Kopiert: " + Q(tree.path("quelle/Bücher/liste.txt")) + " -> " +
                                    Q(mirrored("Bücher/liste.txt")));
    EXPECT_NE(std::find(lines.begin(), lines.end(), copied), lines.end()) << copied;

    // Nothing changed: the second copy copies nothing.
    boxes.answer(QStringLiteral("&Ja"));
    boxes.answer(QStringLiteral("&Nein"));
    press("Ctrl+K");
    ASSERT_EQ(boxes.seen.size(), 4);
    EXPECT_EQ(boxes.seen[3],
              QStringLiteral("Kopieren beendet, 0 von 3 Dateien kopiert/überschrieben. Wollen sie "
                             "die Meldungen einsehen?"));
}

TEST_F(WindowRunWin32Test, NoToTheQuestionCopiesNothing) {
    boxes.answer(QStringLiteral("&Nein"));
    press("Ctrl+K");
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_FALSE(fs::exists(mirrored("brief.txt")));
}

// The lost folder taken back through "Dateien zurückholen" from the backup on a drive letter, with
// umlauts in its names: ticked with the keyboard, the real preview and result boxes answered by clicks.
TEST_F(WindowRunWin32Test, ALostFolderComesBackFromTheBackupOnItsDrive) {
    tree.file("quelle/Bücher/Straße.txt", "drei");
    boxes.answer(QStringLiteral("&Ja"));
    boxes.answer(QStringLiteral("&Nein"));
    press("Ctrl+K");
    ASSERT_EQ(ReadFile(mirrored("Bücher/Straße.txt")), "drei");
    fs::remove_all(tree.path("quelle/Bücher"));

    QMenuBar* bar = window->MainMenu1;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(window->Extras1->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Extras1->isVisible(); }));
    QTest::mouseClick(window->Extras1, Qt::LeftButton, {},
                      window->Extras1->actionGeometry(window->Dateienzurueckholen1).center());
    auto* w = window->findChild<trelvani::app::RecoverWindow*>();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->model().filling(); }, 20000));
    auto& model = w->model();
    QModelIndex buecher;
    for (int r = 0; r < model.rowCount({}); ++r)
        if (model.index(r, 0).data().toString() == QStringLiteral("Bücher"))
            buecher = model.index(r, 0);
    ASSERT_TRUE(buecher.isValid());
    EXPECT_EQ(buecher.siblingAtColumn(trelvani::app::BackupTreeModel::Local).data().toString(), "fehlt");
    w->Sicherung->setFocus();
    w->Sicherung->setCurrentIndex(buecher);
    QTest::keyClick(w->Sicherung, Qt::Key_Space);
    ASSERT_EQ(buecher.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);

    boxes.answer(QStringLiteral("&Ja"));   // the preview: take it back
    boxes.answer(QStringLiteral("&Nein")); // the result: no report
    const auto before = boxes.seen.size();
    QTest::mouseClick(w->Zurueckholen, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.seen.size() >= before + 2; }, 20000))
        << boxes.seen.join(" | ").toStdString();
    EXPECT_TRUE(boxes.seen[before].startsWith(QStringLiteral("Vorschau: 3 von 3 Dateien würden nach ")))
        << boxes.seen[before].toStdString();
    EXPECT_EQ(boxes.seen[before + 1],
              QStringLiteral("Kopieren beendet, 3 von 3 Dateien kopiert/überschrieben. Wollen sie "
                             "die Meldungen einsehen?"));
    EXPECT_EQ(ReadFile(tree.path("quelle/Bücher/Straße.txt")), "drei");
    EXPECT_EQ(ReadFile(tree.path("quelle/Bücher/alt/bild.doc")), "zwei");
    EXPECT_EQ(ReadFile(tree.path("quelle/Bücher/liste.txt")), "eins");
    EXPECT_TRUE(trelvani::test::TempLeftovers(tree.root()).empty());
    w->close();
}

} // namespace

// A scheduled run of trelvani-cli.exe whose drive was missing (exit 3): the next start of the window
// tells of it once, in the real message box, and the start after that is quiet.
TEST_F(WindowRunWin32Test, AScheduledRunWithoutItsDriveIsToldOnceAtTheNextStart) {
    const std::string name = "Stick " + std::to_string(std::random_device()());
    const fs::path config =
        tree.file("Stick.ini", "\xEF\xBB\xBF[Konfiguration]\r\nQuelle=" + Utf8(tree.path("quelle")) +
                                   "\r\nZiel=M:\\Sicherung\r\n");
    // The folder the command line keeps its records in: the window program's state folder.
    const auto locations = trelvani::common::FormStateLocations(
        trelvani::platform::SpecialFolder(trelvani::platform::SpecialFolderId::ApplicationData), {},
        "trelvani");
    const std::string folder = trelvani::common::ScheduleRecordFolder(locations);
    ASSERT_TRUE(trelvani::common::RecordSchedule(folder, Utf8(config), name, "daily 06:30"));

    QProcess cli;
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../../trelvani-cli.exe"),
              {QStringLiteral("copy"), QStringLiteral("--config"), Q(config), QStringLiteral("--quiet")});
    ASSERT_TRUE(cli.waitForFinished(120000));
    ASSERT_EQ(cli.exitCode(), 3) << cli.readAllStandardError().toStdString();

    const auto start = [&] {
        window.reset();
        window = std::make_unique<trelvani::app::TTrelvaniMainform>(
            trelvani::gui::Services{prompt, scripted.opener, scripted.fileDialogs},
            trelvani::app::AppPaths{Q(tree.path("prog.ini")),
                                    Q(tree.path("state.ini")),
                                    Q(tree.root()),
                                    Q(tree.path("runs")),
                                    QString::fromStdString(folder),
                                    {}});
        window->show();
    };
    const QString told = QString::fromStdString("Die geplante Sicherung „" + name + "“ vom ");
    const auto tellings = [&] {
        return std::count_if(boxes.seen.begin(), boxes.seen.end(),
                             [&](const QString& t) { return t.startsWith(told); });
    };
    boxes.answer(QStringLiteral("OK"));
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tellings() == 1; }, 20000))
        << boxes.seen.join(" | ").toStdString();
    const QString text = *std::find_if(boxes.seen.begin(), boxes.seen.end(),
                                       [&](const QString& t) { return t.startsWith(told); });
    EXPECT_TRUE(text.endsWith(QStringLiteral(" ist fehlgeschlagen: Ziellaufwerk nicht verbunden!")))
        << text.toStdString();

    start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(500);
    EXPECT_EQ(tellings(), 1);
    trelvani::common::RecordSchedule(folder, Utf8(config), {}, {});
}
