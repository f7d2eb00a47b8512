// The run commands of the main window: test, copy, restore, cancel, and the filter display.
#include "app/TrelvaniMain.h"

#include "app/FilterDisplay.h"
#include "app/RunProgressPanel.h"
#include "app/ScopedFlag.h"
#include "engine/Run.h"
#include "engine/RunOutcome.h"
#include "gui/FolderField.h"
#include "gui/Opener.h"
#include "gui/Prompt.h"
#include "gui/RadioGroup.h"
#include "gui/Utf8Text.h"
#include "platform/Interrupts.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

namespace trelvani::app {

namespace {

// The hour-glass over the window for as long as a run goes on, whichever way it ends.
class WaitCursor {
public:
    explicit WaitCursor(QWidget* w)
        : w_(w) {
        w_->setCursor(Qt::WaitCursor);
    }
    ~WaitCursor() { w_->unsetCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    QWidget* w_;
};

using gui::Utf8;

} // namespace

bool TTrelvaniMainform::refuseWhileRunning() {
    if (!runInProgress_)
        return false;
    setWindowTitle(QStringLiteral("Bitte warten: ein Test oder Kopiervorgang läuft noch."));
    return true;
}

void TTrelvaniMainform::CheckClick() {
    runCommand(RunKind::Test);
}

void TTrelvaniMainform::KopierenClick() {
    runCommand(RunKind::Copy);
}

void TTrelvaniMainform::RestaurierenClick() {
    runCommand(RunKind::Restore);
}

void TTrelvaniMainform::AusgabeFilter() {
    services_.prompt.information(FilterDisplayText(Filter->text()));
}

void TTrelvaniMainform::runCommand(RunKind kind) {
    if (refuseWhileRunning())
        return;
    const bool test = kind == RunKind::Test;
    const QString source = kind == RunKind::Restore ? Ziel->text() : Quelle->text();
    const QString dest = kind == RunKind::Restore ? Quelle->text() : Ziel->text();
    if (!test && !services_.prompt.confirmation(
                     QStringLiteral("Kopieren/Synchronisieren vom Pfad %1 nach %2?").arg(source, dest)))
        return;
    {
        // From here on the events that run inside the engine's status calls may bring any command. The
        // run's object is there from the start, so that a cancel during the connection reaches it.
        ScopedFlag running(runInProgress_);
        engine_ = engine::NextRun(*engine_);
        if (autoConnectDrive_)
            autoConnectDrive_();
        if (shareOpener_ && !test)
            engine_->OpenShare = shareOpener_(Utf8(dest));
        // A close or Exit while the drive was being connected: no run at all.
        // Only a copy onto the medium keeps what it replaces: the restore writes into the source folder.
        if (!closeAfterRun_ && !exitAfterRun_)
            tellOutcome(
                RunBackup(source, dest, Filter->text(), test, kind == RunKind::Copy && keepVersions_));
        // An idle window holds no destination: a scheduled run into it goes ahead.
        engine_->EndRun();
    }
    leaveIfAsked();
}

bool TTrelvaniMainform::RunRecover(const engine::RecoverRequest& request, const engine::RunCallbacks& given,
                                   const std::function<void(const engine::RunOutcome&)>& shown) {
    if (refuseWhileRunning())
        return false;
    {
        ScopedFlag running(runInProgress_);
        engine_ = engine::NextRun(*engine_);
        if (autoConnectDrive_)
            autoConnectDrive_();
        if (!closeAfterRun_ && !exitAfterRun_) {
            engine::RunCallbacks callbacks = runCallbacks();
            callbacks.status = given.status;
            callbacks.progress = given.progress;
            const engine::RunResult result = engine::Recover(engine_, request, callbacks);
            const engine::RunOutcome outcome =
                engine::ConcludeRecover(engine_, request, result, callbacks.idle);
            // The destination is let go before anything is asked: a box left open holds nothing.
            engine_->EndRun();
            if (!closeAfterRun_ && !exitAfterRun_ && !terminating_ && shown)
                shown(outcome);
        } else {
            engine_->EndRun();
        }
    }
    leaveIfAsked();
    return true;
}

engine::RunCallbacks TTrelvaniMainform::runCallbacks() {
    engine::RunCallbacks callbacks;
    // The caption stays as it is; the window repaints and answers its buttons.
    callbacks.idle = [] { QCoreApplication::processEvents(); };
    callbacks.noRoom = [this](std::int64_t needed, std::uint64_t free) {
        return services_.prompt.warningYesNo(QString::fromStdString(engine::NoRoomSentence(needed, free)) +
                                             QStringLiteral(" Trotzdem kopieren?"));
    };
    return callbacks;
}

engine::RunOutcome TTrelvaniMainform::RunBackup(const QString& source, const QString& dest,
                                                const QString& filter, bool test, bool keepVersions) {
    engine::RunRequest request;
    request.source = Utf8(source);
    request.destination = Utf8(dest);
    request.filter = Utf8(filter);
    request.exclusion = Ausschluss->isChecked();
    request.verify = Verifity->isChecked();
    request.overwrite = engine::OverwritePolicyOf(Optionen->ItemIndex());
    request.testOnly = test;
    request.keepVersions = keepVersions && !test;
    request.versionDays = versionDays_;
    engine::RunCallbacks callbacks = runCallbacks();
    callbacks.status = [this](const std::string& text) { ShowStatus(QString::fromStdString(text)); };
    callbacks.progress = [this](const engine::PassProgress& progress) { FortschrittPanel->take(progress); };
    engine::RunResult result;
    {
        WaitCursor wait(this);
        result = engine::Run(engine_, request, callbacks);
    }
    FortschrittPanel->reset();
    if (result.started) {
        lastRun_ = result;
        Kopiert = lastRun_.copied;
        Total = lastRun_.total;
    }
    // The report goes into the destination field's folder as it reads now, also for a restore. Off the
    // window's thread: a medium that hangs holds the window for about a second at most once a cancel
    // is pending, and the window answers meanwhile.
    WaitCursor wait(this);
    return engine::ConcludeRun(engine_, request, result, Utf8(Ziel->text()), callbacks.idle);
}

void TTrelvaniMainform::tellOutcome(const engine::RunOutcome& outcome) {
    if (!outcome.started()) {
        services_.prompt.error(QString::fromStdString(outcome.refusal));
        return;
    }
    const QString reportFile = QString::fromStdString(outcome.reportFile);
    if (!outcome.reportWritten()) {
        if (terminating_)
            return;
        services_.prompt.error(QStringLiteral("Der Bericht %1 konnte nicht geschrieben werden: %2")
                                   .arg(reportFile, QString::fromStdString(outcome.reportReason)));
    }
    if (closeAfterRun_ || exitAfterRun_ || terminating_)
        return;

    QString text = QString::fromStdString(outcome.resultSentence);
    if (outcome.reportWritten())
        text += QLatin1Char(' ') + QString::fromUtf8(engine::ReportQuestion);
    if (!outcome.sizeSentence.empty())
        text += QStringLiteral("\n\n") + QString::fromStdString(outcome.sizeSentence);
    if (!outcome.versionsSentence.empty())
        text += (outcome.sizeSentence.empty() ? QStringLiteral("\n\n") : QStringLiteral(" ")) +
                QString::fromStdString(outcome.versionsSentence);
    if (!outcome.failureSentence.empty())
        text += QStringLiteral("\n\n") + QString::fromStdString(outcome.failureSentence);
    if (!outcome.reportWritten()) {
        services_.prompt.information(text);
        return;
    }
    // A run with failures does not look like a clean one.
    const bool open = outcome.failureSentence.empty() ? services_.prompt.informationYesNo(text)
                                                      : services_.prompt.warningYesNo(text);
    if (open)
        gui::OpenOrSay(services_.opener, services_.prompt, QUrl::fromLocalFile(reportFile));
}

void TTrelvaniMainform::TerminationRequested() {
    // Like a close: a run going on is cancelled, writes its report, and the window closes after it;
    // no message waits for an answer that will not come. A box open now, or opened on the way out, is
    // answered as No or Cancel, or a logout would wait on it for ever.
    terminating_ = true;
    if (!terminationSweep_) {
        terminationSweep_ = new QTimer(this);
        connect(terminationSweep_, &QTimer::timeout, this, &CloseOpenBoxes);
        terminationSweep_->start(50);
    }
    CloseOpenBoxes();
    close();
}

void TTrelvaniMainform::CloseOpenBoxes() {
    // Innermost first; a box that will not go is left to the next sweep.
    for (int boxes = 0; boxes < 16; ++boxes) {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        if (auto* dialog = qobject_cast<QDialog*>(box))
            dialog->reject();
        else
            box->close();
        if (QApplication::activeModalWidget() == box)
            return;
    }
}

void TTrelvaniMainform::EndOnTerminationRequests() {
    const int fd = platform::NotifyOnInterrupt();
    if (fd < 0)
        return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        while (platform::TakeInterruptNotice())
            TerminationRequested();
    });
}

void TTrelvaniMainform::leaveIfAsked() {
    const bool exit = exitAfterRun_, close = closeAfterRun_;
    exitAfterRun_ = closeAfterRun_ = false;
    if (exit)
        SchliessenClick();
    else if (close)
        this->close();
}

} // namespace trelvani::app
