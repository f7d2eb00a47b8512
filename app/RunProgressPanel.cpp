/*
 * Turns the readings of a copy pass into a bar, a file name and a line of text. The clock doubles
 * as the state: the first copying reading starts it and emits wanted(true), and reset invalidates
 * it again. The panel starts hidden and never shows itself; whoever receives wanted does that.
 */
#include "app/RunProgressPanel.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>

namespace trelvani::app {

RunProgressPanel::RunProgressPanel(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("FortschrittPanel"));
    Fortschritt = new QProgressBar(this);
    Fortschritt->setObjectName(QStringLiteral("Fortschritt"));
    Fortschritt->setRange(0, 100);
    Fortschritt->setGeometry(12, 2, 484, 16);
    FortschrittDatei = new QLabel(this);
    FortschrittDatei->setObjectName(QStringLiteral("FortschrittDatei"));
    // A file's name is shown as it is, never as markup.
    FortschrittDatei->setTextFormat(Qt::PlainText);
    FortschrittDatei->setGeometry(12, 22, 484, 15);
    FortschrittZeit = new QLabel(this);
    FortschrittZeit->setObjectName(QStringLiteral("FortschrittZeit"));
    FortschrittZeit->setGeometry(12, 39, 484, 15);
    hide();
}

void RunProgressPanel::take(const engine::PassProgress& progress) {
    if (!progress.copying)
        return;
    if (!clock_.isValid()) {
        clock_.start();
        emit wanted(true);
    }
    // The clock counts milliseconds, so a reading 2500 ms after the first one is taken at 2.5
    // seconds.
    reading_.take(progress, static_cast<double>(clock_.elapsed()) / 1000.0);
    Fortschritt->setValue(reading_.percent());
    // A long path keeps its end, where the file's own name is.
    const QString file = QString::fromStdString(progress.currentFile);
    FortschrittDatei->setText(
        FortschrittDatei->fontMetrics().elidedText(file, Qt::ElideMiddle, FortschrittDatei->width()));
    FortschrittZeit->setText(QString::fromStdString(reading_.text()));
}

void RunProgressPanel::reset() {
    // Only a valid clock means that wanted(true) went out, so a run without a copying reading
    // emits nothing here. The check has to come before the clock is invalidated.
    if (clock_.isValid())
        emit wanted(false);
    clock_.invalidate();
    reading_ = {};
    Fortschritt->setValue(0);
    FortschrittDatei->clear();
    FortschrittZeit->clear();
}

} // namespace trelvani::app
