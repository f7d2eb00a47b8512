#pragma once

#include "engine/Run.h"

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace trelvani::app {

// Below the main window's controls while a copy pass lasts: a bar by bytes, the current file, the
// rate and the time left. The caption keeps the engine's status texts.
class RunProgressPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int PanelHeight = 58;
    explicit RunProgressPanel(QWidget* parent);

    // A reading of the run; the panel shows itself with the first one of a copy pass.
    void take(const engine::PassProgress& progress);
    // The run is over: the next run starts from nothing.
    void reset();

    QProgressBar* Fortschritt;
    QLabel* FortschrittDatei;
    QLabel* FortschrittZeit;

signals:
    void wanted(bool shown);

private:
    engine::ProgressReading reading_;
    QElapsedTimer clock_;
};

} // namespace trelvani::app
