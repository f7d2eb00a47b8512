#pragma once

#include "app/CrashReporter.h"

#include <QDialog>

class QPlainTextEdit;

namespace trelvani::gui {
class Opener;
}

namespace trelvani::app {

// The window that tells the user of an uncaught error and lets them choose how to go on.
class CrashDialog : public QDialog {
    Q_OBJECT
public:
    CrashDialog(const QString& report, const QString& supportAddress, gui::Opener& opener,
                QWidget* parent = nullptr);

    CrashReporter::Choice choice() const { return choice_; }

    // Shows the dialog modally and returns the choice; closing it counts as continue.
    static CrashReporter::Choice Ask(const QString& report, const QString& supportAddress,
                                     gui::Opener& opener);

private:
    void choose(CrashReporter::Choice choice);

    CrashReporter::Choice choice_ = CrashReporter::Choice::Continue;
    QPlainTextEdit* details_;
};

} // namespace trelvani::app
