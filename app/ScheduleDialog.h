#pragma once

#include "platform/Schedules.h"

#include <QDialog>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QThread;
class QTimeEdit;

namespace trelvani::gui {
class Prompt;
}

namespace trelvani::app {

// What a schedule dialog works on: a saved configuration, the trelvani-cli that runs it, the records.
struct ScheduleTarget {
    QString name;         // the configuration's file name without ".ini"
    QString configFile;   // its absolute path
    QString program;      // the trelvani-cli the schedule starts
    QString recordFolder; // where the ends of its runs are kept
};

// "Zeitplan": when the system runs the configuration's copy by itself: daily at a time, weekly on a day,
// at each logon, or not. It shows what the system holds now and how the last run ended. The system is
// asked aside from the window's thread (a user manager or Task Scheduler that does not answer holds
// nobody); OK registers the choice there and closes once the system took it.
class ScheduleDialog : public QDialog {
    Q_OBJECT
public:
    // beforeApply runs on the window's thread before a schedule is registered (the window saves its
    // settings into the configuration there); false stops the registration.
    ScheduleDialog(ScheduleTarget target, gui::Prompt& prompt, std::function<bool()> beforeApply,
                   QWidget* parent = nullptr);
    ~ScheduleDialog() override;

    platform::ScheduleTime chosen() const;
    // Whether the system has answered the question of what it holds.
    bool settled() const { return settled_; }

    void accept() override;
    // Shows what the system holds under the name (nothing: why it could not be read).
    void showRegistered(const std::optional<platform::RegisteredSchedule>& registered, const QString& why);

    // Controls, by the names tests find them by.
    QLabel* Konfiguration;
    QRadioButton* Aus;
    QRadioButton* Taeglich;
    QRadioButton* Woechentlich;
    QRadioButton* Anmeldung;
    QLabel* UhrzeitText;
    QTimeEdit* Uhrzeit;
    QLabel* WochentagText;
    QComboBox* Wochentag;
    QLabel* Stand;
    QLabel* LetzterLauf;
    QPushButton* OK;
    QPushButton* Abbrechen;

signals:
    // The system answered a registration; ok false with the reason shown already.
    void applied(bool ok);

private:
    void showTime(const platform::ScheduleTime& when);
    void showStand(const QString& text);
    void fitHeight();
    void enableTimeFields();
    void setBusy(bool busy);
    // Runs work on a thread of its own; done gets its result on the window's thread.
    template <class Result> void aside(std::function<Result()> work, std::function<void(const Result&)> done);

    ScheduleTarget target_;
    gui::Prompt& prompt_;
    std::function<bool()> beforeApply_;
    bool settled_ = false;
    QList<QThread*> threads_;
};

} // namespace trelvani::app
