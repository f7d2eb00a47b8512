/*
 * Checks how a form's control values are saved to an INI state file and loaded back, on real files
 * in a temporary tree. Most tests fill a form with Put, save it, inspect the bytes or keys on
 * disk, load into a form holding other values and compare through Get. Others write the state file
 * or its backup by hand to test the marker, the restore from the backup and values in a bad form.
 * The last groups cover the protected password with its key file, and errors that must reach the
 * caller. The key file lies outside the tree and is shared by the tests, so the fixture removes it
 * before each one.
 */
#include "formstate/FormState.h"
#include "common/IniFile.h"
#include "common/StateFolder.h"
#include "formstate/PasswordProtection.h"
#include "formstate/SecretKeyStore.h"
#include "gui/CheckListBox.h"
#include "gui/FolderField.h"
#include "gui/RadioGroup.h"
#include "gui/ValidateEdit.h"
#include "platform/Reasons.h"
#include "platform/WholeFile.h"
#include "tests/formstate/TestForm.h"
#include "tests/support/TempTree.h"
#include "tests/support/Unprivileged.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTextEdit>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace trelvani::test {
namespace {

namespace fs = std::filesystem;
using common::IniFile;
using formstate::FormStateError;
using formstate::LoadFormStateFromFile;
using formstate::SaveFormStateToFile;

// Any failed read gives "<missing>", so a test can compare a file that should not exist like any
// other content.
std::string Read(const fs::path& p) {
    std::string content;
    std::error_code ec;
    return platform::ReadWholeFile(p.string(), content, ec, 1 << 20) == platform::ReadResult::Read
               ? content
               : "<missing>";
}

// The text is parsed anew from disk at each call, so a test sees what was really written.
IniFile Ini(const fs::path& p) {
    return IniFile::FromBytes(Read(p));
}

QString Q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// The name decides the section in the file. It is passed apart from the form, so a test with
// another name has to give it here as well as to the form.
void Save(QWidget& form, const fs::path& file, const QString& name = QStringLiteral("TestForm")) {
    SaveFormStateToFile(form, Q(file), name);
}

// The result tells whether the form's section was found and applied. False is no error: those are
// thrown as FormStateError.
bool Load(QWidget& form, const fs::path& file, const QString& name = QStringLiteral("TestForm")) {
    return LoadFormStateFromFile(form, Q(file), name);
}

// An INI text from lines, as a hand-edited file would hold it.
std::string Text(std::initializer_list<const char*> lines) {
    std::string s;
    // Each line gets the CRLF ending that a save writes too. An empty string gives the blank line
    // between two sections.
    for (const char* l : lines)
        s += std::string(l) + "\r\n";
    return s;
}

std::string KeyFilePath() {
    // The folder's text is joined to the file name as it is, so StateFolder has to end in a
    // separator.
    return common::InitStateLocations().StateFolder + formstate::SecretKeyStore::KeyFileName;
}

class FormStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing file is no error for remove. If a test left a link here, the link itself goes
        // and not its target.
        fs::remove(KeyFilePath()); // each test starts without a key
        // The folder name has a space and an umlaut, so each test also takes a path beyond plain
        // ASCII through Qt strings and the file system.
        state = tree.path("Zustand ä/trelvani.ini");
        backup = tree.path("Zustand ä/trelvani.bak");
        // The folder has to be there first, because saving into a missing folder is an error.
        tree.folder("Zustand ä");
    }
    TempTree tree;
    fs::path state, backup;
};

// Values of every kind, and a reading of them back from a form.
struct Values {
    // Comparison is exact, also for this double. The amounts used, 1234.5 and -7.25, have exact
    // binary forms.
    double Betrag;
    QString Passwort, Benutzer;
    bool Aktiv;
    QString Ordner, Server;
    // The editable box Server has its text and its index as separate fields, since the shown text
    // need not be the text of the item at that index.
    int ServerIndex, Sprache, Modus, Laufwerke;
    QList<bool> Filter;
    bool Anzeigen;
    QDateTime Zeitpunkt;
    int Stufe;
    bool operator==(const Values&) const = default;
};

void Put(TestForm& f, const Values& v) {
    f.Betrag->setValue(v.Betrag);
    f.Passwort->setText(v.Passwort);
    f.Benutzer->setText(v.Benutzer);
    f.Aktiv->setChecked(v.Aktiv);
    f.Ordner->setText(v.Ordner);
    // The index has to come before the text: choosing an item of an editable box replaces the text
    // in its edit. In the other order the "delta" in B would be lost to the item at index 0.
    f.Server->setCurrentIndex(v.ServerIndex);
    f.Server->setEditText(v.Server);
    f.Sprache->setCurrentIndex(v.Sprache);
    f.Modus->setItemIndex(v.Modus);
    f.Laufwerke->setCurrentRow(v.Laufwerke);
    // The list of marks may be shorter than the control's list but not longer. Items beyond it
    // keep their mark.
    for (int i = 0; i < v.Filter.size(); ++i)
        f.Filter->setChecked(i, v.Filter[i]);
    f.Anzeigen->setChecked(v.Anzeigen);
    f.Zeitpunkt->setDateTime(v.Zeitpunkt);
    f.Stufe->setValue(v.Stufe);
}

Values Get(const TestForm& f) {
    QList<bool> filter;
    for (int i = 0; i < f.Filter->count(); ++i)
        filter << f.Filter->Checked(i);
    // The values are matched to the fields of Values by position, so a new field needs its place
    // in both. Notiz, Bericht and Hilfe are not part of the comparison.
    return {f.Betrag->Value(),
            f.Passwort->text(),
            f.Benutzer->text(),
            f.Aktiv->isChecked(),
            f.Ordner->text(),
            f.Server->currentText(),
            f.Server->currentIndex(),
            f.Sprache->currentIndex(),
            f.Modus->ItemIndex(),
            f.Laufwerke->currentRow(),
            filter,
            f.Anzeigen->isChecked(),
            f.Zeitpunkt->dateTime(),
            f.Stufe->value()};
}

// GoogleTest calls this for a comparison that fails. The password and the marks of Filter are not
// printed, so two values that read alike in the output may still differ there.
void PrintTo(const Values& v, std::ostream* os) {
    *os << v.Betrag << " " << v.Benutzer.toStdString() << " " << v.Aktiv << " " << v.Ordner.toStdString()
        << " " << v.Server.toStdString() << "/" << v.ServerIndex << " " << v.Sprache << " " << v.Modus << " "
        << v.Laufwerke << " " << v.Anzeigen << " " << v.Zeitpunkt.toString(Qt::ISODateWithMs).toStdString()
        << " " << v.Stufe;
}

// A and B differ in each field, so a field that a load passes over shows up when B is expected to
// turn into A. The texts reach beyond ASCII and the time has milliseconds.
const Values A{1234.5,
               QStringLiteral("pässwort€"),
               QStringLiteral("jörg"),
               true,
               QStringLiteral("/media/jörg/Stick €/"),
               QStringLiteral("gamma"),
               2,
               1,
               2,
               3,
               {true, false, true},
               true,
               QDateTime(QDate(2024, 3, 1), QTime(12, 34, 56, 789)),
               42};
// The server text "delta" is not an item of the box, while the index is 0.
const Values B{-7.25,
               QStringLiteral("anders"),
               QStringLiteral("anna"),
               false,
               QStringLiteral("/mnt/x/"),
               QStringLiteral("delta"),
               0,
               2,
               0,
               1,
               {false, true, false},
               false,
               QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 1)),
               7};

// --- the file's layout -------------------------------------------------------------------------

TEST_F(FormStateTest, FirstSaveWritesTheFormSectionFirstWithItsKeysInCreationOrderThenCheck) {
    TestForm form;
    // A dialog owned by the form is a form of its own: its edit is not this form's.
    auto* dialog = new QDialog(&form);
    new QLineEdit(dialog);
    // The edit gets a name because the keys are object names. Were it taken for part of the form,
    // "Fremd" would appear among the keys compared below.
    dialog->findChild<QLineEdit*>()->setObjectName(QStringLiteral("Fremd"));
    Put(form, A);
    Save(form, state);

    const IniFile ini = Ini(state);
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"TestForm", "Check"}));
    QStringList keys;
    for (const auto& [key, value] : ini.SectionValues("TestForm"))
        keys << QString::fromStdString(key);
    EXPECT_EQ(keys, TestForm::KeysInOrder());
    // The marker stands at the very end. A file cut short while being written lacks it, and the
    // load relies on that.
    EXPECT_EQ(ini.SectionValues("Check"),
              (std::vector<std::pair<std::string, std::string>>{{"WroteSuccesful", "1"}}));
    const std::string text = Read(state);
    // The raw text is checked as well, because parsed values would not show the line endings or
    // the blank line that closes the last section.
    EXPECT_EQ(text.rfind("[TestForm]\r\nSektionVorhanden=1\r\n", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with("[Check]\r\nWroteSuccesful=1\r\n\r\n")) << text;
}

TEST_F(FormStateTest, ValuesAreWrittenInTheirFormsAndComeBackIntoANewForm) {
    TestForm first;
    Put(first, A);
    // The memo's text must not travel with the rest. The second form's memo is still empty at the
    // end.
    first.Notiz->setPlainText(QStringLiteral("Notiz"));
    Save(first, state);

    const IniFile ini = Ini(state);
    EXPECT_EQ(ini.ReadString("TestForm", "Betrag", ""), "1234.5");
    EXPECT_EQ(ini.ReadString("TestForm", "Benutzer", ""), "jörg");
    EXPECT_EQ(ini.ReadString("TestForm", "Aktiv", ""), "1");
    EXPECT_EQ(ini.ReadString("TestForm", "Server", ""), "gamma");
    EXPECT_EQ(ini.ReadString("TestForm", "ServerI", ""), "2");
    // A check list stores its item count under its own name and each mark under the name with the
    // index. The marks true, false, true give Filter=3 and Filter1=0.
    EXPECT_EQ(ini.ReadString("TestForm", "Filter", ""), "3");
    EXPECT_EQ(ini.ReadString("TestForm", "Filter1", ""), "0");
    EXPECT_EQ(ini.ReadString("TestForm", "Anzeigen", ""), "1");

    TestForm second;
    // The second form starts from B, so equality with A afterwards means that each field came from
    // the file.
    Put(second, B);
    EXPECT_TRUE(Load(second, state));
    EXPECT_EQ(Get(second), A);
    EXPECT_TRUE(second.Notiz->toPlainText().isEmpty());
}

TEST_F(FormStateTest, ASaveDeletesNothingAndLeavesOtherSectionsWhereTheyAre) {
    // The key Entfernt belongs to no control of the form, and the two foreign sections stand
    // before and after the form's own.
    tree.file("Zustand ä/trelvani.ini", Text({"[SMB]", "Connectdrive=Z:", "", "[TestForm]", "Entfernt=alt",
                                              "Benutzer=alt", "", "[Konfiguration]", "Quelle=/home"}));
    TestForm form;
    Put(form, A);
    Save(form, state);
    const IniFile ini = Ini(state);
    // Sections that were there keep their order. Only Check is new and goes to the end.
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"SMB", "TestForm", "Konfiguration", "Check"}));
    EXPECT_EQ(ini.ReadString("SMB", "Connectdrive", ""), "Z:");
    EXPECT_EQ(ini.ReadString("Konfiguration", "Quelle", ""), "/home");
    const auto values = ini.SectionValues("TestForm");
    // This has to be fatal, as the next lines index the first three entries.
    ASSERT_GE(values.size(), 3u);
    EXPECT_EQ(values[0], (std::pair<std::string, std::string>{"Entfernt", "alt"}));
    EXPECT_EQ(values[1], (std::pair<std::string, std::string>{"Benutzer", "jörg"})); // replaced in place
    // Keys that are new to a section are added after those it already has, so even the first key
    // of a fresh file comes third here.
    EXPECT_EQ(values[2].first, "SektionVorhanden");
}

TEST_F(FormStateTest, TheSectionIsTheNameUpToItsFirstUnderscore) {
    // Names that differ only behind the first underscore share a section: Samba_Form_3 and Samba_x
    // both give Samba. The part between two underscores is cut off too.
    const struct {
        QString saveAs, loadAs;
        std::string section;
    } cases[] = {
        {QStringLiteral("SambaForm_2"), QStringLiteral("SambaForm"), "SambaForm"},
        {QStringLiteral("SambaForm"), QStringLiteral("SambaForm_7"), "SambaForm"},
        {QStringLiteral("Samba_Form_3"), QStringLiteral("Samba_x"), "Samba"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saveAs.toStdString());
        // A save keeps foreign sections, so without this the section of the previous case would
        // still be in the file.
        fs::remove(state);
        TestForm first(c.saveAs);
        Put(first, A);
        Save(first, state, c.saveAs);
        EXPECT_EQ(Ini(state).Sections(), (std::vector<std::string>{c.section, "Check"}));
        TestForm second(c.loadAs);
        Put(second, B);
        EXPECT_TRUE(Load(second, state, c.loadAs));
        EXPECT_EQ(Get(second), A);
    }
}

// --- the marker and the backup -----------------------------------------------------------------

TEST_F(FormStateTest, ALoadThatFindsTheMarkerLeavesABackupEqualToTheStateFile) {
    // The marker is enough for a backup, with or without a section for the form. Names match in
    // any letter case, and numbers other than 1 count as set.
    const std::string cases[] = {
        Text({"[TestForm]", "SektionVorhanden=1", "Benutzer=a", "", "[Check]", "WroteSuccesful=1"}),
        "\xEF\xBB\xBF" + Text({"[Check]", "WroteSuccesful=2", "[Other]", "x = 1"}), // no section of the form
        Text({"[check]", "wrotesuccesful=$10"}),
    };
    for (const std::string& content : cases) {
        SCOPED_TRACE(content);
        // Plain text without a section still passes as INI text, so this older backup may be
        // overwritten.
        tree.file("Zustand ä/trelvani.bak", "an older backup");
        tree.file("Zustand ä/trelvani.ini", content);
        TestForm form;
        // The result is not checked, because only the first case has a section that can be
        // applied.
        Load(form, state);
        EXPECT_EQ(Read(backup), content);
        EXPECT_EQ(Read(state), content); // a load never writes the file itself
    }
}

TEST_F(FormStateTest, AStateFileWhoseCheckWasCutOffIsReplacedByTheBackup) {
    TestForm first;
    Put(first, A);
    Save(first, state);
    TestForm loaded;
    ASSERT_TRUE(Load(loaded, state)); // makes the backup
    // This save changes the state file only. The backup still holds A from the load above, which
    // tells the two sources apart.
    Put(first, B);
    Save(first, state);
    const std::string whole = Read(state);
    const auto check = whole.find("[Check]");
    ASSERT_NE(check, std::string::npos);
    // Four characters of the header remain, "[Che", so there is neither a Check section nor a
    // marker.
    tree.file("Zustand ä/trelvani.ini", whole.substr(0, check + 4)); // cut short while writing

    TestForm form;
    // The file's surviving form section holds B as well, so only the backup can turn this form
    // into A.
    Put(form, B);
    EXPECT_TRUE(Load(form, state));
    EXPECT_EQ(Get(form), A);
    EXPECT_EQ(Read(state), Read(backup));
}

TEST_F(FormStateTest, WithoutTheMarkerTheFileIsReplacedOnlyWhenABackupExists) {
    const std::string noMarker = Text({"[TestForm]", "SektionVorhanden=1", "Benutzer=aus der Datei"});
    const std::string backupWithoutSection =
        Text({"[SMB]", "Connectdrive=Y:", "", "[Check]", "WroteSuccesful=1"});

    // No backup: the file is read as it is, and left as it is.
    tree.file("Zustand ä/trelvani.ini", noMarker);
    TestForm form;
    // Without a backup to fall back on, a missing marker does not stop the load.
    EXPECT_TRUE(Load(form, state));
    EXPECT_EQ(form.Benutzer->text(), QStringLiteral("aus der Datei"));
    EXPECT_EQ(Read(state), noMarker);
    EXPECT_FALSE(fs::exists(backup));

    // A backup without the form's section: the whole file becomes the backup, the form stays as it is.
    tree.file("Zustand ä/trelvani.bak", backupWithoutSection);
    TestForm other;
    other.Benutzer->setText(QStringLiteral("unverändert"));
    // The backup replaces the file as a whole and nothing is merged. The form's section is gone
    // with the old content, and the load reports false.
    EXPECT_FALSE(Load(other, state));
    EXPECT_EQ(other.Benutzer->text(), QStringLiteral("unverändert"));
    EXPECT_EQ(Read(state), backupWithoutSection);
}

// The backup is the user's alone when the store makes it; a file that is there keeps its mode, and
// one that is no INI file is neither copied nor overwritten.
TEST_F(FormStateTest, TheBackupIsPrivateAndNeverCopiesWhatIsNoIniFile) {
    const std::string marked = Text(
        {"[TestForm]", "SektionVorhanden=1", "Benutzer=aus der Datei", "", "[Check]", "WroteSuccesful=1"});
    const std::string unmarked = Text({"[TestForm]", "SektionVorhanden=1", "Benutzer=ohne Marke"});
    const std::string older = Text({"[TestForm]", "SektionVorhanden=1", "Benutzer=aus dem Backup"});
    // The length is given because the text contains NUL bytes and would otherwise end at the
    // first. The literal is split because the E would be read as another digit of the hex escape.
    const std::string junk("\x7F"
                           "ELF\x02\x01\x01\0\0\0\xFF\xFE",
                           12);
    struct Case {
        const char* what;
        std::string state;
        std::optional<std::string> backup; // nothing: none there
        // The mode is used only if the case has a backup.
        unsigned backupMode;
        std::string stateAfter, backupAfter, benutzer;
        unsigned backupModeAfter;
    };
    // A new backup gets 0600 although the state file has 0644, so the mode is not taken over from
    // the source. In the last case the backup has no marker and still replaces the file: for a
    // state file that is INI text, it is enough that the backup is INI text too.
    const Case cases[] = {
        {"a new backup", marked, std::nullopt, 0, marked, marked, "aus der Datei", 0600},
        {"a backup there", marked, older, 0640, marked, marked, "aus der Datei", 0640},
        {"no INI backup is not overwritten", marked, junk, 0644, marked, junk, "aus der Datei", 0644},
        {"no INI backup does not replace the file", unmarked, junk, 0644, unmarked, junk, "ohne Marke", 0644},
        {"an INI backup does", unmarked, older, 0644, older, older, "aus dem Backup", 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A backup left from the case before would keep its mode and spoil the check of the new
        // one.
        fs::remove(backup);
        tree.file("Zustand ä/trelvani.ini", c.state);
        // The mode is set after writing, so the process's umask has no say in it. It must still be
        // 0644 after the backup has replaced the content.
        fs::permissions(state, fs::perms(0644));
        if (c.backup) {
            tree.file("Zustand ä/trelvani.bak", *c.backup);
            fs::permissions(backup, fs::perms(c.backupMode));
        }
        TestForm form;
        Load(form, state);
        EXPECT_EQ(form.Benutzer->text().toStdString(), c.benutzer);
        EXPECT_EQ(Read(state), c.stateAfter);
        EXPECT_EQ(Read(backup), c.backupAfter);
        EXPECT_EQ(fs::status(state).permissions(), fs::perms(0644));
        EXPECT_EQ(fs::status(backup).permissions(), fs::perms(c.backupModeAfter));
    }
}

// A power cut can leave the state file as NUL bytes. Beside a backup that a whole write left, the
// backup takes its place and the load goes on from it; without one the file may be anybody's: it
// stays byte for byte, and the load fails as for any file that is no INI text.
TEST_F(FormStateTest, AStateFileThatIsNoIniTextIsReplacedOnlyByAWholeBackup) {
    TestForm saved;
    Put(saved, A);
    Save(saved, state);
    const std::string whole = Read(state);
    const std::string nul(4096, '\0');
    const std::string junk("\x7F"
                           "ELF\x02\x01\x01\0\0\0\xFF\xFE",
                           12);
    const std::string unmarked = Text({"[TestForm]", "SektionVorhanden=1", "Benutzer=ohne Marke"});
    const std::string markerZero = unmarked + Text({"[Check]", "WroteSuccesful=0"});
    // The whole message is compared, so both the path and the reason have to reach the user.
    const std::string notIniError = "Die Zustandsdatei " + state.string() + " kann nicht gelesen werden: " +
                                    platform::ReasonText(common::IniFileError::NotIniText);
    struct Case {
        const char* what;
        std::string state;
        std::optional<std::string> backup; // nothing: none there
        bool restored;
    };
    // Here the backup must be INI text and carry a true marker. That is stricter than for a state
    // file that is readable and merely lacks its marker, where an unmarked backup is accepted.
    const Case cases[] = {
        {"NUL bytes beside a whole backup", nul, whole, true},
        {"other bytes that are no text beside a whole backup", junk, whole, true},
        {"NUL bytes without a backup", nul, std::nullopt, false},
        {"a backup without the marker", nul, unmarked, false},
        {"a backup whose marker is 0", nul, markerZero, false},
        {"a backup of NUL bytes", nul, nul, false},
        {"a backup that is no INI text either", nul, junk, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(backup);
        tree.file("Zustand ä/trelvani.ini", c.state);
        // A mode other than that of a new file shows whether a restore keeps the file's own.
        fs::permissions(state, fs::perms(0640));
        if (c.backup)
            tree.file("Zustand ä/trelvani.bak", *c.backup);
        TestForm form;
        // Starting from B shows both outcomes: the form becomes A when restored and stays B when
        // the load fails.
        Put(form, B);
        if (c.restored) {
            EXPECT_TRUE(Load(form, state));
            EXPECT_EQ(Get(form), A);
            EXPECT_EQ(Read(state), whole);
            EXPECT_EQ(fs::status(state).permissions(), fs::perms(0640));
            // Restored, the file is sound: the next start and the next save go without an error.
            TestForm again;
            EXPECT_TRUE(Load(again, state));
            EXPECT_EQ(Get(again), A);
            EXPECT_NO_THROW(Save(form, state));
        } else {
            try {
                Load(form, state);
                // This is reached only if Load returns. It records the failure and goes on, so the
                // checks below still run.
                ADD_FAILURE() << "no error";
            } catch (const FormStateError& e) {
                EXPECT_EQ(e.what(), notIniError);
            }
            // The error comes before any control is touched, so a failed load leaves no
            // half-filled form.
            EXPECT_EQ(Get(form), B);
            EXPECT_EQ(Read(state), c.state);
        }
        // A backup is never changed here, and a missing one is not created: value_or gives the
        // same word that Read returns for no file.
        EXPECT_EQ(Read(backup), c.backup.value_or("<missing>"));
    }
}

// What is no regular file is never replaced, whatever backup lies beside it.
TEST_F(FormStateTest, AFolderInPlaceOfTheStateFileIsNotReplacedByAWholeBackup) {
    TestForm saved;
    Put(saved, A);
    Save(saved, state);
    const std::string whole = Read(state);
    tree.file("Zustand ä/trelvani.bak", whole);
    // The file has to go before a folder can take its name.
    fs::remove(state);
    tree.folder("Zustand ä/trelvani.ini");
    TestForm form;
    // The backup would be good enough for a restore, so the refusal comes from the folder alone.
    EXPECT_THROW(Load(form, state), FormStateError);
    EXPECT_TRUE(fs::is_directory(state));
    EXPECT_EQ(Read(backup), whole);
}

TEST_F(FormStateTest, ANewStateFileIsTheUsersAlone) {
    TestForm form;
    Save(form, state);
    // Only the owner may read and write the new file, which can hold the protected password.
    EXPECT_EQ(fs::status(state).permissions(), fs::perms(0600));
}

TEST_F(FormStateTest, FirstStartWithNoFileAndNoBackupChangesNothingAndWritesNothing) {
    TestForm form;
    Put(form, B);
    // Neither file existing is the normal first start, so the load reports false and throws
    // nothing.
    EXPECT_FALSE(Load(form, state));
    EXPECT_EQ(Get(form), B);
    EXPECT_FALSE(fs::exists(state));
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(FormStateTest, ASectionWithoutATrueSektionVorhandenIsNotApplied) {
    // The entry must be a number other than 0: neither "ja" nor a missing key counts. The file has
    // its marker in each case, so the refusal is due to this key.
    for (const char* present : {"SektionVorhanden=0", "SektionVorhanden=ja", "Benutzer=y"}) {
        SCOPED_TRACE(present);
        tree.file("Zustand ä/trelvani.ini",
                  Text({"[TestForm]", present, "Benutzer=aus der Datei", "[Check]", "WroteSuccesful=1"}));
        TestForm form;
        Put(form, B);
        EXPECT_FALSE(Load(form, state));
        EXPECT_EQ(Get(form), B);
    }
}

// --- the rules of single kinds -----------------------------------------------------------------

void WriteState(TempTree& tree, std::initializer_list<const char*> formLines) {
    std::string text = Text({"[TestForm]", "SektionVorhanden=1"});
    for (const char* l : formLines)
        text += std::string(l) + "\r\n";
    tree.file("Zustand ä/trelvani.ini", text + Text({"[Check]", "WroteSuccesful=1"}));
}

TEST_F(FormStateTest, ACheckListRestoresTheMarksOfItemsBelowBothCounts) {
    // The lower of the stored count and the list's own is the limit. Three stored marks fill a
    // list of two, and in a list of five the last two keep their initial mark. With a count of 1
    // the key Filter1 is ignored although it is there.
    const struct {
        std::initializer_list<const char*> lines;
        int items;
        bool initial;
        QList<bool> expected;
    } cases[] = {
        {{"Filter=3", "Filter0=1", "Filter1=0", "Filter2=1"}, 2, false, {true, false}},
        {{"Filter=3", "Filter0=1", "Filter1=0", "Filter2=1"}, 5, true, {true, false, true, true, true}},
        {{"Filter=1", "Filter0=0", "Filter1=0"}, 3, true, {false, true, true}},
        {{"Filter0=0", "Filter2=0"}, 3, true, {false, true, false}},   // no count: the list's own
        {{"Filter=viele", "Filter1=0"}, 3, true, {true, false, true}}, // a count that is no number
        {{"Filter=2", "Filter0=nein", "Filter1=2"}, 2, false, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.lines.begin());
        WriteState(tree, c.lines);
        TestForm form(QStringLiteral("TestForm"), c.items);
        // The initial mark differs from some stored ones, so a mark that was left alone can be
        // told from one that was set.
        for (int i = 0; i < c.items; ++i)
            form.Filter->setChecked(i, c.initial);
        ASSERT_TRUE(Load(form, state));
        QList<bool> marks;
        for (int i = 0; i < form.Filter->count(); ++i)
            marks << form.Filter->Checked(i);
        EXPECT_EQ(marks, c.expected);
    }
}

TEST_F(FormStateTest, AComboBoxTakesItsIndexFirstAndThenItsText) {
    // In the fourth row index 2 is applied first and then the text English selects item 1, so the
    // text wins. In the fifth the text is no item and index 1 stays. A word in place of the index
    // changes nothing.
    const struct {
        std::initializer_list<const char*> lines;
        int serverIndex;
        QString serverText;
        int spracheIndex;
    } cases[] = {
        {{"ServerI=1", "Server=delta"},
         1,
         QStringLiteral("delta"),
         0},                                             // a text that is no item is still shown
        {{"ServerI=2"}, 2, QStringLiteral("gamma"), 0},  // no text: the new index's text
        {{"Server=beta"}, 0, QStringLiteral("beta"), 0}, // no index: the old one stays
        {{"SpracheI=2", "Sprache=English"}, 0, QStringLiteral("alpha"), 1}, // a fixed list selects by text
        {{"SpracheI=1", "Sprache=Klingonisch"}, 0, QStringLiteral("alpha"), 1},
        {{"SpracheI=7"}, 0, QStringLiteral("alpha"), -1}, // Qt's rule: no item
        {{"SpracheI=zwei"}, 0, QStringLiteral("alpha"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.lines.begin());
        WriteState(tree, c.lines);
        // A new form for each row starts with alpha at index 0 and Sprache at 0, the values
        // expected where a row does not name the box.
        TestForm form;
        ASSERT_TRUE(Load(form, state));
        EXPECT_EQ(form.Server->currentIndex(), c.serverIndex);
        EXPECT_EQ(form.Server->currentText(), c.serverText);
        EXPECT_EQ(form.Sprache->currentIndex(), c.spracheIndex);
    }
}

TEST_F(FormStateTest, TheTextOfAMemoIsNotRemembered) {
    TestForm form;
    form.Notiz->setPlainText(QStringLiteral("erste Zeile\nzweite Zeile"));
    form.Bericht->setPlainText(QStringLiteral("Bericht"));
    Save(form, state);
    EXPECT_FALSE(Ini(state).ValueExists("TestForm", "Notiz"));
    EXPECT_FALSE(Ini(state).ValueExists("TestForm", "Bericht"));

    // The texts change after the save, so a load that brought back the old ones or emptied the
    // memos would be noticed.
    form.Notiz->setPlainText(QStringLiteral("geändert"));
    form.Bericht->setPlainText(QStringLiteral("auch"));
    ASSERT_TRUE(Load(form, state));
    EXPECT_EQ(form.Notiz->toPlainText(), QStringLiteral("geändert"));
    EXPECT_EQ(form.Bericht->toPlainText(), QStringLiteral("auch"));

    // Loading goes through the edit row: a key put there by hand is taken.
    WriteState(tree, {"Notiz=von Hand"});
    ASSERT_TRUE(Load(form, state));
    EXPECT_EQ(form.Notiz->toPlainText(), QStringLiteral("von Hand"));
}

TEST_F(FormStateTest, DateAndTimeAreTheSharedDayCountToTheMillisecond) {
    // Days count from 30 December 1899 and the fraction is the time of day. Six o'clock on the day
    // before is day -1 and a quarter, written -1.25 and not -0.75. One millisecond is 1/86400000
    // of a day, about 0.0000000116, so ten decimals are enough to get it back.
    const struct {
        QDateTime value;
        const char* text;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 1), QTime(12, 0)), "45352.5"},
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), "0"},
        {QDateTime(QDate(1899, 12, 29), QTime(6, 0)), "-1.25"}, // the day counts down, the time up
        {QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0, 1)), "36526.0000000116"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TestForm form;
        form.Zeitpunkt->setDateTime(c.value);
        Save(form, state);
        EXPECT_EQ(Ini(state).ReadString("TestForm", "Zeitpunkt", ""), c.text);
        // Another date is shown before the load, so the value compared below has to come from the
        // file.
        form.Zeitpunkt->setDateTime(QDateTime(QDate(2010, 5, 5), QTime(5, 5)));
        ASSERT_TRUE(Load(form, state));
        EXPECT_EQ(form.Zeitpunkt->dateTime(), c.value);
    }
}

TEST_F(FormStateTest, StoredValuesMeetTheControlsOwnRulesAndBadFormsLeaveThemAlone) {
    // A number out of range goes to the control, which decides: the slider stops at 100, the
    // amount at 1e12, and lists and groups select nothing, -1. Text that is no number, an empty
    // value or a comma as decimal sign leaves the control as it was. Hilfe is not restored at all.
    const struct {
        const char* line;
        std::function<QString(TestForm&)> shown;
        QString expected;
    } cases[] = {
        {"Stufe=500", [](TestForm& f) { return QString::number(f.Stufe->value()); }, QStringLiteral("100")},
        {"Stufe=0x10", [](TestForm& f) { return QString::number(f.Stufe->value()); }, QStringLiteral("16")},
        {"Stufe=viel", [](TestForm& f) { return QString::number(f.Stufe->value()); }, QStringLiteral("50")},
        {"Laufwerke=9", [](TestForm& f) { return QString::number(f.Laufwerke->currentRow()); },
         QStringLiteral("-1")},
        {"Modus=7", [](TestForm& f) { return QString::number(f.Modus->ItemIndex()); }, QStringLiteral("-1")},
        {"Modus=", [](TestForm& f) { return QString::number(f.Modus->ItemIndex()); }, QStringLiteral("1")},
        {"Betrag=1E20", [](TestForm& f) { return QString::number(f.Betrag->Value()); },
         QStringLiteral("1e+12")},
        {"Betrag=1,5", [](TestForm& f) { return QString::number(f.Betrag->Value()); },
         QStringLiteral("3.25")},
        {"Aktiv=2", [](TestForm& f) { return QString::number(f.Aktiv->isChecked()); }, QStringLiteral("1")},
        {"Anzeigen=wahr", [](TestForm& f) { return QString::number(f.Anzeigen->isChecked()); },
         QStringLiteral("0")},
        {"Zeitpunkt=gestern", [](TestForm& f) { return f.Zeitpunkt->date().toString(Qt::ISODate); },
         QStringLiteral("2000-01-01")},
        {"Hilfe=1", [](TestForm& f) { return QString::number(f.Hilfe->isChecked()); }, QStringLiteral("0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        WriteState(tree, {c.line});
        TestForm form;
        // These starting values are neither 0 nor -1, so a control that was left alone differs
        // from one that was reset.
        form.Stufe->setValue(50);
        form.Modus->setItemIndex(1);
        form.Betrag->setValue(3.25);
        ASSERT_TRUE(Load(form, state));
        EXPECT_EQ(c.shown(form), c.expected);
    }
}

// --- the password ------------------------------------------------------------------------------

TEST_F(FormStateTest, AClearPasswordIsLoadedAsItStandsAndWrittenProtectedAtTheNextSave) {
    // The value has no enc1: prefix, which is what marks a protected one.
    WriteState(tree, {"Passwort=Klartext-ä"});
    TestForm form;
    ASSERT_TRUE(Load(form, state));
    EXPECT_EQ(form.Passwort->text(), QStringLiteral("Klartext-ä"));

    Save(form, state);
    const std::string stored = Ini(state).ReadString("TestForm", "Passwort", "");
    EXPECT_TRUE(stored.starts_with("enc1:")) << stored;
    // The prefix alone would not prove it, so the file is searched for the readable part too.
    EXPECT_EQ(Read(state).find("Klartext"), std::string::npos);

    TestForm again;
    ASSERT_TRUE(Load(again, state));
    EXPECT_EQ(again.Passwort->text(), QStringLiteral("Klartext-ä"));

    // The key lives in a file of the user's own, readable by nobody else.
    struct stat st {};
    ASSERT_EQ(stat(KeyFilePath().c_str(), &st), 0);
    // The mask cuts off the file type, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST_F(FormStateTest, EachSaveProtectsAfreshAndAnEmptyPasswordStaysEmpty) {
    TestForm form;
    form.Passwort->setText(QStringLiteral("Geheim"));
    Save(form, state);
    const std::string first = Ini(state).ReadString("TestForm", "Passwort", "");
    Save(form, state);
    const std::string second = Ini(state).ReadString("TestForm", "Passwort", "");
    // Equal passwords must not be recognisable by equal stored text.
    EXPECT_NE(first, second); // a fresh nonce each time

    form.Passwort->clear();
    Save(form, state);
    EXPECT_TRUE(Ini(state).ValueExists("TestForm", "Passwort"));
    // The default "x" tells an empty value from a missing key, which would give back the default.
    EXPECT_EQ(Ini(state).ReadString("TestForm", "Passwort", "x"), "");
    // An empty stored password is a value like any other: it clears the edit, whereas a value that
    // cannot be opened leaves it alone.
    form.Passwort->setText(QStringLiteral("vorher"));
    ASSERT_TRUE(Load(form, state));
    EXPECT_EQ(form.Passwort->text(), QString());
}

TEST_F(FormStateTest, AProtectedValueThatCannotBeOpenedLeavesTheEditUnchanged) {
    TestForm form;
    form.Passwort->setText(QStringLiteral("Geheim"));
    Save(form, state);
    const std::string good = Ini(state).ReadString("TestForm", "Passwort", "");
    ASSERT_TRUE(good.starts_with("enc1:"));
    std::string flipped = good;
    // The character is swapped for another letter, A or else B, so that it surely differs and the
    // length stays the same.
    flipped[good.size() / 2] = flipped[good.size() / 2] == 'A' ? 'B' : 'A';
    // This value is well formed, but the key is a random one that is stored nowhere.
    const std::string otherKey =
        formstate::ProtectText(QStringLiteral("Geheim"), formstate::SecretKey::Random()).toStdString();

    // The values are one changed character, one cut short, the prefix alone, characters that do
    // not decode, another key's value and one character too many.
    for (const std::string& bad : {flipped, good.substr(0, 30), std::string("enc1:"),
                                   std::string("enc1:!!!!"), otherKey, good + "A"}) {
        SCOPED_TRACE(bad);
        // The line needs a name of its own, because WriteState gets only a pointer into it.
        const std::string line = "Passwort=" + bad;
        WriteState(tree, {line.c_str()});
        TestForm other;
        other.Passwort->setText(QStringLiteral("vorher"));
        // The load still succeeds as a whole. A value that cannot be opened is passed over without
        // an error, unlike a key file that is refused.
        ASSERT_TRUE(Load(other, state));
        EXPECT_EQ(other.Passwort->text(), QStringLiteral("vorher"));
    }
}

TEST_F(FormStateTest, AKeyFileOthersMayReadIsRefusedAndTheStateFileStaysAsItWas) {
    TestForm form;
    form.Passwort->setText(QStringLiteral("Geheim"));
    form.Benutzer->setText(QStringLiteral("erster"));
    Save(form, state);
    const std::string saved = Read(state);

    // The last mode, 0700, gives others nothing and is refused too, so keeping others out is not
    // enough.
    for (const mode_t mode : {0644, 0640, 0604, 0660, 0700}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(KeyFilePath().c_str(), mode), 0);
        form.Benutzer->setText(QStringLiteral("zweiter"));
        // The key is needed before anything is written, so the new user name does not reach the
        // file either.
        EXPECT_THROW(Save(form, state), FormStateError);
        EXPECT_EQ(Read(state), saved);

        // The load says so, after restoring everything else.
        TestForm other;
        other.Passwort->setText(QStringLiteral("vorher"));
        EXPECT_THROW(Load(other, state), FormStateError);
        EXPECT_EQ(other.Passwort->text(), QStringLiteral("vorher"));
        // The error is thrown only at the end of the load. The caller gets it together with a form
        // that is otherwise filled.
        EXPECT_EQ(other.Benutzer->text(), QStringLiteral("erster"));
    }
    // With nothing to protect the key is not needed.
    form.Passwort->clear();
    // The key file still has the refused mode 0700 from the last round. An empty password is
    // stored as empty text and the file is not consulted.
    EXPECT_NO_THROW(Save(form, state));
    EXPECT_EQ(Ini(state).ReadString("TestForm", "Benutzer", ""), "zweiter");
}

TEST_F(FormStateTest, AKeyFileReplacedByALinkIsRefused) {
    // The content is 32 bytes, the length of a real key, so the length gives no reason to refuse
    // it.
    tree.file("fremder Schlüssel", std::string(32, 'k'));
    // The fixture has removed the key file, so the name is free for the link.
    fs::create_symlink(tree.path("fremder Schlüssel"), KeyFilePath());
    TestForm form;
    form.Passwort->setText(QStringLiteral("Geheim"));
    EXPECT_THROW(Save(form, state), FormStateError);
    // The save fails before it creates the state file.
    EXPECT_FALSE(fs::exists(state));
}

// --- errors reach the caller -------------------------------------------------------------------

TEST_F(FormStateTest, AStateFileThatCannotBeReadOrWrittenIsAnError) {
    tree.file("eine Datei", "x");
    tree.folder("Ordner statt Datei.ini");
    // Loading from a missing folder is not among the cases: a missing file is a first start. A
    // path that leads through a file, or ends in a folder, is an error for load and save alike.
    const struct {
        const char* what;
        fs::path file;
        bool save;
    } cases[] = {
        {"save into a missing folder", tree.path("fehlt/trelvani.ini"), true},
        {"load below a file", tree.path("eine Datei/trelvani.ini"), false},
        {"save below a file", tree.path("eine Datei/trelvani.ini"), true},
        {"load a folder", tree.path("Ordner statt Datei.ini"), false},
        {"save over a folder", tree.path("Ordner statt Datei.ini"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestForm form;
        try {
            if (c.save)
                Save(form, c.file);
            else
                Load(form, c.file);
            // Reached only when nothing was thrown. It does not end the test, so the remaining
            // cases still run.
            ADD_FAILURE() << "no error";
        } catch (const FormStateError& e) {
            // The reason differs from case to case, so only the path is looked for in the message.
            EXPECT_NE(std::string(e.what()).find(c.file.string()), std::string::npos) << e.what();
        }
    }
}

TEST_F(FormStateTest, AStateFolderTheUserMayNotWriteIsAnError) {
    TestForm form;
    // The save comes first, while the folder can still be written, so there is a whole file to
    // compare with later.
    Save(form, state);
    const std::string saved = Read(state);
    // The tree's root is opened so that the unprivileged user can get down to the state folder.
    // Otherwise the save would fail on the way and not at the folder under test.
    fs::permissions(tree.root(), fs::perms::all, fs::perm_options::replace);
    // Others may enter and list this folder but create nothing in it, and the file itself is made
    // read-only for everyone below.
    fs::permissions(state.parent_path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                        fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    fs::permissions(state, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    // Permission bits do not hold back a privileged user, so the save runs without privileges. The
    // outcome comes back as text and is checked out here; an exception of another type gives
    // neither word.
    const std::string result = RunUnprivileged([&] {
        try {
            Save(form, state);
            return std::string("saved");
        } catch (const FormStateError&) {
            return std::string("error");
        }
    });
    EXPECT_EQ(result, "error");
    // A save that fails must not leave the old file shortened or emptied.
    EXPECT_EQ(Read(state), saved);
}

} // namespace
} // namespace trelvani::test
