// The network drive dialog with real widgets, a real state file and real drive links; the cases that
// need a server are in NetdriveEndToEndTest.
#include "app/TrelvaniMain.h"
#include "common/IniFile.h"
#include "common/StateFolder.h"
#include "gui/FolderField.h"
#include "netdrive/AutoConnect.h"
#include "netdrive/SambaConnectDeutsch.h"
#include "tests/support/ScriptedServices.h"
#include "tests/support/TempTree.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <sstream>
#include <sys/mount.h>
#include <unistd.h>

// Readable failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using trelvani::netdrive::TSambaForm;
namespace fs = std::filesystem;

namespace {

// The program finds ~/Laufwerke and ~/.config through HOME: both go to a folder of the test's own.
// Without a session bus the password key is a file in that state folder.
class PrivateHome : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<trelvani::test::TempTree>();
        setenv("HOME", home_->root().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_->root() / ".config").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home_->root() / "no-bus").string()).c_str(), 1);
    }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<trelvani::test::TempTree> home_;
};
const auto* const privateHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

void TypeText(QWidget* w, const QString& text) {
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

std::string FileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

QStringList Entries(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QStringList Without(QStringList list, const QStringList& gone) {
    for (const auto& g : gone)
        list.removeAll(g);
    return list;
}

QStringList AllLetters() {
    QStringList out;
    for (char c = 'A'; c <= 'Z'; ++c)
        out << QString(QChar::fromLatin1(c)) + ':';
    return out;
}

class SambaFormTest : public ::testing::Test {
protected:
    std::unique_ptr<TSambaForm> makeForm() {
        return std::make_unique<TSambaForm>(
            services.services(),
            trelvani::netdrive::SambaFormPaths{QString::fromStdString(stateFile.string()),
                                               QString::fromStdString(drives.string())});
    }
    void storeDrive(const std::string& drive) {
        trelvani::common::IniFile ini;
        ini.WriteString("SMB", "Connectdrive", drive);
        std::error_code ec;
        ASSERT_TRUE(ini.Save(stateFile.string(), ec)) << ec.message();
    }
    std::string storedDrive() const {
        trelvani::common::IniFile ini;
        std::error_code ec;
        ini.Load(stateFile.string(), ec);
        return ini.ReadString("SMB", "Connectdrive", "<none>");
    }
    QStringList shownTexts() const {
        QStringList out;
        for (const auto& s : services.prompt.shown())
            out << s.kind + ": " + s.text;
        return out;
    }

    trelvani::test::TempTree tree;
    trelvani::test::ScriptedServices services;
    // The program makes the state folder at start.
    fs::path stateFile = tree.folder("state") / "trelvani.ini";
    fs::path drives = tree.path("Laufwerke");
};

TEST_F(SambaFormTest, ControlsAsDesigned) {
    const auto form = makeForm();
    EXPECT_EQ(form->objectName(), "SambaForm");
    EXPECT_EQ(form->windowTitle(), "Netzerwerklaufwerk Einstellungen");
    EXPECT_EQ(form->minimumSize(), QSize(341, 276));
    EXPECT_EQ(form->maximumSize(), QSize(341, 276));
    EXPECT_TRUE(form->windowFlags() & Qt::MSWindowsFixedSizeDialogHint);

    struct Row {
        QWidget* control;
        const char* name;
        const char* metaClass;
        QRect at;
        const char* caption; // the button's or check box's text, or the edit's label
    };
    const Row rows[] = {
        {form->servername, "servername", "QLineEdit", {8, 81, 241, 21}, "Server:"},
        {form->username, "username", "QLineEdit", {8, 129, 241, 21}, "Benutzername"},
        {form->Passwordname, "Passwordname", "QLineEdit", {8, 177, 241, 21}, "Passwort:"},
        {form->Connectbutton, "Connectbutton", "QPushButton", {8, 235, 119, 25}, "Verbinde Laufwerk"},
        {form->DisconnectButton, "DisconnectButton", "QPushButton", {140, 235, 113, 25}, "Löse Verbindung"},
        {form->Button3, "Button3", "QPushButton", {264, 235, 62, 25}, "&Ok"},
        {form->Dirliste, "Dirliste", "QListWidget", {264, 32, 41, 166}, nullptr},
        {form->Autoconnect,
         "Autoconnect",
         "QCheckBox",
         {8, 204, 324, 17},
         "Verbinde beim Start und Löse Verbindung nach Synchronisieren"},
        {form->Drive, "Drive", "QLineEdit", {8, 32, 121, 21}, "Laufwerksbuchstabe:"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.control->objectName(), r.name);
        EXPECT_STREQ(r.control->metaObject()->className(), r.metaClass);
        EXPECT_EQ(r.control->pos(), r.at.topLeft());
        EXPECT_EQ(r.control->height(), r.at.height());
        // A wider stand-in font may let the check box grow, never beyond the client area.
        EXPECT_GE(r.control->width(), r.at.width());
        EXPECT_LE(r.control->geometry().right(), 340);
        if (r.control != form->Autoconnect) {
            EXPECT_EQ(r.control->width(), r.at.width());
        }
        EXPECT_TRUE(r.control->toolTip().isEmpty());
        if (auto* button = qobject_cast<QAbstractButton*>(r.control)) {
            EXPECT_EQ(button->text(), QString::fromUtf8(r.caption));
        } else if (r.caption) {
            const auto* label = form->findChild<QLabel*>(QString::fromLatin1(r.name) + "Label");
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), QString::fromUtf8(r.caption));
            EXPECT_EQ(label->buddy(), r.control);
            EXPECT_EQ(label->x(), r.at.x());
            EXPECT_LT(label->geometry().bottom(), r.at.y()); // above its edit
        }
    }
    EXPECT_EQ(form->labelx->text(), "Verfügbare Laufwerke:");
    EXPECT_EQ(form->labelx->pos(), QPoint(221, 8));
    EXPECT_EQ(form->Passwordname->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form->passwordEdits(), QList<const QLineEdit*>{form->Passwordname});
    EXPECT_TRUE(form->Button3->isDefault());
    for (auto* button : {form->Connectbutton, form->DisconnectButton, form->Button3})
        EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();

    // Tab goes through the controls in the designed order and around again.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->servername->setFocus();
    for (int i = 1; i <= 9; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), rows[i % 9].control) << "after " << i << " tabs";
    }
}

TEST_F(SambaFormTest, TheListOffersTheStoredLetterFirstAndThenTheFreeOnes) {
    tree.folder("share");
    const struct {
        const char* name;
        const char* stored; // nullptr: no entry in the state file
        const char* linked; // a connected letter, or nullptr
        QStringList entries;
        const char* selected; // nullptr: no selection
    } cases[] = {
        {"first start", nullptr, nullptr, AllLetters(), nullptr},
        {"stored and free", "Q:", nullptr, QStringList{"Q:"} + Without(AllLetters(), QStringList{"Q:"}),
         "Q:"},
        {"stored and in use", "Z:", "Z", QStringList{"Z:"} + Without(AllLetters(), QStringList{"Z:"}), "Z:"},
        {"another in use", "Q:", "B", QStringList{"Q:"} + Without(AllLetters(), QStringList{"Q:", "B:"}),
         "Q:"},
        {"stored text as it stands", "z:", nullptr, QStringList{"z:"} + AllLetters(), "z:"},
        {"stored empty", "", nullptr, AllLetters(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(drives);
        fs::remove(stateFile);
        fs::create_directories(stateFile.parent_path());
        if (c.stored)
            storeDrive(c.stored);
        if (c.linked)
            tree.link(std::string("Laufwerke/") + c.linked, tree.path("share"));
        const auto form = makeForm();
        EXPECT_EQ(form->Drive->text(), c.stored ? c.stored : "");
        EXPECT_EQ(Entries(form->Dirliste), c.entries);
        const auto selected = form->Dirliste->selectedItems();
        if (c.selected) {
            ASSERT_EQ(selected.size(), 1);
            EXPECT_EQ(selected.first()->text(), c.selected);
            EXPECT_EQ(form->Dirliste->row(selected.first()), 0);
        } else {
            EXPECT_TRUE(selected.isEmpty());
        }
    }
}

TEST_F(SambaFormTest, OfferedDrivesKeepsTheStoredTextOnce) {
    const auto freeBut = [](std::string used) {
        return [used](char letter) { return used.find(letter) == std::string::npos; };
    };
    EXPECT_EQ(trelvani::netdrive::OfferedDrives("", freeBut("")), AllLetters());
    EXPECT_EQ(trelvani::netdrive::OfferedDrives("", freeBut("ABCDEFGHIJKLMNOPQRSTUVWXYZ")), QStringList{});
    EXPECT_EQ(trelvani::netdrive::OfferedDrives("C:", freeBut("ABDEFGHIJKLMNOPQRSTUVWXYZ")),
              QStringList{"C:"});
    EXPECT_EQ(trelvani::netdrive::OfferedDrives("Y:", freeBut("ABCDEFGHIJKLMNOPQRSTUVWX")),
              (QStringList{"Y:", "Z:"}));
    EXPECT_EQ(trelvani::netdrive::OfferedDrives("Laufwerk", freeBut("ABCDEFGHIJKLMNOPQRSTUVWXY")),
              (QStringList{"Laufwerk", "Z:"}));
}

TEST_F(SambaFormTest, FieldsSurviveARestartAndThePasswordIsNotStoredInClear) {
    const QString password = QStringLiteral("Geh€im-Wört-7");
    {
        const auto form = makeForm();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        TypeText(form->servername, R"(\\nas\daten)");
        TypeText(form->username, "jörg");
        TypeText(form->Passwordname, password);
        QTest::mouseClick(form->Autoconnect, Qt::LeftButton, {}, QPoint(6, form->Autoconnect->height() / 2));
        const auto item = form->Dirliste->findItems("K:", Qt::MatchExactly).first();
        QTest::mouseClick(form->Dirliste->viewport(), Qt::LeftButton, {},
                          form->Dirliste->visualItemRect(item).center());
        ASSERT_EQ(form->Drive->text(), "K:");
    }
    EXPECT_EQ(storedDrive(), "K:");
    const std::string state = FileText(stateFile);
    EXPECT_EQ(state.find(password.toStdString()), std::string::npos) << state;
    EXPECT_NE(state.find("[SambaForm]"), std::string::npos) << state;

    const auto again = makeForm();
    EXPECT_EQ(again->servername->text(), R"(\\nas\daten)");
    EXPECT_EQ(again->username->text(), "jörg");
    EXPECT_EQ(again->Passwordname->text(), password);
    EXPECT_TRUE(again->Autoconnect->isChecked());
    EXPECT_EQ(again->Drive->text(), "K:");
    ASSERT_EQ(again->Dirliste->selectedItems().size(), 1);
    EXPECT_EQ(again->Dirliste->selectedItems().first()->text(), "K:");
}

// A folder that nobody may write, root included: a read-only bind mount of itself for root, the
// permission bits for anyone else.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(fs::path folder)
        : folder_(std::move(folder)) {
        if (geteuid() != 0) {
            fs::permissions(folder_, fs::perms(0555));
            return;
        }
        mounted_ = mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (!mounted_ ||
            mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            throw std::runtime_error("cannot make " + folder_.string() + " read-only");
    }
    ~ReadOnlyFolder() {
        if (mounted_)
            umount(folder_.c_str());
        else
            fs::permissions(folder_, fs::perms(0700));
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    fs::path folder_;
    bool mounted_ = false;
};

TEST_F(SambaFormTest, AKeyFileThatIsTooOpenIsToldAndNoPasswordIsLost) {
    const QString password = QStringLiteral("Passwört-1");
    {
        const auto form = makeForm();
        form->servername->setText(R"(\\nas\daten)");
        form->Passwordname->setText(password);
    }
    const fs::path key = fs::path(trelvani::common::InitStateLocations().StateFolder) / "formstate.key";
    ASSERT_TRUE(fs::is_regular_file(key)) << key;
    fs::permissions(key, fs::perms(0644));
    const QString why = QStringLiteral("Die Schlüsseldatei %1 wird nicht verwendet: sie muss eine "
                                       "gewöhnliche Datei des Benutzers mit den "
                                       "Rechten 0600 sein")
                            .arg(QString::fromStdString(key.string()));
    const QString notLoaded =
        "error: Die Einstellungen des Netzwerklaufwerks konnten nicht geladen werden: " + why;
    const QString notSaved =
        "error: Die Einstellungen des Netzwerklaufwerks konnten nicht gespeichert werden: " + why;

    // The rest is restored and saved; the stored password stays as it is.
    {
        const auto form = makeForm();
        EXPECT_EQ(shownTexts(), QStringList{notLoaded});
        EXPECT_EQ(form->servername->text(), R"(\\nas\daten)");
        EXPECT_EQ(form->Passwordname->text(), "");
        form->servername->setText(R"(\\nas\anderes)");
    }
    EXPECT_EQ(shownTexts(), QStringList{notLoaded});
    // A new password cannot be protected: nothing is written.
    const std::string saved = FileText(stateFile);
    {
        const auto form = makeForm();
        form->servername->setText(R"(\\nas\drittes)");
        form->Passwordname->setText("neu");
    }
    EXPECT_EQ(shownTexts(), (QStringList{notLoaded, notLoaded, notSaved}));
    EXPECT_EQ(FileText(stateFile), saved);

    // Mended by hand, the key opens what was saved before.
    fs::permissions(key, fs::perms(0600));
    const auto mended = makeForm();
    EXPECT_EQ(mended->Passwordname->text(), password);
    EXPECT_EQ(mended->servername->text(), R"(\\nas\anderes)");
    EXPECT_EQ(shownTexts().size(), 3);
}

TEST_F(SambaFormTest, AStateFileThatCannotBeWrittenIsToldAtTheEndAndKeepsItsContent) {
    {
        const auto form = makeForm();
        form->servername->setText(R"(\nas\daten)");
        form->Dirliste->setCurrentItem(form->Dirliste->findItems("K:", Qt::MatchExactly).first());
    }
    const std::string saved = FileText(stateFile);
    {
        ReadOnlyFolder locked(stateFile.parent_path());
        auto form = makeForm();
        EXPECT_EQ(form->servername->text(), R"(\nas\daten)");
        form->servername->setText(R"(\nasnderes)");
        form->Dirliste->setCurrentItem(form->Dirliste->findItems("L:", Qt::MatchExactly).first());
        EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join('\n').toStdString();
        form.reset();
        ASSERT_EQ(shownTexts().size(), 1);
        EXPECT_TRUE(shownTexts().first().startsWith("error: Die Einstellungen des Netzwerklaufwerks konnten "
                                                    "nicht gespeichert werden: Die Zustandsdatei " +
                                                    QString::fromStdString(stateFile.string()) +
                                                    " kann nicht geschrieben werden: "))
            << shownTexts().first().toStdString();
    }
    EXPECT_EQ(FileText(stateFile), saved);
    EXPECT_EQ(storedDrive(), "K:");
}

TEST_F(SambaFormTest, WithNoLetterSelectedTheStoredLetterStays) {
    fs::create_directories(stateFile.parent_path());
    storeDrive("M:");
    {
        const auto form = makeForm();
        form->Dirliste->clearSelection();
        form->Drive->setText("X:");
    }
    EXPECT_EQ(storedDrive(), "M:");
}

TEST_F(SambaFormTest, ButtonsWithoutADriveOnlyTellSo) {
    const auto form = makeForm();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    TypeText(form->servername, R"(\\127.0.0.1\share)");
    QTest::mouseClick(form->Connectbutton, Qt::LeftButton);
    QTest::mouseClick(form->DisconnectButton, Qt::LeftButton);
    EXPECT_EQ(shownTexts(),
              (QStringList{"error: Wählen sie zuerst einen Laufwerksbuchstaben der verbunden werden soll!",
                           "error: Wählen sie zuerst einen Laufwerksbuchstaben der getrennt werden soll!"}));
    EXPECT_FALSE(fs::exists(drives));
    EXPECT_TRUE(services.opener.opened.isEmpty());
}

// While a run uses the drive, the buttons neither connect nor disconnect, and say nothing of their own.
TEST_F(SambaFormTest, ButtonsAreRefusedWhileARunIsInProgress) {
    const auto form = makeForm();
    int asked = 0;
    form->setRefuse([&] {
        ++asked;
        return true;
    });
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    TypeText(form->servername, R"(\\127.0.0.1\share)");
    TypeText(form->Drive, "Z:");
    QTest::mouseClick(form->Connectbutton, Qt::LeftButton);
    QTest::mouseClick(form->DisconnectButton, Qt::LeftButton);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(shownTexts().isEmpty());
    EXPECT_FALSE(fs::exists(drives));
}

TEST_F(SambaFormTest, AFailedConnectionAndDisconnectionAreTold) {
    const struct {
        const char* name;
        const char* drive;
        const char* server;
    } cases[] = {
        {"drive without colon", "Z", R"(\\127.0.0.1\share)"},
        {"not a share name", "Z:", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(stateFile);
        trelvani::test::ScriptedServices local;
        TSambaForm form(local.services(), {QString::fromStdString(stateFile.string()),
                                           QString::fromStdString(drives.string())});
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        form.Drive->clear();
        TypeText(form.Drive, c.drive);
        TypeText(form.servername, c.server);
        TypeText(form.username, "anna");
        TypeText(form.Passwordname, "pw-nicht-zeigen");
        QTest::mouseClick(form.Connectbutton, Qt::LeftButton);
        QTest::mouseClick(form.DisconnectButton, Qt::LeftButton);
        QStringList shown;
        for (const auto& s : local.prompt.shown())
            shown << s.kind + ": " + s.text;
        EXPECT_EQ(shown, (QStringList{
                             QStringLiteral("information: Versuche mit %1 mit Username anna zu verbinden und "
                                            "als Laufwerk %2 einzubinden")
                                 .arg(c.server, c.drive),
                             "error: Verbindungstest scheiterte!", "error: Laufwerk entbinden scheiterte!"}));
        EXPECT_FALSE(shown.join(' ').contains("pw-nicht-zeigen"));
        EXPECT_TRUE(local.opener.opened.isEmpty());
        EXPECT_TRUE(form.Connectbutton->isEnabled());
    }
}

TEST_F(SambaFormTest, AClickOnAListEntryTakesItAsTheDriveAndOkOnlyHides) {
    const auto form = makeForm();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    TypeText(form->Drive, "Q");
    const auto item = form->Dirliste->findItems("T:", Qt::MatchExactly).first();
    QTest::mouseClick(form->Dirliste->viewport(), Qt::LeftButton, {},
                      form->Dirliste->visualItemRect(item).center());
    EXPECT_EQ(form->Drive->text(), "T:");
    // The arrow keys choose as well.
    form->Dirliste->setFocus();
    QTest::keyClick(form->Dirliste, Qt::Key_Down);
    EXPECT_EQ(form->Drive->text(), "U:");

    TypeText(form->servername, "x");
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), 8);
    form->show();
    EXPECT_EQ(form->servername->text(), "x");
    EXPECT_EQ(form->Drive->text(), "U:");
    EXPECT_EQ(form->Dirliste->count(), 26);
}

TEST_F(SambaFormTest, TheMenuCommandShowsTheOneDialogWithoutBlocking) {
    trelvani::app::TTrelvaniMainform window(services.services(),
                                            {QString::fromStdString(tree.path("beside.ini").string()),
                                             QString::fromStdString(tree.path("state/main.ini").string()),
                                             QString::fromStdString(tree.rootText())});
    TSambaForm form(services.services(),
                    {QString::fromStdString(stateFile.string()), QString::fromStdString(drives.string())},
                    &window);
    window.setNetworkDriveDialog(&form);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_FALSE(form.isVisible());
    window.Netzwerklaufwerk1->trigger();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The main window still takes input while the dialog is open.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.Filter->clear();
    TypeText(window.Filter, "*.txt");
    EXPECT_EQ(window.Filter->text(), "*.txt");
    window.Netzwerklaufwerk1->trigger();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(window.findChildren<TSambaForm*>().size(), 1);
}

// Start and Exit with the window and the dialog as the program wires them: a file that is no INI
// file, beside the program or as the state file, comes out byte for byte and its values are not
// taken. What the program writes goes to a state file and a backup of the user's own.
TEST_F(SambaFormTest, AFileThatIsNoIniFileSurvivesStartAndExit) {
    std::string junk(64 * 1024, '\0');
    std::mt19937 bytes(5);
    for (char& c : junk)
        c = static_cast<char>(bytes());
    // Values a lenient reader would find.
    junk += "\r\n[Konfiguration]\r\nFilter=*.zufall\r\n[SMB]\r\nConnectdrive=Q:\r\n";
    const fs::path beside = tree.path("prog/trelvani.ini");
    const fs::path backup = tree.path("state/trelvani.bak");
    const auto startAndExit = [&] {
        trelvani::app::TTrelvaniMainform window(services.services(),
                                                {QString::fromStdString(beside.string()),
                                                 QString::fromStdString(stateFile.string()),
                                                 QString::fromStdString(tree.rootText())});
        TSambaForm form(services.services(),
                        {QString::fromStdString(stateFile.string()), QString::fromStdString(drives.string())},
                        &window);
        window.setNetworkDriveDialog(&form);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_EQ(window.Filter->text(), "*.*");
        EXPECT_EQ(form.Drive->text(), "");
        QTest::keySequence(window.Filter, QKeySequence("Ctrl+W"));
        EXPECT_FALSE(window.isVisible());
    };
    for (const fs::path& file : {stateFile, beside}) {
        SCOPED_TRACE(file);
        for (const char* folder : {"prog", "state"}) {
            fs::remove_all(tree.path(folder));
            tree.folder(folder);
        }
        tree.file(fs::relative(file, tree.root()).string(), junk);
        startAndExit();
        EXPECT_EQ(FileText(file), junk);
        EXPECT_FALSE(fs::exists(backup));
    }
    // The last round left the junk beside the program and wrote the state file instead; the next
    // start makes its backup.
    startAndExit();
    EXPECT_EQ(FileText(beside), junk);
    EXPECT_NE(FileText(stateFile).find("[SambaForm]"), std::string::npos);
    for (const fs::path& own : {stateFile, backup})
        EXPECT_EQ(fs::status(own).permissions(), fs::perms(0600)) << own;
}

TEST_F(SambaFormTest, AutomaticConnectionOnlyWhenChecked) {
    const auto form = makeForm();
    form->Drive->setText("Z:");
    form->servername->setText("kein Server");
    form->Passwordname->setText("pw-nicht-zeigen");
    trelvani::netdrive::AutoConnectDrive(*form, services.prompt);
    trelvani::netdrive::AutoDisconnectDrive(*form, services.prompt);
    EXPECT_TRUE(services.prompt.shown().isEmpty());

    form->Autoconnect->setChecked(true);
    trelvani::netdrive::AutoConnectDrive(*form, services.prompt);
    trelvani::netdrive::AutoDisconnectDrive(*form, services.prompt);
    EXPECT_EQ(shownTexts(),
              (QStringList{"error: Netzwerkressource kein Server kann nicht Laufwerk Z: zugeweisen werden!",
                           "error: Laufwerk Z: kann nicht gelöst werden!"}));
}

TEST_F(SambaFormTest, AFailedAutomaticConnectionLetsTheDriveCheckStopTheRun) {
    const fs::path home = std::getenv("HOME");
    tree.file("quelle/brief.txt", "Hallo");
    trelvani::app::TTrelvaniMainform window(services.services(),
                                            {QString::fromStdString(tree.path("beside.ini").string()),
                                             QString::fromStdString(tree.path("state/main.ini").string()),
                                             QString::fromStdString(tree.rootText())});
    TSambaForm form(
        services.services(),
        {QString::fromStdString(stateFile.string()), QString::fromStdString((home / "Laufwerke").string())},
        &window);
    window.setAutoConnectDrive([&] { trelvani::netdrive::AutoConnectDrive(form, services.prompt); });
    window.setAutoDisconnectDrive([&] { trelvani::netdrive::AutoDisconnectDrive(form, services.prompt); });
    form.Autoconnect->setChecked(true);
    form.Drive->setText("Z:");
    form.servername->setText(R"(\\nas)");
    window.Quelle->setText(QString::fromStdString(tree.path("quelle").string()));
    window.Ziel->setText(QString::fromStdString((home / "Laufwerke/Z/Sicherung").string()));
    services.prompt.answer(true); // copy: yes
    window.KopierenClick();
    EXPECT_EQ(shownTexts(),
              (QStringList{QStringLiteral("confirmation: Kopieren/Synchronisieren vom Pfad %1 nach %2?")
                               .arg(window.Quelle->text(), window.Ziel->text()),
                           R"(error: Netzwerkressource \\nas kann nicht Laufwerk Z: zugeweisen werden!)",
                           "error: Ziellaufwerk nicht verbunden!"}));
    EXPECT_FALSE(fs::exists(home / "Laufwerke/Z"));
}

} // namespace
