/*
 * Lets the user tick entries of a backup tree and copies them back in two passes over the same
 * request: a test pass that counts, then, after a question, the pass that writes. Both go through
 * the run function handed in by the main window, and the status callback processes events while
 * they go on, so clicks and a close can arrive in the middle. The flag running_ guards against
 * that: it locks the controls, turns away a second start and makes a close wait until the run has
 * returned. The tree model fills on its own time and reports back by signals, which refresh the
 * status line and the buttons.
 */
#include "app/RecoverWindow.h"

#include "app/BackupTreeModel.h"
#include "app/RunProgressPanel.h"
#include "gui/FolderField.h"
#include "gui/Prompt.h"
#include "gui/Utf8Text.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace trelvani::app {

namespace {

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// Negative sizes count as 0: cast straight to unsigned, -1 would read as 18446744073709551615
// bytes.
QString Bytes(std::int64_t bytes) {
    return Text(engine::ByteText(static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0))));
}

QString Files(std::int64_t n) {
    return n == 1 ? QStringLiteral("1 Datei") : QStringLiteral("%1 Dateien").arg(n);
}

} // namespace

// The arguments runs and place are moved from, so the body reads the members runs_ and place_. The
// model is filled last, once its signals are connected and the controls they touch exist.
RecoverWindow::RecoverWindow(gui::Services services, RecoverRuns runs, engine::BackupPlace place, bool verify,
                             QWidget* parent)
    : QDialog(parent)
    , services_(services)
    , runs_(std::move(runs))
    , place_(std::move(place))
    , model_(new BackupTreeModel(this)) {
    setObjectName(QStringLiteral("RecoverWindow"));
    setWindowTitle(QStringLiteral("Dateien zurückholen"));
    // The window frees itself when it closes, so it has to be created with new and must not be
    // used after QDialog::reject() beyond returning.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);

    SicherungText = new QLabel(this);
    SicherungText->setObjectName(QStringLiteral("SicherungText"));
    // Paths are shown as they are, never as markup.
    SicherungText->setTextFormat(Qt::PlainText);
    SicherungText->setWordWrap(true);
    SicherungText->setText(
        QStringLiteral("Sicherung von %1 in %2").arg(Text(place_.originalRoot), Text(place_.backupRoot)));
    layout->addWidget(SicherungText);

    Sicherung = new QTreeView(this);
    Sicherung->setObjectName(QStringLiteral("Sicherung"));
    Sicherung->setModel(model_);
    // Rows of one height: a folder of many thousand files lays out at once.
    Sicherung->setUniformRowHeights(true);
    Sicherung->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Sicherung->header()->setStretchLastSection(false);
    Sicherung->header()->setSectionResizeMode(BackupTreeModel::Name, QHeaderView::Stretch);
    Sicherung->setColumnWidth(BackupTreeModel::Size, 80);
    Sicherung->setColumnWidth(BackupTreeModel::Time, 130);
    Sicherung->setColumnWidth(BackupTreeModel::Local, 160);
    layout->addWidget(Sicherung, 1);

    Stand = new QLabel(this);
    Stand->setObjectName(QStringLiteral("Stand"));
    Stand->setTextFormat(Qt::PlainText);
    layout->addWidget(Stand);

    auto* where = new QGroupBox(QStringLiteral("Zurückholen"), this);
    where->setObjectName(QStringLiteral("Wohin"));
    auto* whereLayout = new QVBoxLayout(where);
    // The two radio buttons share the parent where, which makes them exclusive: checking one
    // unchecks the other.
    UrspruenglicherOrt = new QRadioButton(QStringLiteral("An den &ursprünglichen Ort"), where);
    UrspruenglicherOrt->setObjectName(QStringLiteral("UrspruenglicherOrt"));
    UrspruenglicherOrt->setChecked(true);
    whereLayout->addWidget(UrspruenglicherOrt);
    auto* otherRow = new QHBoxLayout;
    AndererOrdner = new QRadioButton(QStringLiteral("In einen &anderen Ordner…"), where);
    AndererOrdner->setObjectName(QStringLiteral("AndererOrdner"));
    otherRow->addWidget(AndererOrdner);
    Zielordner = new gui::FolderField(services_.fileDialogs, QStringLiteral("Ordner zum Zurückholen wählen"),
                                      QStringLiteral("Ordner wählen"), where);
    Zielordner->setObjectName(QStringLiteral("Zielordner"));
    Zielordner->setEnabled(false);
    otherRow->addWidget(Zielordner, 1);
    whereLayout->addLayout(otherRow);
    layout->addWidget(where);
    // Choosing another folder asks for it at once; without one the files go where they were.
    connect(AndererOrdner, &QRadioButton::toggled, this, [this](bool on) {
        // If the picker leaves the field empty, checking UrspruenglicherOrt toggles AndererOrdner
        // off, which runs this handler again with on false and disables the field. A folder picked
        // earlier stays in the field, so coming back to this choice does not ask again.
        Zielordner->setEnabled(on);
        if (on && Zielordner->text().isEmpty()) {
            Zielordner->pickFolder();
            if (Zielordner->text().isEmpty())
                UrspruenglicherOrt->setChecked(true);
        }
    });

    NeuereUeberschreiben = new QCheckBox(
        QStringLiteral("Auch Dateien &überschreiben, die dort neuer sind als die Sicherung"), this);
    NeuereUeberschreiben->setObjectName(QStringLiteral("NeuereUeberschreiben"));
    layout->addWidget(NeuereUeberschreiben);
    Verifizieren = new QCheckBox(QStringLiteral("&Verifiziere kopierte Dateien"), this);
    Verifizieren->setObjectName(QStringLiteral("Verifizieren"));
    Verifizieren->setChecked(verify);
    layout->addWidget(Verifizieren);

    Fortschritt = new RunProgressPanel(this);
    Fortschritt->setFixedHeight(RunProgressPanel::PanelHeight);
    connect(Fortschritt, &RunProgressPanel::wanted, Fortschritt, &QWidget::setVisible);
    layout->addWidget(Fortschritt);

    auto* buttons = new QDialogButtonBox(this);
    Zurueckholen = buttons->addButton(QStringLiteral("&Zurückholen…"), QDialogButtonBox::AcceptRole);
    Zurueckholen->setObjectName(QStringLiteral("Zurueckholen"));
    Abbrechen = buttons->addButton(QStringLiteral("A&bbrechen"), QDialogButtonBox::ActionRole);
    Abbrechen->setObjectName(QStringLiteral("Abbrechen"));
    Schliessen = buttons->addButton(QStringLiteral("&Schließen"), QDialogButtonBox::RejectRole);
    Schliessen->setObjectName(QStringLiteral("Schliessen"));
    // Enter in the tree ticks nothing and starts nothing by itself.
    for (QPushButton* b : {Zurueckholen, Abbrechen, Schliessen})
        b->setAutoDefault(false);
    connect(Zurueckholen, &QPushButton::clicked, this, &RecoverWindow::ZurueckholenClick);
    connect(Abbrechen, &QPushButton::clicked, this, [this] {
        if (running_ && runs_.cancel)
            runs_.cancel();
    });
    connect(Schliessen, &QPushButton::clicked, this, &RecoverWindow::reject);
    layout->addWidget(buttons);

    connect(model_, &BackupTreeModel::grown, this, &RecoverWindow::showStand);
    connect(model_, &BackupTreeModel::ticksChanged, this, &RecoverWindow::showStand);
    // Applies the present state once more, since Zurueckholen also depends on whether the model is
    // still filling.
    connect(model_, &BackupTreeModel::filled, this, [this] { setRunning(running_); });
    resize(720, 520);
    model_->fill(place_);
    setRunning(false);
    showStand();
}

RecoverWindow::~RecoverWindow() = default;

// Node 0 is the root: it is left out of the count of entries read so far, and its size stands for
// the whole backup. A tree of 41 nodes shows as 40 entries.
void RecoverWindow::showStand() {
    const auto& tree = model_->tree();
    if (model_->filling()) {
        Stand->setText(QStringLiteral("Die Sicherung wird gelesen… %1 Einträge").arg(tree.size() - 1));
        return;
    }
    Stand->setText(QStringLiteral("%1 (%2) in der Sicherung, %3 (%4) ausgewählt")
                       .arg(Files(tree.files()), Bytes(tree.node(0).size), Files(tree.TickedFiles()),
                            Bytes(tree.TickedBytes())));
}

// The one place that sets running_ and the controls that depend on it. Call it again whenever the
// model starts or ends filling. It ends with showStand(), which replaces the last status text a
// run left in Stand.
void RecoverWindow::setRunning(bool running) {
    running_ = running;
    // Nothing to take back while the tree is not whole: a folder ticked then would miss what came later.
    Zurueckholen->setEnabled(!running && !model_->filling());
    Abbrechen->setEnabled(running);
    for (QWidget* w : std::initializer_list<QWidget*>{Sicherung, UrspruenglicherOrt, AndererOrdner,
                                                      NeuereUeberschreiben, Verifizieren})
        w->setEnabled(!running);
    Zielordner->setEnabled(!running && AndererOrdner->isChecked());
    showStand();
}

// Turns the ticks and options into a request that writes; the caller sets testOnly for the
// preview. Relative paths are joined to backupRoot as they are, with no separator put in between.
engine::RecoverRequest RecoverWindow::request() const {
    engine::RecoverRequest r;
    r.quelle = place_.originalRoot;
    r.ziel = place_.ziel;
    // The whole backup ticked is all of it; else each chosen entry by its path in the backup.
    for (const std::string& relative : model_->tree().Chosen())
        if (!relative.empty())
            r.only.push_back(place_.backupRoot + relative);
    for (const auto& version : model_->tree().ChosenVersions())
        r.versions.push_back({version.stamp, place_.backupRoot + version.relative});
    if (AndererOrdner->isChecked())
        r.to = gui::Utf8(Zielordner->text());
    r.verify = Verifizieren->isChecked();
    r.overwrite = NeuereUeberschreiben->isChecked() ? engine::OverwritePolicy::Always
                                                    : engine::OverwritePolicy::OlderByNewer;
    return r;
}

// The callbacks hold this, so the window must outlive the run they are given to; reject() sees to
// that. RunRecover in the main window takes over these two and adds its own for idling and for
// lack of room.
engine::RunCallbacks RecoverWindow::callbacks() {
    engine::RunCallbacks callbacks;
    callbacks.status = [this](const std::string& text) {
        // The label is painted at once, then waiting events are handled. That is how a click on
        // Abbrechen gets through during a run, and also why other slots may be entered while
        // ZurueckholenClick is still on the stack.
        Stand->setText(Text(text));
        Stand->repaint();
        QCoreApplication::processEvents();
    };
    callbacks.progress = [this](const engine::PassProgress& progress) { Fortschritt->take(progress); };
    return callbacks;
}

// Returns true just when the user agrees to the closing question. A refused or cancelled preview
// and one with nothing to copy end earlier with false. With 5 of 12 chosen files to copy and 7
// newer at the target, the text says "5 von 12 Dateien" and adds that 7 stay.
bool RecoverWindow::askAfterPreview(const engine::RecoverRequest& request,
                                    const engine::RunOutcome& preview) {
    const engine::RunResult& r = preview.result;
    if (!preview.started()) {
        services_.prompt.error(Text(preview.refusal));
        return false;
    }
    if (r.cancelled)
        return false;
    const QString target = Text(request.target());
    QString text;
    if (r.copied == 0) {
        text = QStringLiteral("Nichts zurückzuholen: %1 gewählt, keine fehlt in %2 oder ist dort älter.")
                   .arg(Files(r.total), target);
    } else {
        text = QStringLiteral("Vorschau: %1 von %2 würden nach %3 zurückgeholt (%4).")
                   .arg(QString::number(r.copied), Files(r.total), target, Bytes(r.bytesToCopy));
        // Free space may be unknown; then nothing is said about it. A need equal to the free space
        // counts as enough, and too little room adds a warning but still leaves the decision to
        // the user.
        if (r.freeBytes) {
            text += QStringLiteral(" Dort sind %1 frei.").arg(Bytes(static_cast<std::int64_t>(*r.freeBytes)));
            if (static_cast<std::uint64_t>(r.bytesToCopy) > *r.freeBytes)
                text += QStringLiteral(" Das reicht nicht.");
        }
    }
    // A version goes over what replaced it: said before anything is written.
    std::int64_t overNewer = 0;
    // Counted from the ticks, which match the preview because the tree is disabled while running_
    // is set.
    for (const auto& version : model_->tree().ChosenVersions())
        overNewer += version.local == engine::LocalState::Newer ? 1 : 0;
    if (overNewer > 0 && r.copied > 0)
        text += QStringLiteral("\n\n") +
                (overNewer == 1
                     ? QStringLiteral("1 ältere Version ersetzt dort eine neuere Datei.")
                     : QStringLiteral("%1 ältere Versionen ersetzen dort neuere Dateien.").arg(overNewer));
    if (r.skipped > 0)
        text +=
            QStringLiteral("\n\n") +
            (r.skipped == 1 ? QStringLiteral("1 Datei bleibt, weil sie dort neuer ist.")
                            : QStringLiteral("%1 Dateien bleiben, weil sie dort neuer sind.").arg(r.skipped));
    if (!preview.failureSentence.empty())
        text += QStringLiteral("\n\n") + Text(preview.failureSentence);
    // Tested after the failure sentence was added, so a preview that found nothing to copy because
    // of failures still tells of them.
    if (r.copied == 0) {
        services_.prompt.information(text);
        return false;
    }
    text += QStringLiteral("\n\nJetzt zurückholen?");
    return r.failed > 0 ? services_.prompt.warningYesNo(text) : services_.prompt.confirmation(text);
}

void RecoverWindow::ZurueckholenClick() {
    if (running_ || model_->filling())
        return;
    // No ticked files alone does not stop here: a chosen entry that holds no files still counts as
    // a choice.
    if (model_->tree().TickedFiles() == 0 && model_->tree().Chosen().empty()) {
        services_.prompt.information(QStringLiteral("Bitte haken Sie an, was zurückgeholt werden soll."));
        return;
    }
    engine::RecoverRequest preview = request();
    if (const std::string refusal = engine::RecoverRefusal(place_, preview); !refusal.empty()) {
        services_.prompt.error(Text(refusal));
        return;
    }
    preview.testOnly = true;
    // Stays false when the run is refused or the program is closing, since the outcome function is
    // not called then. It is captured by reference, which works because run calls it before
    // returning.
    bool wanted = false;
    // Stays set across the preview, the question and the writing pass, so a close at any of these
    // points is put off.
    setRunning(true);
    const bool ran = runs_.run(preview, callbacks(), [&](const engine::RunOutcome& outcome) {
        wanted = askAfterPreview(preview, outcome);
    });
    // A close during the preview or its question leaves closeAfterRun_ set, and then nothing is
    // written even if the answer was yes.
    if (ran && wanted && !closeAfterRun_) {
        // Copied from the preview instead of read from the controls again, so the writing pass
        // gets the same choice the user was asked about.
        engine::RecoverRequest recover = preview;
        recover.testOnly = false;
        runs_.run(recover, callbacks(), runs_.tellOutcome);
    }
    Fortschritt->reset();
    setRunning(false);
    // The close that reject() put off happens here, with the run off the stack. It calls the base
    // class directly.
    if (closeAfterRun_) {
        QDialog::reject();
        return;
    }
    // What is where now: the tree listed anew.
    if (ran && wanted)
        model_->fill(place_);
    // After fill() the model may be filling again, so the button enabled a moment ago is set anew;
    // the filled signal settles it later. After a preview alone the tree is not read again and the
    // ticks stay.
    setRunning(false);
}

// Reached by Schliessen, Escape and the title bar, and by CloseOpenBoxes when the program is told
// to end. During a run the window stays open, because the run's callbacks and ZurueckholenClick
// still use it; the flag makes the latter close it at its end.
void RecoverWindow::reject() {
    if (running_) {
        if (runs_.cancel)
            runs_.cancel();
        closeAfterRun_ = true;
        return;
    }
    QDialog::reject();
}

} // namespace trelvani::app
