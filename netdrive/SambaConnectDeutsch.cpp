/*
 * Runs the dialog that maps a network share to a drive letter and keeps its settings in a state
 * file. The constructor builds the controls before loading values into them, and the destructor
 * saves them. The buttons and outside callers meet in run(), which starts a network call and keeps
 * it in pending_ while waiting. Window events run during that wait and can enter the dialog again,
 * so busy_ holds off the buttons and awaitPending() lets a second caller share or follow the
 * pending call.
 */
#include "netdrive/SambaConnectDeutsch.h"

#include "common/IniFile.h"
#include "gui/DesignFont.h"
#include "gui/FitCaptions.h"
#include "gui/Opener.h"
#include "gui/Prompt.h"
#include "gui/Utf8Text.h"
#include "platform/Paths.h"
#include "platform/Reasons.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>

namespace trelvani::netdrive {

namespace {

using gui::Utf8;

constexpr QSize ClientSize(341, 276);
const char* const StateSection = "SMB";
const char* const StateKey = "Connectdrive";

// The order matters: createControls() takes the icons by position, 0 for connecting, 1 for
// disconnecting and 2 for closing.
QList<QIcon> LoadImageList() {
    return {QIcon(QStringLiteral(":/netdrive/0-connect.png")),
            QIcon(QStringLiteral(":/netdrive/1-disconnect.png")),
            QIcon(QStringLiteral(":/netdrive/2-close.png"))};
}

// An edit with its label above it, as the form's designer placed them.
QLineEdit* LabeledEdit(const QString& name, const QString& caption, const QRect& at, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(at);
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name + QStringLiteral("Label"));
    // The label needs its final height before it is placed: above a field at y 81, a label 13 high
    // goes to 81 - 13 - 3 = 65.
    label->adjustSize();
    label->move(at.x(), at.y() - label->height() - 3);
    label->setBuddy(edit);
    return edit;
}

QPushButton* Button(const QString& name, const QString& caption, const QRect& at, const QIcon& icon,
                    QWidget* parent) {
    auto* button = new QPushButton(icon, caption, parent);
    button->setObjectName(name);
    button->setGeometry(at);
    return button;
}

// Why the state file could not be read or written, for the message that tells the user.
QString Reason(const std::string& file, const char* what, const std::error_code& ec) {
    return QString::fromStdString("Die Zustandsdatei " + file + " kann nicht " + what +
                                  " werden: " + platform::ReasonText(ec));
}

// An empty result means no stored letter or a failed load. The error text is set only when the
// load left a code in ec and the caller passed a place for it.
QString ReadStoredDrive(const QString& stateFileName, QString* error) {
    common::IniFile ini;
    std::error_code ec;
    if (!ini.Load(Utf8(stateFileName), ec)) {
        if (ec && error)
            *error = Reason(Utf8(stateFileName), "gelesen", ec);
        return {};
    }
    return QString::fromStdString(ini.ReadString(StateSection, StateKey, ""));
}

void WriteStoredDrive(const QString& stateFileName, const QString& drive, QString* error) {
    common::IniFile ini;
    std::error_code ec;
    // A file that cannot be read is not replaced by one that holds only this entry.
    const char* what = "gelesen";
    if (ini.Load(Utf8(stateFileName), ec)) {
        ini.WriteString(StateSection, StateKey, Utf8(drive));
        // Switched before the save, so that a failure there is told as writing and not as reading.
        what = "geschrieben";
        ini.Save(Utf8(stateFileName), ec, platform::NewFileAccess::Private);
    }
    if (ec && error)
        *error = Reason(Utf8(stateFileName), what, ec);
}

} // namespace

QStringList OfferedDrives(const QString& storedDrive, const std::function<bool(char)>& letterFree) {
    QStringList drives;
    // With E: stored and C:, E: and F: free, the result is E:, C:, F:. The contains() check below
    // keeps E: from appearing twice.
    if (!storedDrive.isEmpty())
        drives.append(storedDrive);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const QString text = QChar::fromLatin1(letter) + QLatin1Char(':');
        if (letterFree(letter) && !drives.contains(text))
            drives.append(text);
    }
    return drives;
}

platform::NetworkDriveSetup NetworkSetup(const QString& drivesFolder) {
    platform::NetworkDriveSetup setup;
    setup.drivesFolder = Utf8(drivesFolder);
    // On the GLib dispatcher the window's events already run inside the network call's own
    // iteration; any other dispatcher needs its turn.
    setup.whileWaiting = [] {
        // Null when the calling thread has no event dispatcher, and then there are no window
        // events to run.
        const auto* dispatcher = QAbstractEventDispatcher::instance();
        if (dispatcher && !dispatcher->inherits("QEventDispatcherGlib"))
            QCoreApplication::processEvents();
    };
    return setup;
}

// Counts nested calls in busy_; only the outermost one changes the buttons and the cursor. A
// disconnection started inside a connection's wait takes busy_ from 1 to 2 and back to 1, and the
// buttons stay disabled until the connection ends too.
class TSambaForm::Busy {
public:
    explicit Busy(TSambaForm& form)
        : form_(form) {
        if (form_.busy_++ > 0)
            return;
        for (QWidget* w : buttons())
            w->setEnabled(false);
        form_.setCursor(Qt::WaitCursor);
    }
    ~Busy() {
        if (--form_.busy_ > 0)
            return;
        form_.unsetCursor();
        for (QWidget* w : buttons())
            w->setEnabled(true);
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    QList<QWidget*> buttons() const { return {form_.Connectbutton, form_.DisconnectButton, form_.Button3}; }
    TSambaForm& form_;
};

TSambaForm::TSambaForm(gui::Services services, SambaFormPaths paths, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , ImageList1(LoadImageList())
    , services_(services)
    , paths_(std::move(paths)) {
    // ConnectbuttonClick() appends the letter directly to this folder, so Laufwerke must become
    // Laufwerke/ for E to give Laufwerke/E. An empty folder stays empty.
    if (!paths_.drivesFolder.isEmpty() && !paths_.drivesFolder.endsWith(QLatin1Char(platform::PathSeparator)))
        paths_.drivesFolder += QLatin1Char(platform::PathSeparator);
    setObjectName(QStringLiteral("SambaForm"));
    setWindowTitle(QStringLiteral("Netzerwerklaufwerk Einstellungen"));
    setFont(gui::DesignFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(ClientSize);
    createControls();
    // The check box's caption spans the dialog. Where the system draws the design font wider than the design
    // assumed (Windows' own font rendering), the dialog grows by what the caption lacks instead of cutting
    // it.
    if (const int needed = Autoconnect->x() + Autoconnect->sizeHint().width(); needed > width())
        setFixedWidth(needed);
    gui::FitCaptions(this);
    FormCreate();
}

// Saving has to happen in this body: the child controls still exist here, and the QWidget base
// deletes them afterwards.
TSambaForm::~TSambaForm() {
    FormDestroy();
}

void TSambaForm::createControls() {
    servername = LabeledEdit(QStringLiteral("servername"), QStringLiteral("Server:"), {8, 81, 241, 21}, this);
    username =
        LabeledEdit(QStringLiteral("username"), QStringLiteral("Benutzername"), {8, 129, 241, 21}, this);
    Passwordname =
        LabeledEdit(QStringLiteral("Passwordname"), QStringLiteral("Passwort:"), {8, 177, 241, 21}, this);
    Passwordname->setEchoMode(QLineEdit::Password);

    Connectbutton = Button(QStringLiteral("Connectbutton"), QStringLiteral("Verbinde Laufwerk"),
                           {8, 235, 119, 25}, ImageList1.value(0), this);
    DisconnectButton = Button(QStringLiteral("DisconnectButton"), QStringLiteral("Löse Verbindung"),
                              {140, 235, 113, 25}, ImageList1.value(1), this);
    Button3 = Button(QStringLiteral("Button3"), QStringLiteral("&Ok"), {264, 235, 62, 25},
                     ImageList1.value(2), this);
    // Enter in a text field presses this button, so it closes the dialog and does not connect.
    Button3->setDefault(true);

    Dirliste = new QListWidget(this);
    Dirliste->setObjectName(QStringLiteral("Dirliste"));
    Dirliste->setGeometry(264, 32, 41, 166);
    labelx = new QLabel(QStringLiteral("Verfügbare Laufwerke:"), this);
    labelx->setObjectName(QStringLiteral("labelx"));
    labelx->adjustSize();
    labelx->move(221, 8);

    Autoconnect =
        new QCheckBox(QStringLiteral("Verbinde beim Start und Löse Verbindung nach Synchronisieren"), this);
    Autoconnect->setObjectName(QStringLiteral("Autoconnect"));
    Autoconnect->setGeometry(8, 204, 324, 17);

    Drive =
        LabeledEdit(QStringLiteral("Drive"), QStringLiteral("Laufwerksbuchstabe:"), {8, 32, 121, 21}, this);

    const QList<QWidget*> order{servername, username, Passwordname, Connectbutton, DisconnectButton,
                                Button3,    Dirliste, Autoconnect,  Drive};
    // The pairs are linked front to back, since setTabOrder() moves the second widget behind the
    // first and a later pair builds on the earlier one.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    connect(Connectbutton, &QPushButton::clicked, this, &TSambaForm::ConnectbuttonClick);
    connect(DisconnectButton, &QPushButton::clicked, this, &TSambaForm::DisconnectButtonClick);
    connect(Button3, &QPushButton::clicked, this, &TSambaForm::Button3Click);
}

QList<const QLineEdit*> TSambaForm::passwordEdits() const {
    return {Passwordname};
}

void TSambaForm::FormCreate() {
    QString error;
    try {
        formstate::LoadFormStateFromFile(*this, paths_.stateFileName, objectName());
    } catch (const formstate::FormStateError& e) {
        error = QString::fromStdString(e.what());
    }
    Dirliste->clear();
    // The second read may report only when the first succeeded, so the user gets one message with
    // the first reason. The stored letter replaces any text Drive held before.
    Drive->setText(ReadStoredDrive(paths_.stateFileName, error.isEmpty() ? &error : nullptr));
    const std::string folder = Utf8(paths_.drivesFolder);
    Dirliste->addItems(OfferedDrives(
        Drive->text(), [&folder](char letter) { return platform::DriveLetterFree(letter, folder); }));
    // Row -1 leaves nothing selected, which FormDestroy() takes as no letter to store.
    const auto matches = Dirliste->findItems(Drive->text(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (!Drive->text().isEmpty() && !matches.isEmpty())
        Dirliste->setCurrentItem(matches.first());
    else
        Dirliste->setCurrentRow(-1);
    // Connected only now, so that filling the list does not count as the user's choice.
    connect(Dirliste, &QListWidget::itemClicked, this, &TSambaForm::DirlisteClick);
    // Both signals are needed: this one covers the keyboard, while a click on the row that is
    // already current changes no row but still puts its letter back into an edited Drive field.
    connect(Dirliste, &QListWidget::currentRowChanged, this, &TSambaForm::DirlisteClick);
    // Settings that did not come back (an empty password field) must not look like the user's own.
    if (!error.isEmpty())
        services_.prompt.error(
            QStringLiteral("Die Einstellungen des Netzwerklaufwerks konnten nicht geladen werden: %1")
                .arg(error));
}

void TSambaForm::FormDestroy() {
    QString error;
    // Runs from the destructor, where an escaping exception would end the program, so more than
    // FormStateError is caught.
    try {
        formstate::SaveFormStateToFile(*this, paths_.stateFileName, objectName());
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    }
    // The letter comes from the list's selection, not from the Drive field. It is written even
    // after a failed save above, but the first reason is the one shown.
    const auto selected = Dirliste->selectedItems();
    if (!selected.isEmpty())
        WriteStoredDrive(paths_.stateFileName, selected.first()->text(), error.isEmpty() ? &error : nullptr);
    // The file keeps what it held; the user hears that today's settings are not in it.
    if (!error.isEmpty())
        services_.prompt.error(
            QStringLiteral("Die Einstellungen des Netzwerklaufwerks konnten nicht gespeichert werden: %1")
                .arg(error));
}

std::optional<bool> TSambaForm::awaitPending(CallKind kind) {
    // A call started inside this wait is waited for too.
    while (pending_) {
        // The shared copy keeps the call alive, because events inside Wait() may clear or replace
        // pending_.
        const auto call = pending_;
        const CallKind pendingKind = pendingKind_;
        const bool outcome = call->Wait();
        // A newer call in pending_ belongs to whoever started it and must stay.
        if (pending_ == call)
            pending_.reset();
        // A connection asked for during a pending connection returns that outcome. A disconnection
        // asked for meanwhile does not match, leaves the loop without a value, and run() then
        // makes its own call.
        if (pendingKind == kind && !pending_)
            return outcome;
    }
    return std::nullopt;
}

bool TSambaForm::run(CallKind kind) {
    // Waiting inside the wait of the dialog's own call (a run started meanwhile): that call's
    // outcome is the answer, not a refusal.
    if (const auto outcome = awaitPending(kind))
        return *outcome;
    // Lives until the return, so the buttons stay disabled for the whole wait.
    Busy busy(*this);
    const auto setup = NetworkSetup(paths_.drivesFolder);
    // The texts are converted here, so typing during the wait does not reach this call.
    const auto call =
        kind == CallKind::Connect
            ? platform::StartConnectDrive(Utf8(Drive->text()), Utf8(servername->text()),
                                          Utf8(username->text()), Utf8(Passwordname->text()), setup)
            : platform::StartDisconnectDrive(Utf8(Drive->text()), setup);
    // Must be set before the wait: a request arriving from an event inside Wait() finds the call
    // only through pending_.
    pending_ = call;
    pendingKind_ = kind;
    const bool outcome = call->Wait();
    // A nested awaitPending() may have cleared it already, or another call may have taken its
    // place.
    if (pending_ == call)
        pending_.reset();
    return outcome;
}

// Asks neither busy_ nor refuse_; those hold back only the button handlers.
bool TSambaForm::connectDrive() {
    return run(CallKind::Connect);
}

bool TSambaForm::disconnectDrive() {
    return run(CallKind::Disconnect);
}

void TSambaForm::ConnectbuttonClick() {
    // An unset refuse_ refuses nothing. It is tested first because calling an empty std::function
    // throws.
    if (busy_ || (refuse_ && refuse_()))
        return;
    if (Drive->text().isEmpty()) {
        services_.prompt.error(
            QStringLiteral("Wählen sie zuerst einen Laufwerksbuchstaben der verbunden werden soll!"));
        return;
    }
    services_.prompt.information(
        QStringLiteral("Versuche mit %1 mit Username %2 zu verbinden und als Laufwerk %3 einzubinden")
            .arg(servername->text(), username->text(), Drive->text()));
    if (!connectDrive()) {
        services_.prompt.error(QStringLiteral("Verbindungstest scheiterte!"));
        return;
    }
    services_.prompt.information(QStringLiteral("Verbindungstest war erfolgreich!"));
    // A letter typed into Drive can be connected without a selection, but a folder is opened only
    // for the selected list entry, and only when a letter can be read from its text.
    const auto selected = Dirliste->selectedItems();
    if (selected.isEmpty())
        return;
    if (const auto letter = platform::DriveLetterOf(Utf8(selected.first()->text())))
        gui::OpenOrSay(services_.opener, services_.prompt,
                       QUrl::fromLocalFile(paths_.drivesFolder + QChar::fromLatin1(*letter)));
}

void TSambaForm::DisconnectButtonClick() {
    if (busy_ || (refuse_ && refuse_()))
        return;
    if (Drive->text().isEmpty()) {
        services_.prompt.error(
            QStringLiteral("Wählen sie zuerst einen Laufwerksbuchstaben der getrennt werden soll!"));
        return;
    }
    // Only the letter and the setup go into this call, so the server, user and password fields may
    // be empty.
    if (disconnectDrive())
        services_.prompt.information(QStringLiteral("Laufwerk entbunden!"));
    else
        services_.prompt.error(QStringLiteral("Laufwerk entbinden scheiterte!"));
}

void TSambaForm::Button3Click() {
    // Hides the dialog and makes 8 the result of exec(). Nothing is saved here; that waits for the
    // destructor.
    done(8);
}

void TSambaForm::DirlisteClick() {
    // There is no current item when the row becomes -1, and Drive then keeps its text.
    if (const QListWidgetItem* item = Dirliste->currentItem())
        Drive->setText(item->text());
}

} // namespace trelvani::netdrive
