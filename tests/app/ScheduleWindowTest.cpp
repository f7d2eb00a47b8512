// Schedules through the real window: the notice of a scheduled run that failed, shown once at the next
// start, and the schedule dialog reached through the menu.
#include "app/ScheduleDialog.h"
#include "app/TrelvaniMain.h"
#include "common/ScheduleRecords.h"
#include "gui/FolderField.h"
#include "tests/support/ScriptedServices.h"
#include "tests/support/TempTree.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimeEdit>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using trelvani::app::AppPaths;
using trelvani::app::ScheduleDialog;
using trelvani::app::TTrelvaniMainform;
namespace fs = std::filesystem;

namespace {

// Goes through UTF-8, so names with umlauts such as "Bücher sichern.ini" survive where the file
// system's narrow encoding is UTF-8.
QString Q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Binary mode keeps line ends as they are on disk, which the search for "\r\n" in the dialog test
// relies on. A file that can't be opened gives an empty string, so a search in it fails.
std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets a fresh tree and fresh scripted services. The window runs inside the test and
// trelvani-cli as a child process; the two meet in the records folder that schedules() names and
// in the configuration files.
class ScheduleWindowTest : public ::testing::Test {
protected:
    // Quelle holds one small file, so the counts in the notices can be foretold. The runtime
    // folder is open to its owner alone, as a folder named by XDG_RUNTIME_DIR has to be.
    void SetUp() override {
        tree.file("Quelle/brief.txt", "Hallo");
        tree.folder("Ziel");
        tree.folder("home");
        tree.folder("runtime");
        fs::permissions(tree.path("runtime"), fs::perms::owner_all);
    }

    // The built trelvani-cli with a home of its own, as the system starts it for a schedule.
    int cli(const QStringList& arguments) {
        // Runs the program to its end and hands back its exit code. Only the child gets the
        // changed environment; the test's own process keeps its variables.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both variables point into the tree, so the child's records land in the folder that
        // schedules() hands to the window and the user's real settings stay untouched.
        env.insert("HOME", Q(tree.path("home")));
        env.insert("XDG_CONFIG_HOME", Q(tree.path("home/.config")));
        // No desktop answers here: the notice has nowhere to go, and the run must not wait for it.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Q(tree.path("kein-bus")));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TRELVANI_CLI), arguments);
        // Also false when the program could not be started. -1 is none of the exit codes the tests
        // expect, so a hang or a missing binary fails the comparison.
        if (!process.waitForFinished(60000))
            return -1;
        return process.exitCode();
    }

    // Must match the place the child derives from the XDG_CONFIG_HOME set in cli(); if the two
    // drift apart, the window finds no failed run to tell of.
    std::string schedules() const { return tree.path("home/.config/Halvoren/trelvani/schedules").string(); }

    // Builds a window as a new program start would. Repeated calls within one test use the same
    // ini, state and records paths, so a later window sees what an earlier one left behind;
    // create_directories accepts folders that already exist.
    std::unique_ptr<TTrelvaniMainform> start() {
        fs::create_directories(tree.path("prog"));
        fs::create_directories(tree.path("state"));
        return std::make_unique<TTrelvaniMainform>(scripted.services(),
                                                   AppPaths{Q(tree.path("prog/trelvani.ini")),
                                                            Q(tree.path("state/trelvani.ini")),
                                                            Q(tree.path("Dokumente")) + "/",
                                                            {},
                                                            Q(schedules()),
                                                            QStringLiteral(TRELVANI_CLI)});
    }

    // Writes a configuration that differs from the others only in its target, and returns its
    // path. The source is the tree's Quelle each time, so what a run does depends on ziel and on
    // the state of the tree.
    fs::path config(const std::string& name, const std::string& ziel) {
        return tree.file(name,
                         "[Konfiguration]\nQuelle=" + tree.path("Quelle").string() + "\nZiel=" + ziel + "\n");
    }

    // Both members outlive the windows, which are locals of the test bodies and are destroyed
    // before the fixture.
    trelvani::test::TempTree tree;
    trelvani::test::ScriptedServices scripted;
};

// Matches the form of a moment, such as "04.01.2027 18:30", not its value, since the runs take
// place at the time of the test.
const QString DateTime = QStringLiteral(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d)");

} // namespace

// Two scheduled runs failed while no window was open: the medium was missing (exit 3, no report), and a
// file could not be copied (exit 1, with its report). The next start tells of each once; the report
// opens on Yes. A later start tells nothing, and a run that went well is never told.
TEST_F(ScheduleWindowTest, AFailedScheduledRunIsToldOnceAtTheNextStart) {
    // Nothing is mounted at this path, which is what makes the run end with 3 before it can write
    // a report.
    const fs::path stick = config("Stick.ini", "/media/niemand/KEINSTICK/Sicherung");
    const fs::path fotos = config("Fotos.ini", tree.path("Ziel").string());
    const fs::path gut = config("Gut.ini", tree.path("Ziel").string());
    // The first element spells out std::pair so that the list's type can be deduced; the other two
    // convert to it. All three schedules are recorded before a run takes place, under the names
    // the notices are looked up by.
    for (const auto& [file, name] : {std::pair{stick, "Stick"}, {fotos, "Fotos"}, {gut, "Gut"}})
        ASSERT_TRUE(trelvani::common::RecordSchedule(schedules(), file.string(), name, "daily 06:30"));
    // A folder where the file must go: that file fails.
    tree.folder("Ziel" + tree.path("Quelle/brief.txt").string() + "/drin");
    // A second file that can be copied, so the run gets past the blocked one and the notice counts
    // exactly one failure.
    tree.file("Quelle/neu.txt", "neu");

    ASSERT_EQ(cli({"copy", "--config", Q(stick), "--quiet"}), 3);
    ASSERT_EQ(cli({"copy", "--config", Q(fotos), "--quiet"}), 1);
    // Fotos and Gut share this target. The folder standing in the way of brief.txt has to go
    // before Gut can end with 0.
    fs::remove_all(tree.path("Ziel"));
    fs::create_directories(tree.path("Ziel"));
    ASSERT_EQ(cli({"copy", "--config", Q(gut), "--quiet"}), 0);

    // Set before the window starts, because the notices come up by themselves. Only the question
    // about the report uses the answer; the notice without a report is a plain error.
    scripted.prompt.answer(true); // open the report
    auto w = start();
    w->show();
    // The wait keeps the event loop turning until both notices are there. The exact count also
    // shows that the good run brought up none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scripted.prompt.shown().size() == 2; }));
    const auto& shown = scripted.prompt.shown();
    // Looks a notice up by the quoted name, so the test doesn't depend on the order in which they
    // appear. If there is none, the default object has an empty text and the checks below fail on
    // it.
    const auto at = [&](const QString& name) {
        for (const auto& s : shown)
            if (s.text.contains(QStringLiteral("„%1“").arg(name)))
                return s;
        return trelvani::test::ScriptedPrompt::Shown{};
    };
    const auto missing = at("Stick");
    EXPECT_EQ(missing.kind, "error");
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Die geplante Sicherung „Stick“ vom %1 ist fehlgeschlagen: "
                                          "Ziellaufwerk nicht verbunden!$")
                               .arg(DateTime))
            .match(missing.text)
            .hasMatch())
        << missing.text.toStdString();
    const auto failed = at("Fotos");
    EXPECT_EQ(failed.kind, "warningYesNo");
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Die geplante Sicherung „Fotos“ vom %1 ist fehlgeschlagen: "
                                          "1 Datei oder Ordner konnte nicht gelesen oder kopiert werden "
                                          "\\(siehe Bericht\\)\\.\n\nDen Bericht öffnen\\?$")
                               .arg(DateTime))
            .match(failed.text)
            .hasMatch())
        << failed.text.toStdString();
    // Exactly one opened file: the question answered with Yes opened its report, and the error
    // without a report opened nothing.
    ASSERT_EQ(scripted.opener.opened.size(), 1);
    EXPECT_EQ(scripted.opener.opened[0].toLocalFile(), Q(tree.path("Ziel/Tolvrin.txt")));
    w.reset();

    // Told once: the next start is quiet, until a scheduled run fails again.
    w = start();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // Nothing can be waited for when nothing should happen, so the loop runs for a while and the
    // count must stay at 2. The scripted prompt keeps its list across windows, which is why the
    // count goes on from the first start.
    QTest::qWait(200);
    EXPECT_EQ(scripted.prompt.shown().size(), 2);
    w.reset();
    // The same configuration fails a second time. What has been told belongs to the single run,
    // not to the schedule, so the count rises from 2 to 3.
    ASSERT_EQ(cli({"copy", "--config", Q(stick), "--quiet"}), 3);
    w = start();
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scripted.prompt.shown().size() == 3; }));
    EXPECT_TRUE(scripted.prompt.shown().back().text.contains("„Stick“"));
}

// "Extras → Zeitplan…" for settings that were never saved: the window offers to save them first; the
// dialog then says what the system holds, and when the system does not answer, why the schedule was not
// made; the configuration on disk has the window's settings by then.
TEST_F(ScheduleWindowTest, TheDialogSavesTheConfigurationFirstAndSaysWhyNoScheduleWasMade) {
    // Set in the test's own process, because here the dialog itself asks the system. The user's
    // manager can be reached through either variable, so both lead to places where nobody answers.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + tree.path("kein-bus").string().c_str());
    qputenv("XDG_RUNTIME_DIR", tree.path("runtime").string().c_str());
    auto w = start();
    w->show();
    // Active, not merely exposed, since keys and focus are sent to the window's controls later.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->Quelle->setText(Q(tree.path("Quelle")));
    w->Ziel->setText(Q(tree.path("Ziel")));
    const fs::path saved = tree.path("Bücher sichern.ini");
    // The click on the menu entry uses up both answers: Yes to saving, then the file name.
    scripted.prompt.answer(true);
    scripted.fileDialogs.answer(Q(saved));

    QMenuBar* bar = w->MainMenu1;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(w->Extras1->menuAction()).center());
    // The menu's entries can only be hit once the menu is on screen, so the second click waits for
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Extras1->isVisible(); }));
    EXPECT_EQ(w->Zeitplan1->text(), "Zeitplan…");
    QTest::mouseClick(w->Extras1, Qt::LeftButton, {}, w->Extras1->actionGeometry(w->Zeitplan1).center());
    // The scripted answers return at once, so the dialog has to exist as the window's child as
    // soon as the click has been handled; no wait is needed.
    auto* dialog = w->findChild<ScheduleDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    ASSERT_EQ(scripted.prompt.shown().size(), 1);
    EXPECT_EQ(scripted.prompt.shown()[0].kind, "confirmation");
    EXPECT_TRUE(scripted.prompt.shown()[0].text.endsWith("Jetzt speichern?"));
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_EQ(dialog->windowTitle(), "Zeitplan");
    // The name is the file name without ".ini". This and the last run are checked before the
    // system's answer is awaited, as they come from the file and the records.
    EXPECT_EQ(dialog->Konfiguration->text(), "Die Konfiguration „Bücher sichern“ von selbst sichern:");
    EXPECT_EQ(dialog->LetzterLauf->text(), "Letzter Lauf: noch nicht gelaufen");

    // The dialog is settled once the system has answered or the attempt has failed; a failing
    // connection may take longer than the default wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->settled(); }, 30000));
    EXPECT_TRUE(dialog->Stand->text().startsWith("Der Zeitplan lässt sich nicht lesen: "))
        << dialog->Stand->text().toStdString();
    // With no schedule to read, the dialog rests on "Aus", and the time can't be changed until a
    // schedule is chosen.
    EXPECT_TRUE(dialog->Aus->isChecked());
    EXPECT_FALSE(dialog->Uhrzeit->isEnabled());

    // Weekly on Sunday at 07:45, by mouse and keys.
    QTest::mouseClick(dialog->Woechentlich, Qt::LeftButton, {},
                      QPoint(8, dialog->Woechentlich->height() / 2));
    ASSERT_TRUE(dialog->Woechentlich->isChecked());
    EXPECT_TRUE(dialog->Uhrzeit->isEnabled());
    EXPECT_TRUE(dialog->Wochentag->isEnabled());
    dialog->Uhrzeit->setFocus();
    // Typing starts in the hours: "07" fills that section and moves on to the minutes, which take
    // "45".
    dialog->Uhrzeit->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(dialog->Uhrzeit, "0745");
    dialog->Wochentag->setFocus();
    QTest::keyClick(dialog->Wochentag, Qt::Key_End);
    EXPECT_EQ(dialog->Wochentag->currentText(), "Sonntag");
    const auto when = dialog->chosen();
    EXPECT_EQ(when.kind, trelvani::platform::ScheduleKind::Weekly);
    // Weekdays count from Monday as 0, so the last entry, Sunday, is 6.
    EXPECT_EQ(when.weekday, 6);
    EXPECT_EQ(when.hour, 7);
    EXPECT_EQ(when.minute, 45);

    // The window's settings changed since the save: the schedule runs what the window shows.
    w->Ziel->setText(Q(tree.path("anderes Ziel")));
    QTest::mouseClick(dialog->OK, Qt::LeftButton);
    // The changed target is saved without a second question: the first prompt was the offer to
    // save, and the next one is already the error.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scripted.prompt.shown().size() == 2; }, 30000));
    EXPECT_EQ(scripted.prompt.shown()[1].kind, "error");
    // The wording depends on the system, so the text only has to be there.
    EXPECT_FALSE(scripted.prompt.shown()[1].text.isEmpty());
    EXPECT_EQ(dialog->Stand->text(), "Der Zeitplan ist nicht eingerichtet.");
    // After a failure the dialog stays open with OK enabled, so the user can try again.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->OK->isEnabled());
    // The file is written before the system is asked, so it holds the new target although the
    // schedule failed. The window writes "\r\n" at line ends, unlike config() above.
    EXPECT_NE(ReadBytes(saved).find("Ziel=" + tree.path("anderes Ziel").string() + "\r\n"),
              std::string::npos);
    // An empty name means that no schedule is recorded; the record must not claim one that the
    // system never accepted.
    EXPECT_TRUE(trelvani::common::ReadScheduleRecord(schedules(), saved.string()).name.empty());
    QTest::mouseClick(dialog->Abbrechen, Qt::LeftButton);
    // Waits for the object to be gone, not just hidden, as it may be deleted only when the event
    // loop runs again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->findChild<ScheduleDialog*>(); }));
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("XDG_RUNTIME_DIR");
}

// The dialog against the user's systemd manager (run by tests/platform/user-manager.sh): a schedule set by
// mouse and keys is the timer the manager holds, the next opening shows it, and "Aus" takes it away.
TEST_F(ScheduleWindowTest, TheDialogTurnsTheUserManagersTimerOnAndOff) {
    // Being set is enough, whatever the value. Without the variable the test is skipped, so an
    // ordinary run leaves the user's own timers alone.
    if (!std::getenv("TRELVANI_USER_MANAGER"))
        GTEST_SKIP() << "runs beside a user manager (tests/platform/user-manager.sh)";
    auto w = start();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    const fs::path saved = tree.path("Fotos.ini");
    scripted.fileDialogs.answer(Q(saved));
    // Saving beforehand lets the menu open the dialog without the offer to save, so the check
    // below can demand that no prompt appeared at all.
    QTest::keySequence(w->Filter, QKeySequence("Ctrl+S"));
    ASSERT_TRUE(fs::exists(saved));

    // Opens the dialog through the menu and waits until it shows the system's answer. It returns a
    // null pointer when a step fails, because gtest's ASSERT macros work only in functions
    // returning void; the caller does the assert.
    const auto open = [&]() -> ScheduleDialog* {
        QMenuBar* bar = w->MainMenu1;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(w->Extras1->menuAction()).center());
        if (!QTest::qWaitFor([&] { return w->Extras1->isVisible(); }))
            return nullptr;
        QTest::mouseClick(w->Extras1, Qt::LeftButton, {}, w->Extras1->actionGeometry(w->Zeitplan1).center());
        auto* dialog = w->findChild<ScheduleDialog*>();
        if (!dialog || !QTest::qWaitForWindowExposed(dialog) ||
            !QTest::qWaitFor([&] { return dialog->settled(); }))
            return nullptr;
        return dialog;
    };
    // Has to succeed before open() is called again, or findChild could return the old dialog. OK
    // waits for the system's answer, hence the longer limit.
    const auto closed = [&] {
        return QTest::qWaitFor([&] { return !w->findChild<ScheduleDialog*>(); }, 20000);
    };

    auto* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Stand->text(), "Noch kein Zeitplan eingerichtet.");
    // The click lands 8 pixels from the left edge. A radio button reacts only on its indicator and
    // caption, and the middle of a wide one may lie beyond both.
    QTest::mouseClick(dialog->Taeglich, Qt::LeftButton, {}, QPoint(8, dialog->Taeglich->height() / 2));
    dialog->Uhrzeit->setFocus();
    dialog->Uhrzeit->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(dialog->Uhrzeit, "0615");
    QTest::mouseClick(dialog->OK, Qt::LeftButton);
    // If the dialog stays open, the last prompt most likely says why, so its text goes into the
    // failure message.
    ASSERT_TRUE(closed()) << (scripted.prompt.shown().isEmpty()
                                  ? ""
                                  : scripted.prompt.shown().back().text.toStdString());
    EXPECT_TRUE(scripted.prompt.shown().isEmpty());

    std::string why;
    // Asks the manager itself rather than the dialog. "Fotos" comes from the file name Fotos.ini,
    // and why holds the reason if the question fails.
    auto registered = trelvani::platform::ReadSchedule("Fotos", &why);
    ASSERT_TRUE(registered) << why;
    EXPECT_EQ(registered->when,
              (trelvani::platform::ScheduleTime{trelvani::platform::ScheduleKind::Daily, 6, 15}));
    EXPECT_EQ(registered->configFile, saved.string());
    EXPECT_EQ(registered->program, TRELVANI_CLI);
    EXPECT_EQ(trelvani::common::ReadScheduleRecord(schedules(), saved.string()).name, "Fotos");

    // Opened again, it shows what the manager holds.
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->Taeglich->isChecked());
    // The dialog is a new object, so 06:15 can't be left over from the typing above.
    EXPECT_EQ(dialog->Uhrzeit->time(), QTime(6, 15));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Eingerichtet: täglich um 06:15\\. Nächster Lauf: "
                                                  "\\d\\d\\.\\d\\d\\.\\d{4} 06:15\\.$"))
                    .match(dialog->Stand->text())
                    .hasMatch())
        << dialog->Stand->text().toStdString();
    QTest::mouseClick(dialog->Aus, Qt::LeftButton, {}, QPoint(8, dialog->Aus->height() / 2));
    // Return presses the dialog's default button, so the schedule is switched off by key while it
    // was set by mouse.
    QTest::keyClick(dialog, Qt::Key_Return);
    ASSERT_TRUE(closed());
    registered = trelvani::platform::ReadSchedule("Fotos", &why);
    // A schedule that is switched off is still an answer, with the kind Off; an empty result would
    // mean that the question failed.
    ASSERT_TRUE(registered) << why;
    EXPECT_EQ(registered->when.kind, trelvani::platform::ScheduleKind::Off);
    EXPECT_EQ(trelvani::common::ReadScheduleRecord(schedules(), saved.string()).name, "");
}
