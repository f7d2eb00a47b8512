#include "app/RunProgressPanel.h"
#include "app/TrelvaniMain.h"
#include "gui/FolderField.h"
#include "gui/Prompt.h"
#include "gui/RadioGroup.h"
#include "gui/WrapButton.h"
#include "platform/RunRecords.h"
#include "tests/support/Files.h"
#include "tests/support/FuseMounts.h"
#include "tests/support/ResultTexts.h"
#include "tests/support/ScriptedServices.h"
#include "tests/support/TempTree.h"
#include "tests/support/Timing.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <sstream>
#include <unistd.h>

using trelvani::app::TTrelvaniMainform;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> ReportLines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back("<no CR LF>" + text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A key press as the user makes it, queued so that it arrives when the window next lets events run.
void QueueKeys(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, modifiers));
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, modifiers));
}

// Asks the window to repaint every 20 ms and notes when it does: a window that waits paints late.
class PaintWatch : public QObject {
public:
    using Clock = std::chrono::steady_clock;
    explicit PaintWatch(QWidget* window)
        : window_(window) {
        window_->installEventFilter(this);
        QObject::connect(&timer_, &QTimer::timeout, window_, [this] { window_->update(); });
        timer_.start(20);
    }
    ~PaintWatch() override { stop(); }
    void stop() {
        timer_.stop();
        window_->removeEventFilter(this);
    }
    std::size_t count() const { return paints_.size(); }
    Clock::duration longestGapAfter(Clock::time_point start) const {
        Clock::duration longest{};
        for (std::size_t i = 1; i < paints_.size(); ++i)
            if (paints_[i - 1] > start)
                longest = std::max(longest, paints_[i] - paints_[i - 1]);
        return longest;
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            paints_.push_back(Clock::now());
        return false;
    }

private:
    QWidget* window_;
    QTimer timer_;
    std::vector<Clock::time_point> paints_;
};

class RunCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.file("quelle/brief.txt", "Hallo");
        tree.file("quelle/Bücher/liste.txt", "eins");
        tree.file("quelle/Bücher/alt/bild.doc", "zwei");
        tree.folder("ziel");
        window = std::make_unique<TTrelvaniMainform>(
            scripted.services(),
            trelvani::app::AppPaths{text(tree.path("prog.ini")), text(tree.path("state.ini")), "/home/jörg/",
                                    text(tree.path("runs"))});
        window->setAutoConnectDrive([this] { ++connects; });
        window->Quelle->setText(text(tree.path("quelle")));
        window->Ziel->setText(text(tree.path("ziel")));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->Filter->setFocus();
    }

    static QString text(const fs::path& p) { return QString::fromStdString(p.string()); }
    // The source is one 48 MiB film, to be copied over the old copy on the slow stick, which the
    // window's destination names; where that old copy lies.
    fs::path filmOntoStick(const trelvani::test::SlowMount& slow) {
        fs::remove_all(tree.path("quelle"));
        tree.file("quelle/film.mkv", std::string(48 << 20, 'f'));
        const fs::path onStick = slow.path() / tree.path("quelle/film.mkv").relative_path();
        fs::create_directories(onStick.parent_path());
        std::ofstream(onStick, std::ios::binary) << "die alte Fassung";
        window->Ziel->setText(text(slow.path()));
        window->Optionen->setItemIndex(1);
        return onStick;
    }
    // Where the destination mirrors a source file: the destination folder + the whole source path.
    fs::path mirrored(const std::string& relative) const {
        return tree.path("ziel") / tree.path("quelle/" + relative).relative_path();
    }
    fs::path report() const { return tree.path("ziel/Tolvrin.txt"); }
    void press(const char* keys) { QTest::keySequence(QApplication::focusWidget(), QKeySequence(keys)); }

    // Calls action whenever the caption changes to a text that starts with prefix; status texts
    // are set right before the window lets events run.
    void onCaption(const QString& prefix, std::function<void()> action) {
        QObject::connect(window.get(), &QWidget::windowTitleChanged, window.get(),
                         [prefix, action](const QString& title) {
                             if (title.startsWith(prefix))
                                 action();
                         });
    }

    QStringList shown(const QString& kind) const {
        QStringList texts;
        for (const auto& s : scripted.prompt.shown())
            if (s.kind == kind)
                texts << s.text;
        return texts;
    }

    trelvani::test::TempTree tree;
    trelvani::test::ScriptedServices scripted;
    std::unique_ptr<TTrelvaniMainform> window;
    int connects = 0;
};

TEST_F(RunCommandsTest, TestRunAsksNothingReportsDifferencesAndOpensTheReportOnYes) {
    scripted.prompt.answer(true);
    press("Ctrl+T");
    EXPECT_TRUE(shown("confirmation").isEmpty());
    ASSERT_EQ(shown("informationYesNo").size(), 1);
    const std::string result = shown("informationYesNo").first().toStdString();
    EXPECT_EQ(trelvani::test::WithoutSizeSentence(result),
              "Verleich beendet, 3 von 3 Dateien sind unterschiedlich. Wollen sie die Meldungen einsehen?");
    // The bytes a copy would write ("Hallo", "eins", "zwei") and the room where they would go.
    EXPECT_NE(result.find("\n\nEin Kopieren würde 13 Bytes schreiben, auf dem Ziel sind "),
              std::string::npos);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(window->copiedCount(), 3);
    EXPECT_EQ(window->totalCount(), 3);
    EXPECT_FALSE(fs::exists(mirrored("brief.txt")));

    const auto lines = ReportLines(report());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(EndsWith(lines[0], ": Suche Dateien mit Filter: *.* für Backup/Synchronisieren in " +
                                       tree.path("quelle").string()));
    EXPECT_TRUE(EndsWith(lines[1], ": Start Backup/Synchronisieren"));
    int changed = 0;
    for (int i = 2; i < 5; ++i)
        changed += lines[i].rfind("Verändert: " + tree.path("quelle").string() + "/", 0) == 0;
    EXPECT_EQ(changed, 3);
    EXPECT_TRUE(EndsWith(lines[5], ": Kopieren beendet, 3 Dateien kopiert"));

    ASSERT_EQ(scripted.opener.opened.size(), 1);
    EXPECT_EQ(scripted.opener.opened[0], QUrl::fromLocalFile(text(report())));
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(shown("error").isEmpty());

    // With no program for it, the user hears which report could not be opened.
    scripted.opener.succeeds = false;
    scripted.prompt.answer(true);
    press("Ctrl+T");
    EXPECT_EQ(shown("error"),
              QStringList(text(report()) + " kann nicht geöffnet werden: kein Programm dafür eingerichtet."));
}

TEST_F(RunCommandsTest, CopyAsksFirstThenCopiesAndTellsTheCounts) {
    scripted.prompt.answer(true);  // the question
    scripted.prompt.answer(false); // don't open the report
    press("Ctrl+K");
    EXPECT_EQ(shown("confirmation"),
              QStringList("Kopieren/Synchronisieren vom Pfad " + window->Quelle->text() + " nach " +
                          window->Ziel->text() + "?"));
    EXPECT_EQ(shown("informationYesNo"),
              QStringList("Kopieren beendet, 3 von 3 Dateien kopiert/überschrieben. Wollen sie die Meldungen "
                          "einsehen?"));
    EXPECT_TRUE(fs::exists(mirrored("Bücher/alt/bild.doc")));
    EXPECT_TRUE(fs::exists(report()));
    EXPECT_TRUE(scripted.opener.opened.isEmpty());

    // Nothing changed: the second copy copies nothing.
    scripted.prompt.answer(true);
    press("Ctrl+K");
    EXPECT_EQ(shown("informationYesNo").last(),
              "Kopieren beendet, 0 von 3 Dateien kopiert/überschrieben. Wollen sie die Meldungen einsehen?");
}

// A window left open after a copy holds neither the destination nor a run mark: a scheduled run into
// the same destination goes ahead.
TEST_F(RunCommandsTest, AWindowLeftOpenAfterARunHoldsNoDestination) {
    for (const char* keys : {"Ctrl+K", "Ctrl+T"}) {
        SCOPED_TRACE(keys);
        scripted.prompt.answer(true);
        press(keys);
        ASSERT_TRUE(fs::exists(report()));
        trelvani::platform::DestinationLock other;
        EXPECT_EQ(other.take(tree.path("runs").string(), fs::canonical(tree.path("ziel")).string()),
                  trelvani::platform::DestinationLock::Outcome::Taken);
        for (const auto& e : fs::directory_iterator(tree.path("runs")))
            EXPECT_NE(e.path().filename().string().rfind("run-", 0), 0u) << e.path();
    }
}

// Without its report the result is all the user has: the counts and the failures still show, after
// the error that names the report.
TEST_F(RunCommandsTest, AReportThatCannotBeWrittenStillLeavesTheResult) {
    tree.folder("ziel/Tolvrin.txt/besetzt");                // a folder where the report goes
    fs::create_directories(mirrored("brief.txt") / "drin"); // and one where a file goes
    scripted.prompt.answer(true);
    press("Ctrl+K");
    const auto errors = shown("error");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Der Bericht " + text(report()) + " konnte nicht geschrieben werden: "))
        << errors[0].toStdString();
    ASSERT_EQ(shown("information").size(), 1);
    EXPECT_EQ(shown("information")[0],
              "Kopieren beendet, 2 von 3 Dateien kopiert/überschrieben.\n\nAchtung: 1 Datei oder Ordner "
              "konnte nicht gelesen oder kopiert werden (siehe Bericht).");
    EXPECT_TRUE(shown("informationYesNo").isEmpty());
    EXPECT_TRUE(shown("warningYesNo").isEmpty());
}

// A logout or kill while a box waits for an answer: the box is answered No, the window closes, and the
// program does not wait on anyone.
TEST_F(RunCommandsTest, TerminationWithTheResultBoxOpenEndsTheWindow) {
    trelvani::gui::MessageBoxPrompt boxes;
    TTrelvaniMainform real({boxes, scripted.opener, scripted.fileDialogs},
                           trelvani::app::AppPaths{text(tree.path("prog2.ini")),
                                                   text(tree.path("state2.ini")), "/home/jörg/",
                                                   text(tree.path("runs"))});
    real.Quelle->setText(text(tree.path("quelle")));
    real.Ziel->setText(text(tree.path("ziel")));
    real.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&real));
    real.EndOnTerminationRequests();
    QString boxText;
    std::chrono::steady_clock::time_point asked{};
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &real, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || asked != std::chrono::steady_clock::time_point{})
            return;
        boxText = box->text();
        asked = std::chrono::steady_clock::now();
        kill(getpid(), SIGTERM);
    });
    watch.start(20);
    real.Filter->setFocus();
    press("Ctrl+T");
    const auto ended = std::chrono::steady_clock::now();
    watch.stop();
    EXPECT_TRUE(boxText.startsWith("Verleich beendet, 3 von 3 Dateien sind unterschiedlich."))
        << boxText.toStdString();
    EXPECT_FALSE(real.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_LT(ended - asked, std::chrono::seconds(2));
    EXPECT_TRUE(scripted.opener.opened.isEmpty()) << "the box was answered No";
    EXPECT_TRUE(fs::exists(tree.path("prog2.ini"))) << "the window's settings were written on the way out";
}

TEST_F(RunCommandsTest, ThePolicyAndVerificationChosenInTheWindowReachTheEngine) {
    // An older copy on the destination: "never overwrite" keeps it, "always" replaces it.
    const auto old = tree.file(fs::relative(mirrored("brief.txt"), tree.root()).string(), "alt");
    fs::last_write_time(old, fs::last_write_time(tree.path("quelle/brief.txt")) - std::chrono::hours(1));
    struct Case {
        int policy;
        bool verify;
        std::int32_t copied;
        const char* oldCopy;
    };
    // Each row is clicked into the window; the verification box is clicked each time, so it toggles.
    const Case cases[] = {{2, true, 2, "alt"}, {1, false, 3, "Hallo"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        QTest::mouseClick(window->Optionen->buttons().at(c.policy), Qt::LeftButton);
        QTest::mouseClick(window->Verifity, Qt::LeftButton);
        ASSERT_EQ(window->Verifity->isChecked(), c.verify);
        scripted.prompt.answer(true);
        scripted.prompt.answer(false);
        press("Ctrl+K");
        EXPECT_EQ(window->engineState().OverwriteMode, c.policy);
        EXPECT_EQ(window->engineState().VerifyCopies, c.verify);
        EXPECT_EQ(window->copiedCount(), c.copied);
        std::ifstream in(old);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.oldCopy);
    }
}

// A run with failures does not look like a clean one: the counts and the warning icon.
TEST_F(RunCommandsTest, FailuresAreCountedInTheResultMessage) {
    // A folder where a file should go: that file cannot be written.
    tree.folder(fs::relative(mirrored("brief.txt"), tree.root()).string() + "/drin");
    scripted.prompt.answer(true);
    scripted.prompt.answer(false);
    press("Ctrl+K");
    EXPECT_TRUE(shown("informationYesNo").isEmpty());
    EXPECT_EQ(
        shown("warningYesNo"),
        QStringList("Kopieren beendet, 2 von 3 Dateien kopiert/überschrieben. Wollen sie die Meldungen "
                    "einsehen?\n\nAchtung: 1 Datei oder Ordner konnte nicht gelesen oder kopiert werden "
                    "(siehe Bericht)."));
}

// Copying a film to a slow stick: the window repaints and Abbrechen answers while one large file
// is written, and the cancel keeps the stick's old copy.
TEST_F(RunCommandsTest, TheWindowStaysAliveDuringALargeFileAndItsCancelKeepsTheOldCopy) {
    tree.folder("langsam");
    trelvani::test::SlowMount slow(tree.path("langsam"), tree.path("stick"), 20, 0);
    if (!slow.ok())
        GTEST_SKIP() << slow.why();
    const fs::path onStick = filmOntoStick(slow);

    using Clock = std::chrono::steady_clock;
    PaintWatch paints(window.get());
    QTimer::singleShot(800, window.get(), [&] { QTest::mouseClick(window->Abbrechen, Qt::LeftButton); });

    scripted.prompt.answer(true);
    scripted.prompt.answer(false);
    const auto start = Clock::now();
    press("Ctrl+K");
    const auto took = Clock::now() - start;
    paints.stop();

    EXPECT_EQ(
        shown("informationYesNo"),
        QStringList("Kopieren abgebrochen, 0 von 1 Dateien kopiert/überschrieben. Wollen sie die Meldungen "
                    "einsehen?"));
    EXPECT_LT(took, std::chrono::seconds(3)) << "48 MiB at this speed take over 7 s";
    // Repainted all along: the longest gap is the bound; the count only shows it was more than once (a
    // sanitizer's slow build paints fewer times in the same 0.8 s).
    EXPECT_GT(paints.count(), 5u);
    EXPECT_LT(paints.longestGapAfter(start), trelvani::test::ResponseBound(std::chrono::milliseconds(250)));
    std::ifstream in(onStick, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "die alte Fassung");
    EXPECT_EQ(trelvani::test::TempLeftovers(tree.path("langsam")), std::vector<std::string>{});
}

// One large file onto a slow medium: the panel below the controls shows the bytes, the file and the
// time left, changing while the file is copied, and goes away with the run.
TEST_F(RunCommandsTest, TheProgressOfOneLargeFileReachesTheWindow) {
    tree.folder("langsam");
    trelvani::test::SlowMount slow(tree.path("langsam"), tree.path("stick"), 20, 0);
    if (!slow.ok())
        GTEST_SKIP() << slow.why();
    fs::remove_all(tree.path("quelle"));
    const fs::path film = tree.file("quelle/film.mkv", std::string(48 << 20, 'f'));
    window->Ziel->setText(text(slow.path()));
    const int designedHeight = window->height();
    const auto* panel = window->FortschrittPanel;
    const auto* bar = panel->findChild<QProgressBar*>(QStringLiteral("Fortschritt"));
    const auto* file = panel->findChild<QLabel*>(QStringLiteral("FortschrittDatei"));
    const auto* time = panel->findChild<QLabel*>(QStringLiteral("FortschrittZeit"));
    ASSERT_TRUE(bar && file && time);

    std::set<int> values;
    std::set<QString> times;
    bool shown = false;
    QString fileShown;
    int heightDuring = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, window.get(), [&] {
        if (!panel->isVisible())
            return;
        shown = true;
        heightDuring = window->height();
        values.insert(bar->value());
        times.insert(time->text());
        fileShown = file->text();
    });
    sample.start(100);
    QTimer::singleShot(1500, window.get(), [&] { QTest::mouseClick(window->Abbrechen, Qt::LeftButton); });
    scripted.prompt.answer(true);
    scripted.prompt.answer(false);
    press("Ctrl+K");
    sample.stop();

    EXPECT_TRUE(shown);
    EXPECT_GE(values.size(), 3u) << "the bar moves within the one file";
    EXPECT_GT(*values.rbegin(), 0);
    EXPECT_LT(*values.rbegin(), 100);
    EXPECT_GE(times.size(), 3u);
    bool timeLeft = false;
    for (const auto& t : times)
        timeLeft = timeLeft ||
                   (t.contains(QStringLiteral(" von 48,0 MB (")) && t.contains(QStringLiteral(", noch ")));
    EXPECT_TRUE(timeLeft) << times.begin()->toStdString();
    EXPECT_TRUE(fileShown.endsWith(QStringLiteral("film.mkv"))) << fileShown.toStdString();
    EXPECT_GT(heightDuring, designedHeight);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(window->height(), designedHeight);
    EXPECT_TRUE(film.has_filename());
}

// A medium that hangs in the middle of a run (a share gone away): Abbrechen still ends the run
// within about a second, with its report, and the next run goes on as usual.
TEST_F(RunCommandsTest, ACancelWhileTheMediumHangsEndsTheRunAtOnce) {
    tree.folder("hinten");
    trelvani::test::SlowMount slow(tree.path("hinten"), tree.path("haengt"), 0, 6'000);
    if (!slow.ok())
        GTEST_SKIP() << slow.why();
    std::ofstream(tree.path("hinten/block-film.mkv")) << "Film";
    const QString quelle = window->Quelle->text();
    window->Quelle->setText(text(slow.path()));
    QTimer::singleShot(500, window.get(), [&] { QTest::mouseClick(window->Abbrechen, Qt::LeftButton); });
    scripted.prompt.answer(true);
    scripted.prompt.answer(false);
    const auto start = std::chrono::steady_clock::now();
    press("Ctrl+K");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_EQ(
        shown("informationYesNo"),
        QStringList("Kopieren abgebrochen, 0 von 1 Dateien kopiert/überschrieben. Wollen sie die Meldungen "
                    "einsehen?"));
    EXPECT_TRUE(fs::exists(report()));

    window->Quelle->setText(quelle);
    scripted.prompt.answer(true);
    scripted.prompt.answer(false);
    press("Ctrl+K");
    EXPECT_EQ(shown("informationYesNo").value(1),
              "Kopieren beendet, 3 von 3 Dateien kopiert/überschrieben. Wollen sie die Meldungen einsehen?");
}

// A destination that holds its renames: the window repaints and answers all along, Abbrechen gives the
// run up, and the report, which the same medium holds too, is given up about a second later.
TEST_F(RunCommandsTest, TheWindowNeverWaitsOnADestinationThatHoldsItsCalls) {
    tree.folder("hinten");
    trelvani::test::SlowMount share(tree.path("hinten"), tree.path("share"),
                                    {.holdFile = tree.path("halten")});
    if (!share.ok())
        GTEST_SKIP() << share.why();
    ASSERT_TRUE(share.hold({"rename"}));
    window->Ziel->setText(text(share.path()));

    using Clock = std::chrono::steady_clock;
    PaintWatch paints(window.get());
    QTimer::singleShot(500, window.get(), [&] { QTest::mouseClick(window->Abbrechen, Qt::LeftButton); });
    scripted.prompt.answer(true);
    const auto start = Clock::now();
    press("Ctrl+K");
    const auto took = Clock::now() - start;
    paints.stop();
    ASSERT_TRUE(share.release());

    EXPECT_LT(took, std::chrono::milliseconds(4000)) << "a second for the run, one for the report";
    EXPECT_TRUE(window->lastRun().abandoned);
    EXPECT_EQ(shown("error"),
              QStringList(QStringLiteral("Der Bericht %1/Tolvrin.txt konnte nicht geschrieben "
                                         "werden: der Datenträger antwortet nicht, der Bericht "
                                         "kann noch verspätet erscheinen")
                              .arg(text(share.path()))));
    EXPECT_GT(paints.count(), 20u);
    EXPECT_LT(paints.longestGapAfter(start), trelvani::test::ResponseBound(std::chrono::milliseconds(250)));
}

TEST_F(RunCommandsTest, NoToTheQuestionChangesNothing) {
    for (const char* keys : {"Ctrl+K", "Ctrl+R"}) {
        SCOPED_TRACE(keys);
        const QString caption = window->windowTitle();
        press(keys);
        EXPECT_EQ(connects, 0);
        EXPECT_FALSE(fs::exists(report()));
        EXPECT_EQ(window->windowTitle(), caption);
        EXPECT_EQ(window->totalCount(), 0);
    }
    EXPECT_EQ(shown("confirmation").size(), 2);
    EXPECT_TRUE(shown("informationYesNo").isEmpty());
}

TEST_F(RunCommandsTest, RestoreSwapsTheFoldersAndStillReportsIntoZiel) {
    tree.file("ziel/gesichert.txt", "zurück");
    tree.folder("zurueck");
    window->Quelle->setText(text(tree.path("zurueck")));
    window->Filter->setText("*.txt");
    scripted.prompt.answer(true);
    scripted.prompt.answer(false);
    press("Ctrl+R");
    EXPECT_EQ(shown("confirmation"), QStringList("Kopieren/Synchronisieren vom Pfad " + window->Ziel->text() +
                                                 " nach " + window->Quelle->text() + "?"));
    // The destination mirrors the whole path of the file below the former destination.
    EXPECT_TRUE(fs::exists(tree.path("zurueck") / tree.path("ziel/gesichert.txt").relative_path()));
    EXPECT_TRUE(fs::exists(report()));
    EXPECT_EQ(window->copiedCount(), 1);
}

TEST_F(RunCommandsTest, MissingDestinationDriveShowsOnlyTheError) {
    struct Case {
        const char* keys;
        bool quelleIsTheDestination;
    };
    for (const Case& c : {Case{"Ctrl+T", false}, Case{"Ctrl+K", false}, Case{"Ctrl+R", true}}) {
        SCOPED_TRACE(c.keys);
        const QString unplugged = "/media/niemand/KEINSTICK/Sicherung";
        window->Quelle->setText(c.quelleIsTheDestination ? unplugged : text(tree.path("quelle")));
        window->Ziel->setText(c.quelleIsTheDestination ? text(tree.path("ziel")) : unplugged);
        const QString caption = window->windowTitle();
        const int before = scripted.prompt.shown().size();
        scripted.prompt.answer(true);
        press(c.keys);
        const auto& all = scripted.prompt.shown();
        ASSERT_FALSE(all.isEmpty());
        EXPECT_EQ(all.last().kind, "error");
        EXPECT_EQ(all.last().text, "Ziellaufwerk nicht verbunden!");
        EXPECT_EQ(all.size() - before, QString(c.keys) == "Ctrl+T" ? 1 : 2);
        EXPECT_EQ(window->windowTitle(), caption);
        EXPECT_EQ(window->totalCount(), 0);
        EXPECT_FALSE(fs::exists(report()));
    }
}

TEST_F(RunCommandsTest, CancelDuringTheCollectionSkipsTheCopyPass) {
    // The second pattern's walk stops at its first folder with a match: x/y holds the only ".doc".
    window->Filter->setText("*.txt;*.doc");
    bool queued = false;
    onCaption("2 Dateien gefunden", [&] {
        if (!queued)
            QueueKeys(window->Filter, Qt::Key_C, Qt::ControlModifier);
        queued = true;
    });
    scripted.prompt.answer(true);
    scripted.prompt.answer(false);
    press("Ctrl+K");
    EXPECT_TRUE(queued);
    EXPECT_EQ(
        shown("informationYesNo").value(0),
        "Kopieren abgebrochen, 0 von 3 Dateien kopiert/überschrieben. Wollen sie die Meldungen einsehen?");
    EXPECT_FALSE(fs::exists(mirrored("brief.txt")));
    EXPECT_TRUE(fs::exists(report()));
}

TEST_F(RunCommandsTest, CancelDuringTheCopyPassStopsAfterTheNextHundred) {
    for (int i = 0; i < 250; ++i)
        tree.file("quelle/viele/datei" + std::to_string(i) + ".dat", std::to_string(i));
    window->Filter->setText("*.dat");
    onCaption("100 von 250", [&] { QueueKeys(window->Filter, Qt::Key_Return, Qt::NoModifier); });
    scripted.prompt.answer(true);
    scripted.prompt.answer(false);
    press("Ctrl+K");
    EXPECT_EQ(shown("informationYesNo").value(0),
              "Kopieren abgebrochen, 100 von 250 Dateien kopiert/überschrieben. Wollen sie die Meldungen "
              "einsehen?");
    int copied = 0;
    for (const auto& e : fs::directory_iterator(mirrored("viele")))
        copied += e.is_regular_file();
    EXPECT_EQ(copied, 100);
}

TEST_F(RunCommandsTest, DuringARunOtherRunsConfigurationAndNetworkDriveCommandsAreRefused) {
    QString captionAfterRefusal;
    bool once = false;
    QWidget networkDriveDialog;
    window->setNetworkDriveDialog(&networkDriveDialog);
    bool dialogShownDuringTheRun = false;
    onCaption("3 Dateien gefunden", [&] {
        if (once)
            return;
        once = true;
        QueueKeys(window->Filter, Qt::Key_K, Qt::ControlModifier);
        QueueKeys(window->Filter, Qt::Key_L, Qt::ControlModifier);
        QMetaObject::invokeMethod(
            window.get(),
            [&] {
                window->Netzwerklaufwerk1->trigger();
                dialogShownDuringTheRun = networkDriveDialog.isVisible();
            },
            Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            window.get(), [&] { captionAfterRefusal = window->windowTitle(); }, Qt::QueuedConnection);
    });
    scripted.prompt.answer(false);
    press("Ctrl+T");
    EXPECT_EQ(captionAfterRefusal, "Bitte warten: ein Test oder Kopiervorgang läuft noch.");
    EXPECT_TRUE(shown("confirmation").isEmpty());
    EXPECT_TRUE(scripted.fileDialogs.asked().isEmpty());
    EXPECT_EQ(shown("informationYesNo").size(), 1);
    EXPECT_FALSE(window->runInProgress());
    EXPECT_FALSE(dialogShownDuringTheRun);
    // Afterwards the commands work again.
    press("Ctrl+K");
    EXPECT_EQ(shown("confirmation").size(), 1);
    window->Netzwerklaufwerk1->trigger();
    EXPECT_TRUE(networkDriveDialog.isVisible());
}

TEST_F(RunCommandsTest, ClosingDuringARunCancelsAndClosesOnceTheRunHasReturned) {
    bool waitCursor = false;
    onCaption("3 Dateien gefunden", [&] {
        waitCursor = window->cursor().shape() == Qt::WaitCursor;
        QMetaObject::invokeMethod(window.get(), &QWidget::close, Qt::QueuedConnection);
    });
    press("Ctrl+T");
    EXPECT_TRUE(waitCursor);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->cancelRequested());
    EXPECT_TRUE(shown("informationYesNo").isEmpty());
    EXPECT_TRUE(fs::exists(report()));
    EXPECT_TRUE(fs::exists(tree.path("prog.ini"))); // the configuration was written on the way out
}

// A logout or kill during a long copy: the run stops as a cancel does, writes its report, leaves no
// temporary file, and the window closes without a question nobody will answer.
TEST_F(RunCommandsTest, TerminationDuringALongCopyWritesTheReportAndCloses) {
    tree.folder("langsam");
    trelvani::test::SlowMount slow(tree.path("langsam"), tree.path("stick"), 20, 0);
    if (!slow.ok())
        GTEST_SKIP() << slow.why();
    const fs::path onStick = filmOntoStick(slow);
    window->EndOnTerminationRequests();
    QTimer::singleShot(800, window.get(), [] { kill(getpid(), SIGTERM); });

    scripted.prompt.answer(true);
    press("Ctrl+K");
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(scripted.prompt.shown().size(), 1u) << "only the question before the copy";
    const auto lines = ReportLines(slow.path() / "Tolvrin.txt");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(EndsWith(lines[1], ": Start Backup/Synchronisieren")) << lines[1];
    std::ifstream in(onStick, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "die alte Fassung");
    EXPECT_EQ(trelvani::test::TempLeftovers(tree.path("langsam")), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(tree.path("prog.ini")));
}

// The automatic connection may wait a long time; a close meanwhile means no run at all.
TEST_F(RunCommandsTest, ACloseDuringTheAutomaticConnectionRunsNothing) {
    window->setAutoConnectDrive([this] { window->close(); });
    scripted.prompt.answer(true);
    press("Ctrl+K");
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(fs::exists(mirrored("brief.txt")));
    EXPECT_FALSE(fs::exists(report()));
    EXPECT_EQ(scripted.prompt.shown().size(), 1u);
}

// A test run creates no folders, so its report has nowhere to go in a destination not there yet: the
// error says so, and the result of the test still shows, without the offer of a report.
TEST_F(RunCommandsTest, ATestRunIntoAFolderNotThereYetStillShowsItsResult) {
    // Umlauts in the path: the reason is still whole (it was once cut at the path's UTF-8 byte count).
    window->Ziel->setText(text(tree.path("fehlt/Bücher/Ärger")));
    press("Ctrl+T");
    const auto errors = shown("error");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0],
              "Der Bericht " + text(tree.path("fehlt/Bücher/Ärger/Tolvrin.txt")) +
                  " konnte nicht geschrieben werden: der Zielordner existiert noch nicht (ein Test "
                  "legt nichts an)");
    EXPECT_TRUE(shown("informationYesNo").isEmpty());
    ASSERT_EQ(shown("information").size(), 1);
    const std::string result = shown("information").first().toStdString();
    EXPECT_EQ(trelvani::test::WithoutSizeSentence(result),
              "Verleich beendet, 3 von 3 Dateien sind unterschiedlich.");
    EXPECT_NE(result.find("Ein Kopieren würde 13 Bytes schreiben, auf dem Ziel sind "), std::string::npos)
        << result;
    EXPECT_FALSE(fs::exists(tree.path("fehlt")));
    EXPECT_EQ(window->copiedCount(), 3);
    EXPECT_EQ(window->totalCount(), 3);
}

TEST_F(RunCommandsTest, ExclusionModeLeavesOutWhatThePatternsName) {
    window->Ausschluss->setChecked(true);
    window->Filter->setText("*.TXT");
    press("Ctrl+T");
    EXPECT_EQ(window->totalCount(), 1);
    window->Filter->setText("*.*");
    press("Ctrl+T");
    EXPECT_EQ(window->totalCount(), 0);
    EXPECT_EQ(window->copiedCount(), 0);
}

TEST_F(RunCommandsTest, FilterDisplayShowsTheItems) {
    window->Filter->setText("*.txt; \"Meine Briefe.doc\";");
    press("Ctrl+F");
    EXPECT_EQ(shown("information"), QStringList("Filter:\r*.txt\r\nMeine Briefe.doc\r\n\r\n"));
}

} // namespace

// The window's copy keeps what it replaces while its setting says so, the restore never; the restore's
// walk leaves the versions out with one line; a test run's box says what they take, after the size.
TEST_F(RunCommandsTest, ACopyKeepsVersionsAsSetTheRestoreNoneAndATestSaysWhatTheyTake) {
    const auto copyNow = [&] {
        scripted.prompt.answer(true);
        scripted.prompt.answer(false);
        press("Ctrl+K");
    };
    const auto changeBrief = [&](const std::string& content) {
        tree.file("quelle/brief.txt", content);
        fs::last_write_time(tree.path("quelle/brief.txt"),
                            fs::last_write_time(mirrored("brief.txt")) + std::chrono::minutes(1));
    };
    const auto runs = [&] {
        std::vector<fs::path> out;
        if (fs::exists(tree.path("ziel/Trelvani-Versionen")))
            for (const auto& e : fs::directory_iterator(tree.path("ziel/Trelvani-Versionen")))
                out.push_back(e.path());
        return out;
    };
    ASSERT_TRUE(window->keepVersions());
    copyNow();
    changeBrief("Hallo, zweite Fassung");
    copyNow();
    ASSERT_EQ(runs().size(), 1u);
    const fs::path kept = runs()[0] / tree.path("quelle/brief.txt").relative_path();
    EXPECT_EQ(trelvani::test::ReadFile(kept), "Hallo");
    EXPECT_EQ(trelvani::test::ReadFile(mirrored("brief.txt")), "Hallo, zweite Fassung");
    const auto lines = ReportLines(report());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "1 ersetzte Datei aufbewahrt in " + runs()[0].string()),
              lines.end());

    // Off: replaced without a version.
    window->setVersions(false, 30);
    changeBrief("dritte Fassung");
    copyNow();
    EXPECT_EQ(runs().size(), 1u);
    EXPECT_EQ(trelvani::test::ReadFile(mirrored("brief.txt")), "dritte Fassung");

    // The restore writes into the source folder: it keeps nothing there, and leaves the versions out.
    window->setVersions(true, 30);
    tree.folder("zurueck");
    const QString quelle = window->Quelle->text();
    window->Quelle->setText(text(tree.path("zurueck")));
    window->Optionen->setItemIndex(1);
    scripted.prompt.answer(true);
    scripted.prompt.answer(false);
    press("Ctrl+R");
    EXPECT_EQ(window->copiedCount(), 4); // the three files and the report of the last copy
    bool anyVersion = false;
    for (const auto& e : fs::recursive_directory_iterator(tree.path("zurueck")))
        anyVersion = anyVersion || e.path().filename() == "Trelvani-Versionen";
    EXPECT_FALSE(anyVersion);
    const std::string versions = tree.path("ziel/Trelvani-Versionen").string() + "/";
    const auto restored = ReportLines(report());
    EXPECT_EQ(std::count_if(restored.begin(), restored.end(),
                            [&](const std::string& l) {
                                return l.rfind("Übersprungen: " + versions + " -> ", 0) == 0 &&
                                       EndsWith(l, ": übersprungen, aufbewahrte Versionen ersetzter Dateien");
                            }),
              1);
    window->Quelle->setText(quelle);

    scripted.prompt.answer(false);
    press("Ctrl+T");
    const std::string result = shown("informationYesNo").last().toStdString();
    EXPECT_TRUE(
        EndsWith(result, " frei. Die aufbewahrten Versionen ersetzter Dateien belegen auf dem Ziel 5 Bytes."))
        << result;
}
