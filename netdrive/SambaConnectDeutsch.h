#pragma once

#include "formstate/FormState.h"
#include "gui/Services.h"
#include "platform/NetworkDrive.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace trelvani::netdrive {

// Where the dialog keeps its values and where the drive letters live.
struct SambaFormPaths {
    QString stateFileName; // the per-user state file
    QString drivesFolder;  // ~/Laufwerke/: one link per connected letter
};

// The letters offered for a new connection: the stored letter first (also when it is in use), then
// every free letter A: to Z: that is not in the list yet.
QStringList OfferedDrives(const QString& storedDrive, const std::function<bool(char)>& letterFree);

// Waits of the network calls keep the window's events running; see platform/NetworkDrive.h.
platform::NetworkDriveSetup NetworkSetup(const QString& drivesFolder);

// The network drive dialog: maps an SMB share to a drive letter, removes the mapping, and holds the
// settings of the automatic connection. One instance lives from start to end; closing only hides it.
class TSambaForm : public QDialog, public formstate::PasswordEdits {
    Q_OBJECT
public:
    TSambaForm(gui::Services services, SambaFormPaths paths, QWidget* parent = nullptr);
    ~TSambaForm() override;

    QList<const QLineEdit*> passwordEdits() const override;

    // The connection with the dialog's current texts; the main window's automatic connection uses
    // them too. Asked while a call of the dialog is still waiting, they wait for it: a pending
    // connection's outcome is theirs, after a pending disconnection they make their own call.
    bool connectDrive();
    bool disconnectDrive();

    // Asked before the buttons connect or disconnect: true refuses (a run is using the drive).
    void setRefuse(std::function<bool()> refuse) { refuse_ = std::move(refuse); }

    const SambaFormPaths& paths() const { return paths_; }

    // Controls, in tab order.
    QLineEdit* servername;
    QLineEdit* username;
    QLineEdit* Passwordname;
    QPushButton* Connectbutton;
    QPushButton* DisconnectButton;
    QPushButton* Button3;
    QListWidget* Dirliste;
    QCheckBox* Autoconnect;
    QLineEdit* Drive;
    QLabel* labelx;
    QList<QIcon> ImageList1;

public slots:
    void ConnectbuttonClick();
    void DisconnectButtonClick();
    void Button3Click();
    void DirlisteClick();

private:
    void createControls();
    void FormCreate();
    void FormDestroy();
    // Keeps a second click from starting a call inside the wait of the first.
    class Busy;
    enum class CallKind { Connect, Disconnect };
    bool run(CallKind kind);
    // After waiting for a pending call: whether it was of this kind, and then its outcome.
    std::optional<bool> awaitPending(CallKind kind);

    gui::Services services_;
    SambaFormPaths paths_;
    int busy_ = 0;
    std::shared_ptr<platform::DriveCall> pending_;
    CallKind pendingKind_ = CallKind::Connect;
    std::function<bool()> refuse_;
};

} // namespace trelvani::netdrive
