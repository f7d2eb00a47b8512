#include "app/SettingsDialog.h"
#include "app/TrelvaniMain.h"
#include "gui/FileDialogs.h"
#include "gui/FolderField.h"
#include "gui/RadioGroup.h"
#include "tests/support/ResultTexts.h"
#include "tests/support/ScriptedServices.h"
#include "tests/support/TempTree.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using trelvani::app::AppPaths;
using trelvani::app::TTrelvaniMainform;

namespace {

// Binary mode keeps "\r\n" and a byte order mark as they are on disk, which the exact comparisons
// below rely on. A file that cannot be opened gives "", the same as an empty one, so tests that
// care about absence ask std::filesystem::exists instead.
std::string ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Snapshot of the six controls the configuration fills, so that one EXPECT_EQ covers them
// together. The expected values are written as aggregates, so the field order matters: swapping
// two of the strings or the two flags would still compile. The stream operator makes a failure
// readable.
struct Controls {
    QString quelle, ziel, filter;
    int option;
    bool pruefen, ausschluss;
    friend bool operator==(const Controls&, const Controls&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Controls& c) {
        return os << c.quelle.toStdString() << "|" << c.ziel.toStdString() << "|" << c.filter.toStdString()
                  << "|" << c.option << "|" << c.pruefen << "|" << c.ausschluss;
    }
};

// Finds a key at the start of a line, in whichever section it comes first. The "\r\n" before the
// key anchors it, so a file with bare "\n" yields "<missing>", and the "=" after it keeps
// "Versionen" from matching "VersionenTage". In "[Konfiguration]\r\nFilter=*.doc\r\n" the prefix
// is found at 15, the value starts at 15 + 9 = 24 and the line ends at 29, which gives the five
// characters "*.doc".
QString IniValue(const QString& file, const char* key) {
    const std::string text = ReadBytes(file.toStdString());
    const std::string prefix = std::string("\r\n") + key + "=";
    const auto at = text.find(prefix);
    if (at == std::string::npos)
        return "<missing>";
    const auto start = at + prefix.size();
    // Without a closing "\r\n" find returns npos; the difference is still larger than what is
    // left, and substr then takes the rest of the text.
    return QString::fromStdString(text.substr(start, text.find("\r\n", start) - start));
}

// The exact bytes of a file written from an untouched window: key order, "\r\n" line ends and the
// blank line that closes a section.
const char* const Defaults = "[Konfiguration]\r\nQuelle=\r\nZiel=\r\nFilter=*.*\r\nOption=0\r\nPruefen=0\r\n"
                             "Ausschluss=0\r\n\r\n";

class RunConfigTest : public ::testing::Test {
protected:
    std::filesystem::path beside() const { return tree.path("prog/trelvani.ini"); }
    std::filesystem::path state() const { return tree.path("state/trelvani.ini"); }

    // Both folders are made beforehand, so a missing folder is not what decides between the two
    // files. A test that wants a file read at start must create it before this call. The third
    // path is what Quelle gets when a file is read that lacks the key.
    std::unique_ptr<TTrelvaniMainform> start() {
        std::filesystem::create_directories(tree.path("prog"));
        std::filesystem::create_directories(tree.path("state"));
        return std::make_unique<TTrelvaniMainform>(scripted.services(),
                                                   AppPaths{QString::fromStdString(beside().string()),
                                                            QString::fromStdString(state().string()),
                                                            "/home/jörg/Dokumente/",
                                                            {}});
    }

    // Reads the live widgets rather than a stored configuration, so a value that was parsed but
    // not shown would fail the comparison.
    static Controls controls(const TTrelvaniMainform& w) {
        return {w.Quelle->text(),        w.Ziel->text(),          w.Filter->text(),
                w.Optionen->ItemIndex(), w.Verifity->isChecked(), w.Ausschluss->isChecked()};
    }

    // Both members outlive the window, which the tests hold as a local variable.
    trelvani::test::TempTree tree;
    trelvani::test::ScriptedServices scripted;
};

// With no file to read, Quelle stays empty: the documents folder is the default for a key missing
// from a file that was read, not for a missing file.
TEST_F(RunConfigTest, FirstStartShowsTheFormsValuesAndCloseCreatesTheFileBesideTheProgram) {
    auto w = start();
    EXPECT_EQ(controls(*w), (Controls{"", "", "*.*", 0, false, false}));
    w->close();
    EXPECT_EQ(ReadBytes(beside()), Defaults);
    EXPECT_FALSE(std::filesystem::exists(state()));
}

// The file has a byte order mark, a comment, blanks around names and values, an empty line inside
// the section, and numbers out of range. Option=5 is clamped to 2, and Pruefen=2 counts as checked
// because it is not zero.
TEST_F(RunConfigTest, HandWrittenFileIsAppliedAtStartAndRewrittenAtClose) {
    tree.file("prog/trelvani.ini",
              "\xEF\xBB\xBF; von Hand\r\n[Konfiguration]\r\n  Quelle = /home/jörg/Bücher \r\n"
              "Ziel=/media/jörg/STICK\r\n\r\nOption = 5\r\nPruefen=2\r\n[Fremd]\r\nx=1\r\n");
    auto w = start();
    EXPECT_EQ(controls(*w), (Controls{"/home/jörg/Bücher", "/media/jörg/STICK", "*.*", 2, true, false}));
    // Reading already normalised the file; closing adds the missing keys to their section.
    w->close();
    // The byte order mark and the foreign section survive, while the comment line and the stray
    // blanks are gone. Keys that were present keep their order and get the clamped values; Filter
    // and Ausschluss, which were absent, follow at the end of their section and not at the end of
    // the file.
    EXPECT_EQ(ReadBytes(beside()),
              "\xEF\xBB\xBF[Konfiguration]\r\nQuelle=/home/jörg/Bücher\r\nZiel=/media/jörg/STICK\r\n"
              "Option=2\r\nPruefen=1\r\nFilter=*.*\r\nAusschluss=0\r\n\r\n[Fremd]\r\nx=1\r\n\r\n");
}

TEST_F(RunConfigTest, ValuesOfEachKeyAndTheirDefaults) {
    struct Case {
        const char* section;
        Controls expected;
    };
    // Option is held between -1 and 2, so 5 becomes 2 and -3 becomes -1; "abc" falls back to 0 and
    // 0x1 is read as hexadecimal. "yes" is no number and leaves Pruefen off. A key that is present
    // but empty stays empty, whereas an absent Quelle or Filter gets its default. Names of
    // sections and keys match regardless of case.
    const Case cases[] = {
        {"[Konfiguration]\nOption=5\nPruefen=2\n", {"/home/jörg/Dokumente/", "", "*.*", 2, true, false}},
        {"[Konfiguration]\nOption=-3\nPruefen=yes\nAusschluss=1\n",
         {"/home/jörg/Dokumente/", "", "*.*", -1, false, true}},
        {"[Konfiguration]\nOption=abc\n", {"/home/jörg/Dokumente/", "", "*.*", 0, false, false}},
        {"[Konfiguration]\nOption=0x1\n", {"/home/jörg/Dokumente/", "", "*.*", 1, false, false}},
        {"[Konfiguration]\nQuelle=\nFilter=\n", {"", "", "", 0, false, false}},
        {"[konfiguration]\nQUELLE=/q\nfilter=*.txt;*.doc\n", {"/q", "", "*.txt;*.doc", 0, false, false}},
    };
    auto w = start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        tree.file("load.ini", c.section);
        // Switched on before each load, so the rows that expect false prove that the load resets
        // the box instead of leaving it alone.
        w->Verifity->setChecked(true);
        EXPECT_TRUE(w->ReadConfig(QString::fromStdString(tree.path("load.ini").string())));
        EXPECT_EQ(controls(*w), c.expected);
    }
}

// A file that can be read but lacks the section still counts as read, hence the documents folder
// in Quelle. The read alone must not add an empty or default section to a file that holds other
// settings.
TEST_F(RunConfigTest, FileWithoutTheSectionLoadsTheDefaultsAndDoesNotGetIt) {
    tree.file("state/trelvani.ini", "[SMB]\r\nConnectdrive=X\r\n\r\n");
    auto w = start();
    EXPECT_EQ(controls(*w), (Controls{"/home/jörg/Dokumente/", "", "*.*", 0, false, false}));
    EXPECT_EQ(ReadBytes(state()), "[SMB]\r\nConnectdrive=X\r\n\r\n");
}

// Quelle is not in the file and shows the documents folder, so the state file goes through the
// same defaults as any other file that is read.
TEST_F(RunConfigTest, StateFileIsTheFallbackAtStartWhenNothingLiesBesideTheProgram) {
    tree.file("state/trelvani.ini", "[Konfiguration]\nZiel=/mnt/sicherung\n");
    auto w = start();
    EXPECT_EQ(w->Ziel->text(), "/mnt/sicherung");
    EXPECT_EQ(w->Quelle->text(), "/home/jörg/Dokumente/");
}

// Saving merges into the existing file: Option is changed in its place, the unknown key Eigenes
// and the section Fremd stay, and the keys not yet there are appended. Line ends become "\r\n"
// throughout.
TEST_F(RunConfigTest, SavingOverAnotherFileKeepsItsSections) {
    tree.file("other.ini", "[Fremd]\nx=1\n[Konfiguration]\nOption=1\nEigenes=ja\n");
    auto w = start();
    w->Quelle->setText("/home/jörg");
    // -1 means that no button is chosen; it is written as it stands and is also the lowest value a
    // load accepts.
    w->Optionen->setItemIndex(-1);
    ASSERT_TRUE(w->WriteConfig(QString::fromStdString(tree.path("other.ini").string())));
    EXPECT_EQ(
        ReadBytes(tree.path("other.ini")),
        "[Fremd]\r\nx=1\r\n\r\n[Konfiguration]\r\nOption=-1\r\nEigenes=ja\r\nQuelle=/home/jörg\r\nZiel=\r\n"
        "Filter=*.*\r\nPruefen=0\r\nAusschluss=0\r\n\r\n");
}

// Covers a missing file, a folder that bears the file's name, and a target whose parent folders do
// not exist and are not created. These calls report failure through their result alone, with no
// prompt.
TEST_F(RunConfigTest, MissingOrUnreadableFilesFailSilentlyAndLeaveTheControls) {
    auto w = start();
    w->Ziel->setText("/bleibt");
    EXPECT_FALSE(w->ReadConfig(QString::fromStdString(tree.path("fehlt.ini").string())));
    tree.folder("ordner.ini");
    EXPECT_FALSE(w->ReadConfig(QString::fromStdString(tree.path("ordner.ini").string())));
    EXPECT_FALSE(w->WriteConfig(QString::fromStdString(tree.path("ordner.ini").string())));
    EXPECT_FALSE(w->WriteConfig(QString::fromStdString(tree.path("kein/ordner/x.ini").string())));
    EXPECT_EQ(w->Ziel->text(), "/bleibt");
    EXPECT_TRUE(scripted.prompt.shown().isEmpty());
}

// Ctrl+L of something that is no configuration file says so, and neither applies nor writes it.
TEST_F(RunConfigTest, LoadingWhatIsNoConfigurationFileSaysSoAndChangesNothing) {
    // The fixed seed gives the same 64 KiB on each run, so a failure can be repeated. The cast
    // keeps the low byte of each number.
    std::string random(64 * 1024, '\0');
    std::mt19937 bytes(11);
    for (char& c : random)
        c = static_cast<char>(bytes());
    tree.file("zufall.ini", random);
    // Starts as a valid configuration, so its Filter would show up in the window if the beginning
    // were applied before the rest was judged. With the semicolons it is 27 + 1048576 bytes long.
    tree.file("riesig.ini", "[Konfiguration]\nFilter=*.x\n" + std::string(1 << 20, ';'));
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo(tree.path("pipe.ini").c_str(), 0600), 0);
    auto w = start();
    w->show();
    // Shortcuts are delivered to the active window, so the key sequences below have to wait for
    // it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->Filter->setText("*.bleibt");
    for (const char* name : {"zufall.ini", "riesig.ini", "pipe.ini"}) {
        SCOPED_TRACE(name);
        const QString file = QString::fromStdString(tree.path(name).string());
        // An answer serves one dialog; a dialog without one counts as cancelled, so it is set anew
        // for each file.
        scripted.fileDialogs.answer(file);
        QTest::keySequence(w->Filter, QKeySequence("Ctrl+L"));
        ASSERT_FALSE(scripted.prompt.shown().isEmpty());
        EXPECT_EQ(scripted.prompt.shown().last().kind, "error");
        EXPECT_EQ(scripted.prompt.shown().last().text,
                  QStringLiteral("Die Datei %1 ist keine Konfigurationsdatei.").arg(file));
        EXPECT_EQ(w->Filter->text(), "*.bleibt");
    }
    // Exactly one message per file. The check for emptiness in the loop cannot show this, since
    // after the first round the list is never empty.
    EXPECT_EQ(scripted.prompt.shown().size(), 3);
    EXPECT_EQ(ReadBytes(tree.path("zufall.ini")), random);
    // Still a pipe, so it was not replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(tree.path("pipe.ini")));
}

// The dialogs: their settings as the window asks for them, checked on a real file dialog.
TEST_F(RunConfigTest, SaveAndLoadDialogsOpenInZielAndUseTheChosenFile) {
    auto w = start();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    const QString ziel = QString::fromStdString(tree.folder("ziel").string());
    w->Ziel->setText(ziel);
    w->Filter->setText("*.doc");
    const QString chosen = QString::fromStdString(tree.path("ziel/gespeichert.ini").string());
    scripted.fileDialogs.answer(chosen);
    QTest::keySequence(w->Filter, QKeySequence("Ctrl+S"));
    EXPECT_EQ(IniValue(chosen, "Filter"), "*.doc");

    // Changed between saving and loading, so that "*.doc" can only come back from the file.
    w->Filter->setText("*.anders");
    scripted.fileDialogs.answer(chosen);
    QTest::keySequence(w->Filter, QKeySequence("Ctrl+L"));
    EXPECT_EQ(w->Filter->text(), "*.doc");

    // Cancelled dialogs do nothing.
    QTest::keySequence(w->Filter, QKeySequence("Ctrl+S"));
    QTest::keySequence(w->Filter, QKeySequence("Ctrl+L"));
    EXPECT_EQ(w->Filter->text(), "*.doc");

    const auto& asked = scripted.fileDialogs.asked();
    // Cancelled dialogs are recorded too, which makes four. A wrong count has to stop the test
    // here, before the loop indexes the list.
    ASSERT_EQ(asked.size(), 4);
    struct Expected {
        const char* kind;
        const char* title;
        const char* ok;
        QFileDialog::AcceptMode mode;
    };
    const Expected expected[] = {{"save", "Konfiguration speichern", "Speichern", QFileDialog::AcceptSave},
                                 {"open", "Konfiguration öffnen", "Öffnen", QFileDialog::AcceptOpen}};
    // The order was save, load, save, load, so even indices are compared with the save entry and
    // odd ones with the open entry.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& e = expected[i % 2];
        EXPECT_EQ(asked[i].kind, e.kind);
        EXPECT_EQ(asked[i].options.startFolder, ziel);

        // Never shown: the recorded options are applied to a real dialog and read back from it,
        // which also tests the translation into Qt's settings.
        QFileDialog real;
        trelvani::gui::SystemFileDialogs::Configure(real,
                                                    i % 2 ? trelvani::gui::SystemFileDialogs::Mode::Open
                                                          : trelvani::gui::SystemFileDialogs::Mode::Save,
                                                    asked[i].options);
        EXPECT_EQ(real.windowTitle(), QString::fromUtf8(e.title));
        EXPECT_EQ(real.labelText(QFileDialog::Accept), QString::fromUtf8(e.ok));
        EXPECT_EQ(real.acceptMode(), e.mode);
        EXPECT_EQ(real.nameFilters(), QStringList({"Alles (*.*)", "Konfigurationen (*.ini)"}));
        EXPECT_EQ(real.selectedNameFilter(), "Konfigurationen (*.ini)");
        EXPECT_EQ(real.defaultSuffix(), "ini");
        EXPECT_EQ(real.directory().absolutePath(), ziel);
        EXPECT_TRUE(real.testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(real.fileMode(), QFileDialog::AnyFile); // a name that does not exist is accepted
    }
}

// The start folder follows Ziel only while that folder exists. The second save finds it missing
// and keeps the folder of the first. The load dialog remembers its own folder, separately from the
// save dialog. No answers are set, so the three dialogs end as cancelled and write nothing.
TEST_F(RunConfigTest, DialogsKeepTheirFolderWhileZielsDriveIsMissing) {
    auto w = start();
    const QString ziel = QString::fromStdString(tree.folder("ziel").string());
    w->Ziel->setText(ziel);
    w->ConfigSave();
    w->Ziel->setText("/media/niemand/KEINSTICK/Sicherung");
    w->ConfigSave();
    w->ConfigloadClick();
    const auto& asked = scripted.fileDialogs.asked();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0].options.startFolder, ziel);
    EXPECT_EQ(asked[1].options.startFolder, ziel);
    EXPECT_EQ(asked[2].options.startFolder, ""); // the load dialog was never set
}

// Permission checks do not apply to root: CTest runs these once more as an ordinary user.
TEST_F(RunConfigTest, ReadOnlyDefaultFileFallsBackToTheStateFile) {
    if (geteuid() == 0)
        GTEST_SKIP() << "needs an ordinary user (RunConfigTestUnprivileged)";
    tree.file("prog/trelvani.ini", "[Konfiguration]\nQuelle=/von/neben\nZiel=/neben/ziel\nOption=2\n");
    tree.file("state/trelvani.ini", "[Konfiguration]\nZiel=/aus/state\n");
    // Must precede start(), because whether the file can be written already decides what the
    // window shows.
    std::filesystem::permissions(beside(), std::filesystem::perms(0444));
    auto w = start();
    // The default file's values, then the state file's over them, each key with its default.
    EXPECT_EQ(controls(*w), (Controls{"/home/jörg/Dokumente/", "/aus/state", "*.*", 0, false, false}));
    w->Filter->setText("*.neu");
    w->close();
    // Even the bare "\n" line ends are unchanged, so neither the start nor the close rewrote the
    // file.
    EXPECT_EQ(ReadBytes(beside()), "[Konfiguration]\nQuelle=/von/neben\nZiel=/neben/ziel\nOption=2\n");
    // Ziel comes first because it was already in the file; the other keys are appended after it.
    EXPECT_EQ(ReadBytes(state()), "[Konfiguration]\r\nZiel=/aus/state\r\nQuelle=/home/jörg/Dokumente/\r\n"
                                  "Filter=*.neu\r\nOption=0\r\nPruefen=0\r\nAusschluss=0\r\n\r\n");
}

// The window and trelvani-cli start from the same file: here the one beside the program, which can
// only be read, while there is no state file to take its place.
TEST_F(RunConfigTest, ReadOnlyDefaultFileGivesTheCliTheWindowsValues) {
    if (geteuid() == 0)
        GTEST_SKIP() << "needs an ordinary user (RunConfigTestUnprivileged)";
    namespace fs = std::filesystem;
    const std::string quelle = tree.folder("Quelle").string();
    const std::string ziel = tree.folder("Ziel").string();
    tree.file("Quelle/brief.doc", "Brief");
    tree.file("Quelle/notiz.txt", "Notiz");
    tree.file("bin/trelvani.ini",
              "[Konfiguration]\nQuelle=" + quelle + "\nZiel=" + ziel + "\nFilter=*.doc\nOption=1\n");
    fs::permissions(tree.path("bin/trelvani.ini"), fs::perms(0444));
    // The program is copied next to the prepared file so that "beside the program" means this
    // folder for it too.
    fs::copy_file(TRELVANI_CLI, tree.path("bin/trelvani-cli"));
    // Has to agree with XDG_CONFIG_HOME below, so that the window and the command line program
    // look for the same state file.
    const fs::path stateFile = tree.path("cfg/Halvoren/trelvani/trelvani.ini");

    TTrelvaniMainform w(scripted.services(),
                        AppPaths{QString::fromStdString(tree.path("bin/trelvani.ini").string()),
                                 QString::fromStdString(stateFile.string()),
                                 "/home/jörg/Dokumente/",
                                 {}});
    EXPECT_EQ(controls(w), (Controls{QString::fromStdString(quelle), QString::fromStdString(ziel), "*.doc", 1,
                                     false, false}));

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps the child process away from the real settings of whoever runs the tests.
    env.insert("HOME", QString::fromStdString(tree.path("home").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(tree.path("cfg").string()));
    env.insert("LC_ALL", "C.UTF-8");
    cli.setProcessEnvironment(env);
    cli.start(QString::fromStdString(tree.path("bin/trelvani-cli").string()), {"test", "--quiet"});
    // Waits without a time limit; it also fails if the program could not be started.
    ASSERT_TRUE(cli.waitForFinished(-1));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    // The filter *.doc passes brief.doc and leaves out notiz.txt, hence one file in total. It
    // counts as different because Ziel does not contain it yet. The spelling is that of the
    // program's output and must match it.
    EXPECT_EQ(trelvani::test::WithoutSizeSentence(cli.readAllStandardOutput().toStdString()),
              "Verleich beendet, 1 von 1 Dateien sind unterschiedlich.\n");
    const std::string report = ReadBytes(tree.path("Ziel/Tolvrin.txt"));
    EXPECT_NE(report.find("Suche Dateien mit Filter: *.doc für Backup/Synchronisieren in " + quelle),
              std::string::npos)
        << report;
    // Neither reading in the window nor the run of the command line program may create the state
    // file.
    EXPECT_FALSE(fs::exists(stateFile));
}

// False does not mean that nothing was applied: the values reach the controls, but the normalised
// text cannot be written back. A missing file also returns false, yet leaves the controls alone.
TEST_F(RunConfigTest, LoadFromAReadOnlyPlaceAppliesTheValues) {
    if (geteuid() == 0)
        GTEST_SKIP() << "needs an ordinary user (RunConfigTestUnprivileged)";
    // A read-only medium: neither the file nor its folder can be written.
    tree.file("cd/konfig.ini", "[Konfiguration]\nFilter = *.jpg\n");
    std::filesystem::permissions(tree.path("cd/konfig.ini"), std::filesystem::perms(0444));
    // The folder is closed as well, so a new file cannot be created there to take the old one's
    // place. This comes after the file is made, which needs a writable folder.
    std::filesystem::permissions(tree.path("cd"), std::filesystem::perms(0555));
    auto w = start();
    EXPECT_FALSE(w->ReadConfig(QString::fromStdString(tree.path("cd/konfig.ini").string())));
    EXPECT_EQ(w->Filter->text(), "*.jpg");
    EXPECT_EQ(ReadBytes(tree.path("cd/konfig.ini")), "[Konfiguration]\nFilter = *.jpg\n");
}

// Root may write every folder, the system's included; the settings beside the program go only where
// that place is the user's own, else into the state file, and nothing is left beside the program.
TEST_F(RunConfigTest, TheCloseWritesBesideTheProgramOnlyIntoTheUsersOwnFolder) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, who may write the folders of others and of the system";
    namespace fs = std::filesystem;
    constexpr uid_t Other = 65534;
    // Process id and random number keep the name from meeting an existing file in /usr/bin, where
    // the test could otherwise change or remove something real.
    const std::string probe =
        "trelvani-probe-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}()) + ".ini";
    // The extra blanks and the bare "\n" would vanish in a rewrite, so unchanged bytes prove that
    // the file was only read.
    const std::string handWritten = "[Konfiguration]\n Ziel = /von/neben \n";

    // Writable for everyone, so the mode cannot be the reason for refusing this folder; its owner
    // is.
    fs::permissions(tree.folder("fremd"), fs::perms(0777));
    ASSERT_EQ(chown(tree.path("fremd").c_str(), Other, Other), 0);
    tree.file("fremd-mit-datei/trelvani.ini", handWritten); // left there by an earlier run as root
    ASSERT_EQ(chown(tree.path("fremd-mit-datei").c_str(), Other, Other), 0);
    // The link lies in the test's own tree but leads into a system folder, so the place must be
    // judged by where it ends up.
    tree.link("zu-usr-bin", "/usr/bin");
    tree.folder("eigen");

    struct Case {
        std::string beside;
        const char* startZiel; // what the start shows
        bool besideGetsIt;
    };
    // The second row separates reading from writing: its file supplies Ziel at the start, though
    // the close must not write there. Only the last folder belongs to the user who runs the test.
    const Case cases[] = {
        {tree.path("fremd/trelvani.ini").string(), "", false},
        {tree.path("fremd-mit-datei/trelvani.ini").string(), "/von/neben", false},
        {"/usr/bin/" + probe, "", false},
        {tree.path("zu-usr-bin/" + probe).string(), "", false},
        {tree.path("eigen/trelvani.ini").string(), "", true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.beside);
        const fs::path besideFolder = fs::path(c.beside).parent_path();
        // What a write would leave: the file or its temporary file (others may change /usr/bin meanwhile).
        const auto listing = [&] {
            std::string names;
            for (const auto& e : fs::directory_iterator(besideFolder)) {
                const std::string name = e.path().filename().string();
                if (name == fs::path(c.beside).filename() || name.starts_with(".trelvani-"))
                    names += name + " ";
            }
            return names;
        };
        const bool besideWasThere = fs::exists(c.beside);
        const std::string before = listing();
        // A state folder of its own for each case, state0 to state4, so that no start reads what
        // an earlier case saved.
        const fs::path stateFile = tree.path("state" + std::to_string(i) + "/trelvani.ini");
        fs::create_directories(stateFile.parent_path());
        const QString filter = QString("*.fall%1").arg(i);
        {
            // The block destroys the window before the files are examined.
            TTrelvaniMainform w(scripted.services(), AppPaths{QString::fromStdString(c.beside),
                                                              QString::fromStdString(stateFile.string()),
                                                              "/home/jörg/Dokumente/",
                                                              {}});
            EXPECT_EQ(w.Ziel->text().toStdString(), c.startZiel);
            w.Filter->setText(filter);
            w.close();
        }
        const auto value = [](const std::string& file, const char* key) {
            return fs::exists(file) ? IniValue(QString::fromStdString(file), key).toStdString() : "<none>";
        };
        if (c.besideGetsIt) {
            EXPECT_EQ(value(c.beside, "Filter"), filter.toStdString());
            EXPECT_FALSE(fs::exists(stateFile));
            continue;
        }
        EXPECT_EQ(value(stateFile.string(), "Filter"), filter.toStdString());
        // In the second case this shows that the value read beside the program moved into the
        // state file along with the rest.
        EXPECT_EQ(value(stateFile.string(), "Ziel"), c.startZiel);
        EXPECT_EQ(listing(), before);
        // The checks before this do not abort the test, so a failure still reaches the removal
        // below.
        if (besideWasThere)
            EXPECT_EQ(ReadBytes(c.beside), handWritten);
        else if (fs::exists(c.beside)) // never leave a file behind in the system's folders
            fs::remove(c.beside);
    }
}

} // namespace

// "Extras → Einstellungen…" through the mouse and the keyboard: what the dialog says goes to the
// window and, with its save, into the configuration's own keys; a load brings them back into the
// window and the dialog; Abbrechen changes nothing.
TEST_F(RunConfigTest, TheSettingsDialogSetsTheVersionsAndTheConfigurationKeepsThem) {
    auto w = start();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    EXPECT_TRUE(w->keepVersions());
    EXPECT_EQ(w->versionDays(), 30);
    // Returns null if the menu or the dialog does not appear, and the caller asserts on it. The
    // dialog is looked up as a child of the window, which works because the click returns while
    // the dialog is still open.
    const auto open = [&]() -> trelvani::app::SettingsDialog* {
        QMenuBar* bar = w->MainMenu1;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(w->Extras1->menuAction()).center());
        if (!QTest::qWaitFor([&] { return w->Extras1->isVisible(); }))
            return nullptr;
        QTest::mouseClick(w->Extras1, Qt::LeftButton, {},
                          w->Extras1->actionGeometry(w->Einstellungen1).center());
        auto* dialog = w->findChild<trelvani::app::SettingsDialog*>();
        if (!dialog || !QTest::qWaitForWindowExposed(dialog))
            return nullptr;
        return dialog;
    };
    // Gone, and the window active again, as the window system makes it once its dialog closes.
    const auto gone = [&] {
        if (!QTest::qWaitFor([&] { return !w->findChild<trelvani::app::SettingsDialog*>(); }))
            return false;
        w->activateWindow();
        return QTest::qWaitForWindowActive(w.get());
    };
    // Aims at the box near the left edge, since the middle of a wide check box may lie beyond its
    // label, where a click does nothing.
    const auto clickBox = [](QCheckBox* box) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    };
    // Selects the old number first, so that typing replaces it instead of adding digits to it.
    const auto typeDays = [](QSpinBox* spin, const QString& days) {
        spin->setFocus();
        QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(spin, days);
    };

    auto* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Einstellungen");
    EXPECT_EQ(dialog->VersionenBehalten->text(), "Ersetzte Dateien als &Versionen aufbewahren");
    EXPECT_TRUE(dialog->VersionenBehalten->isChecked());
    EXPECT_EQ(dialog->VersionenTage->value(), 30);
    EXPECT_TRUE(dialog->VersionenTage->isEnabled());
    // Off: the days have nothing to say.
    clickBox(dialog->VersionenBehalten);
    EXPECT_FALSE(dialog->VersionenBehalten->isChecked());
    EXPECT_FALSE(dialog->VersionenTage->isEnabled());
    QTest::mouseClick(dialog->OK, Qt::LeftButton);
    ASSERT_TRUE(gone());
    EXPECT_FALSE(w->keepVersions());

    const QString saved = QString::fromStdString(tree.path("gespeichert.ini").string());
    scripted.fileDialogs.answer(saved);
    QTest::keySequence(w->Filter, QKeySequence("Ctrl+S"));
    EXPECT_EQ(IniValue(saved, "Versionen"), "0");
    // A default is written only once the file has the key.
    EXPECT_EQ(IniValue(saved, "VersionenTage"), "<missing>");

    dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->VersionenBehalten->isChecked());
    // Has to come before the typing: while the box is off, the days field is disabled and takes no
    // keys.
    clickBox(dialog->VersionenBehalten);
    typeDays(dialog->VersionenTage, "45");
    EXPECT_EQ(dialog->VersionenTage->value(), 45);
    QTest::keyClick(dialog, Qt::Key_Return);
    ASSERT_TRUE(gone());
    EXPECT_TRUE(w->keepVersions());
    EXPECT_EQ(w->versionDays(), 45);
    scripted.fileDialogs.answer(saved);
    QTest::keySequence(w->Filter, QKeySequence("Ctrl+S"));
    EXPECT_EQ(IniValue(saved, "Versionen"), "1");
    EXPECT_EQ(IniValue(saved, "VersionenTage"), "45");

    // Abbrechen keeps what was.
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    // Here the days are typed first, because clearing the box disables their field. Both values
    // then differ from the window's, so Abbrechen has something to discard.
    typeDays(dialog->VersionenTage, "7");
    clickBox(dialog->VersionenBehalten);
    QTest::mouseClick(dialog->Abbrechen, Qt::LeftButton);
    ASSERT_TRUE(gone());
    EXPECT_TRUE(w->keepVersions());
    EXPECT_EQ(w->versionDays(), 45);

    // A file of other values, loaded, is what the window and its dialog show.
    tree.file("andere.ini", "[Konfiguration]\r\nVersionen=0\r\nVersionenTage=7\r\n");
    scripted.fileDialogs.answer(QString::fromStdString(tree.path("andere.ini").string()));
    QTest::keySequence(w->Filter, QKeySequence("Ctrl+L"));
    EXPECT_FALSE(w->keepVersions());
    EXPECT_EQ(w->versionDays(), 7);
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->VersionenBehalten->isChecked());
    EXPECT_EQ(dialog->VersionenTage->value(), 7);
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(gone());
    // And it goes back to the saved file: loaded again, the saved values return.
    scripted.fileDialogs.answer(saved);
    QTest::keySequence(w->Filter, QKeySequence("Ctrl+L"));
    EXPECT_TRUE(w->keepVersions());
    EXPECT_EQ(w->versionDays(), 45);
    // The closing write keeps them too.
    w->close();
    // The close writes to the file beside the program, not to the one last loaded. 45 is not the
    // default, so the key is written even though this file did not have it before.
    EXPECT_EQ(IniValue(QString::fromStdString(beside().string()), "VersionenTage"), "45");
}
