/*
 * Builds the main window from controls at fixed positions and answers its simpler commands.
 * Cancelling is cooperative: the cancel button and Exit only set CancelRequested on the shared
 * engine object, and ShowStatus lets such clicks through by processing events in the middle of a
 * run. The progress panel sits below the normal client area, and the window grows and shrinks with
 * the panel's wanted signal.
 */
#include "app/TrelvaniMain.h"

#include "app/ImageList.h"
#include "app/RunProgressPanel.h"
#include "common/WebAddresses.h"
#include "gui/DesignFont.h"
#include "gui/FitCaptions.h"
#include "gui/FolderField.h"
#include "gui/Opener.h"
#include "gui/RadioGroup.h"
#include "gui/WrapButton.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>

namespace trelvani::app {

namespace {

// Sizes are those of a 96 dpi screen; Qt scales them on denser ones.
constexpr QSize ClientSize(508, 187);

// Nothing lays these labels out, so each takes the size of its text here, in the font its parent
// has at that moment.
QLabel* MakeLabel(const QString& text, QPoint at, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->adjustSize();
    label->move(at);
    return label;
}

} // namespace

TTrelvaniMainform::TTrelvaniMainform(gui::Services services, AppPaths paths, QWidget* parent)
    : QMainWindow(parent)
    , ImageList1(LoadImageList())
    , services_(services)
    , paths_(std::move(paths))
    , engine_(std::make_shared<engine::BackupRoutinen>()) {
    engine_->RecordFolder = paths_.runRecordFolder.toStdString();
    setObjectName(QStringLiteral("TrelvaniMainform"));
    setWindowTitle(QStringLiteral("Trelvani"));
    setWindowIcon(ProgramIcon());
    // Set before the controls exist: they inherit the font, and the labels are measured with it as
    // they are created.
    setFont(gui::DesignFont(QStringLiteral("Segoe UI"), 8));
    createControls();
    gui::FitCaptions(centralWidget());
    createMenu();
    // Reaches only widgets that exist by now, so it follows createControls.
    giveMenuShortcutsPrecedence();
    placeWindow();
    // Comes last because it writes the stored settings into the controls, replacing defaults such
    // as the first overwrite option and the "*.*" filter. Without a start configuration those
    // defaults stay.
    FormCreate();
}

TTrelvaniMainform::~TTrelvaniMainform() = default;

void TTrelvaniMainform::createControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(ClientSize);
    setCentralWidget(client);

    Label2 = MakeLabel(QStringLiteral("Quellverzeichnis:"), {12, 8}, client);
    Label2->setObjectName(QStringLiteral("Label2"));
    Quelle = new gui::FolderField(services_.fileDialogs, QStringLiteral("Quellverzeichnis / Laufwerk wählen"),
                                  QStringLiteral("Quelle wählen"), client);
    Quelle->setObjectName(QStringLiteral("Quelle"));
    Quelle->setGeometry(12, 27, 229, 20);

    Label1 = MakeLabel(QStringLiteral("Zielverzeichnis:"), {12, 60}, client);
    Label1->setObjectName(QStringLiteral("Label1"));
    Ziel = new gui::FolderField(services_.fileDialogs, QStringLiteral("Zielverzeichnis / Laufwerk wählen"),
                                QStringLiteral("Ziel wählen"), client);
    Ziel->setObjectName(QStringLiteral("Ziel"));
    Ziel->setGeometry(12, 79, 229, 20);

    Optionen = new gui::RadioGroup(QStringLiteral("Bei vorhandenen Dateien"),
                                   {QStringLiteral("Ältere durch Neuere überschreiben"),
                                    QStringLiteral("Ziel immer durch Quelle überschreiben"),
                                    QStringLiteral("Ziel nie überschreiben")},
                                   client);
    Optionen->setObjectName(QStringLiteral("Optionen"));
    Optionen->setGeometry(258, 92, 239, 85);
    Optionen->setItemIndex(0);

    Verifity = new QCheckBox(QStringLiteral("&Verifiziere kopierte Dateien"), client);
    Verifity->setObjectName(QStringLiteral("Verifity"));
    Verifity->setGeometry(12, 116, 189, 17);

    Filter = new QLineEdit(QStringLiteral("*.*"), client);
    Filter->setObjectName(QStringLiteral("Filter"));
    Filter->setGeometry(256, 27, 241, 21);
    auto* filterLabel = new QLabel(QStringLiteral("Filter Quelle:"), client);
    filterLabel->setObjectName(QStringLiteral("FilterLabel"));
    filterLabel->adjustSize();
    // Places the label 3 pixels above the field, whatever height the font gives it: a label 13
    // high lands at y = 27 - 13 - 3 = 11.
    filterLabel->move(256, 27 - filterLabel->height() - 3);
    filterLabel->setBuddy(Filter);

    Abbrechen = new gui::WrapButton(QStringLiteral("Test / Kopieren abbrechen"), client);
    Abbrechen->setObjectName(QStringLiteral("Abbrechen"));
    Abbrechen->setGeometry(12, 146, 125, 35);
    Abbrechen->setIcon(ImageList1.value(2));
    Abbrechen->setIconMargin(6);
    connect(Abbrechen, &QPushButton::clicked, this, &TTrelvaniMainform::AbbrechenClick);

    Ausschluss = new QCheckBox(QStringLiteral("Ausschluss&filter"), client);
    Ausschluss->setObjectName(QStringLiteral("Ausschluss"));
    Ausschluss->setGeometry(256, 59, 97, 17);

    // Tab order: Quelle, Ziel, Optionen, Verifity, Filter, Abbrechen, Ausschluss.
    QList<QWidget*> order{Quelle, Ziel};
    for (auto* b : Optionen->buttons())
        order.append(b);
    order << Verifity << Filter << Abbrechen << Ausschluss;
    // Each call links just one pair, so the chain is built from front to back: Quelle to Ziel,
    // Ziel to the first radio button, and so on.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    FortschrittPanel = new RunProgressPanel(client);
    // The panel begins at y = 187, exactly where the client area ends, so it stays out of sight
    // until showProgressPanel makes the area 187 + 58 = 245 high.
    FortschrittPanel->setGeometry(0, ClientSize.height(), ClientSize.width(), RunProgressPanel::PanelHeight);
    connect(FortschrittPanel, &RunProgressPanel::wanted, this, &TTrelvaniMainform::showProgressPanel);

    // Enter anywhere in the window presses the default button.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return and the keypad's Enter are different keys to Qt, so each gets its own shortcut.
        auto* enter = new QShortcut(QKeySequence(key), this);
        enter->setContext(Qt::WindowShortcut);
        connect(enter, &QShortcut::activated, Abbrechen, &QPushButton::click);
    }
}

// Both sizes derive from ClientSize and not from the current size, so a repeated call with the
// same value cannot make the window grow twice.
void TTrelvaniMainform::showProgressPanel(bool shown) {
    // The window grows by the panel for as long as it is there, and is as designed otherwise.
    const QSize client = shown ? ClientSize + QSize(0, RunProgressPanel::PanelHeight) : ClientSize;
    centralWidget()->setFixedSize(client);
    FortschrittPanel->setVisible(shown);
    // The layout learns the new size first, or it would keep the window at the larger one.
    layout()->activate();
    resize(client.width(), client.height() + menuBar()->sizeHint().height());
}

void TTrelvaniMainform::placeWindow() {
    adjustSize();
    resize(ClientSize.width(), ClientSize.height() + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // move() positions the window by its frame, so the frame's size is what gets centred,
        // within the part of the screen that taskbars leave free. Without a screen the position is
        // left alone.
        QRect frame(QPoint(0, 0), frameGeometry().size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TTrelvaniMainform::giveMenuShortcutsPrecedence() {
    // An edit field claims keys such as Ctrl+C for itself; the menu's shortcuts must win.
    for (QWidget* w : centralWidget()->findChildren<QWidget*>())
        w->installEventFilter(this);
}

// Qt offers a key to the focused widget as ShortcutOverride before it looks for shortcuts; a
// widget that accepts the offer gets the key as ordinary input.
bool TTrelvaniMainform::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (const QAction* a : MainMenu1->findChildren<QAction*>()) {
            if (!a->shortcut().isEmpty() && a->shortcut() == pressed) {
                // Returning true keeps the offer from the widget, and ignoring the event leaves it
                // unclaimed, so Qt goes on to the menu's shortcut. Keys that match no menu action
                // take the normal path below.
                event->ignore();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TTrelvaniMainform::ShowStatus(const QString& text) {
    setWindowTitle(text);
    repaint();
    // Handlers run nested inside this call, so a close or another command can arrive while a run
    // is still on the stack. The checks of runInProgress_ in the handlers exist for that case.
    QCoreApplication::processEvents();
}

// Raises the flag and returns; the click may be running inside the run's own ShowStatus call, so
// nothing is torn down here.
void TTrelvaniMainform::AbbrechenClick() {
    engine_->CancelRequested = true;
}

void TTrelvaniMainform::Hilfe1Click() {
    gui::OpenOrSay(services_.opener, services_.prompt, QUrl(QString::fromUtf8(common::web::HelpPage)));
}

void TTrelvaniMainform::Spenden1Click() {
    gui::OpenOrSay(services_.opener, services_.prompt, QUrl(QString::fromUtf8(common::web::DonationPage)));
}

// Not modal: the main window stays usable; a second call only brings the dialog to the front.
void TTrelvaniMainform::Netzwerklaufwerk1Click() {
    // The dialog is handed in from outside; until then the command does nothing, and the null test
    // comes first so that no refusal is shown either.
    if (!networkDriveDialog_ || refuseWhileRunning())
        return;
    networkDriveDialog_->show();
    networkDriveDialog_->raise();
    networkDriveDialog_->activateWindow();
}

void TTrelvaniMainform::SchliessenClick() {
    if (runInProgress_) {
        engine_->CancelRequested = true;
        // Kept apart from closeAfterRun_, which closeEvent sets: Exit also involves the disconnect
        // hook, while closing the window by itself does not call it.
        exitAfterRun_ = true;
        return;
    }
    // The hook is optional, and calling an empty std::function would throw. It runs before
    // close(), which leads to closeEvent and the saving of the configuration.
    if (autoDisconnectDrive_)
        autoDisconnectDrive_();
    close();
}

} // namespace trelvani::app
