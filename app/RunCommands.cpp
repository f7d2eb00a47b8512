// The run commands of the main window: test, copy, restore, cancel, and the filter display.
#include "app/TrelvaniMain.h"

#include "app/FilterDisplay.h"
#include "gui/FolderField.h"
#include "gui/Opener.h"
#include "gui/Prompt.h"
#include "gui/RadioGroup.h"
#include "platform/Paths.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QUrl>

namespace trelvani::app {

namespace {

const char* const ReportName = "Tolvrin.txt";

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

class Flag {
public:
    explicit Flag(bool& flag)
        : flag_(flag) {
        flag_ = true;
    }
    ~Flag() { flag_ = false; }
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;

private:
    bool& flag_;
};

std::string Utf8(const QString& s) {
    return s.toStdString();
}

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
        // From here on the events that run inside the engine's status calls may bring any command.
        Flag running(runInProgress_);
        if (autoConnectDrive_)
            autoConnectDrive_();
        if (RunBackup(source, dest, Filter->text(), test))
            saveReportAndTell(test);
    }
    leaveIfAsked();
}

bool TTrelvaniMainform::RunBackup(const QString& source, const QString& dest, const QString& filter,
                                  bool test) {
    engine_.CancelRequested = false;
    if (!engine_.DriveAvailable(Utf8(dest))) {
        services_.prompt.error(QStringLiteral("Ziellaufwerk nicht verbunden!"));
        return false;
    }
    WaitCursor wait(this);
    setWindowTitle(QStringLiteral("Suche nach Dateien..."));
    // No policy selected is the byte 255, which the engine treats as "always overwrite".
    const auto mode = static_cast<std::uint8_t>(Optionen->ItemIndex());
    engine_.BackupInit(Verifity->isChecked(), mode,
                       [this](const std::string& text) { ShowStatus(QString::fromStdString(text)); });
    std::int32_t found = 0;
    if (Ausschluss->isChecked()) {
        engine_.CollectExcluded(Utf8(source), Utf8(filter));
        found = engine_.CollectFiles(Utf8(source), Utf8(dest), "*.*");
    } else {
        found = engine_.CollectFiles(Utf8(source), Utf8(dest), Utf8(filter));
    }
    setWindowTitle(QStringLiteral("%1 Dateien gefunden.").arg(found));
    QCoreApplication::processEvents(); // a cancel clicked during the collection arrives here
    if (!engine_.CancelRequested) {
        engine_.BackupFiles(Kopiert, Total, test);
    } else {
        Kopiert = 0;
        Total = found;
    }
    return true;
}

void TTrelvaniMainform::saveReportAndTell(bool test) {
    // The report goes into the destination field's folder as it reads now, also for a restore.
    const QString ziel = Ziel->text();
    const QString reportFile =
        QString::fromStdString(platform::WithTrailingSeparator(Utf8(ziel))) + QLatin1String(ReportName);
    try {
        if (ziel.isEmpty())
            throw engine::ReportError(ReportName, "kein Zielverzeichnis angegeben");
        engine_.SaveReport(Utf8(reportFile));
    } catch (const engine::ReportError& e) {
        const QString what = QString::fromStdString(e.what());
        const QString reason = what.mid(qsizetype(e.path.size()) + 2);
        services_.prompt.error(QStringLiteral("Der Bericht %1 konnte nicht geschrieben werden: %2")
                                   .arg(QString::fromStdString(e.path), reason));
        return;
    }
    if (closeAfterRun_ || exitAfterRun_)
        return;

    QString text;
    if (engine_.CancelRequested)
        text = QStringLiteral("Kopieren abgebrochen, %1 von %2 Dateien kopiert/überschrieben. "
                              "Wollen sie die Meldungen einsehen?");
    else if (test)
        text = QStringLiteral("Verleich beendet, %1 von %2 Dateien sind unterschiedlich. "
                              "Wollen sie die Meldungen einsehen?");
    else
        text = QStringLiteral("Kopieren beendet, %1 von %2 Dateien kopiert/überschrieben. "
                              "Wollen sie die Meldungen einsehen?");
    if (services_.prompt.informationYesNo(text.arg(Kopiert).arg(Total)))
        services_.opener.open(QUrl::fromLocalFile(reportFile));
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
