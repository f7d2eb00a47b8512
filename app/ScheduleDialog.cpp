/*
 * Shows one configuration's schedule and changes it, with the system calls made on worker threads.
 * The constructor builds the controls, locks them and starts a read; the answer unlocks them and
 * passes through showRegistered into the choices and the status line. OK collects the choice with
 * chosen, runs beforeApply unless the schedule is being switched off, and hands the request to
 * another worker, whose answer closes the dialog or unlocks it for a new try. Both trips use
 * aside, which delivers the answer on the window's thread, where the widgets may be touched.
 */
#include "app/ScheduleDialog.h"

#include "common/ScheduleRecords.h"
#include "common/ScheduleSetting.h"
#include "common/ScheduleText.h"
#include "gui/DialogButtons.h"
#include "gui/Prompt.h"
#include "gui/Utf8Text.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace trelvani::app {

namespace {

using gui::Utf8;
using platform::ScheduleKind;
using platform::ScheduleTime;

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// Carries the result of either worker. A registration leaves registered empty and reports through
// ok and why alone.
struct Answer {
    bool ok = false;
    std::optional<platform::RegisteredSchedule> registered;
    std::string why;
};

} // namespace

ScheduleDialog::ScheduleDialog(ScheduleTarget target, gui::Prompt& prompt, std::function<bool()> beforeApply,
                               QWidget* parent)
    : QDialog(parent)
    , target_(std::move(target))
    , prompt_(prompt)
    , beforeApply_(std::move(beforeApply)) {
    setObjectName(QStringLiteral("Zeitplan"));
    setWindowTitle(QStringLiteral("Zeitplan"));
    auto* layout = new QVBoxLayout(this);

    // The label is rich text, so the name is escaped: a configuration called "A & B" or one with
    // angle brackets shows as typed.
    Konfiguration = new QLabel(
        QStringLiteral("Die Konfiguration „%1“ von selbst sichern:").arg(target_.name.toHtmlEscaped()), this);
    Konfiguration->setObjectName(QStringLiteral("Konfiguration"));
    Konfiguration->setToolTip(target_.configFile);
    Konfiguration->setTextFormat(Qt::RichText);
    layout->addWidget(Konfiguration);

    // The group gives one signal for all four choices.
    auto* kinds = new QButtonGroup(this);
    const auto radio = [&](const char* name, const char* caption) {
        auto* button = new QRadioButton(QString::fromUtf8(caption), this);
        button->setObjectName(QString::fromLatin1(name));
        kinds->addButton(button);
        layout->addWidget(button);
        return button;
    };
    Aus = radio("Aus", "&Aus");
    Taeglich = radio("Taeglich", "&Täglich");
    Woechentlich = radio("Woechentlich", "&Wöchentlich");
    Anmeldung = radio("Anmeldung", "Bei jeder A&nmeldung");

    auto* fields = new QGridLayout;
    // Under the choices they belong to.
    fields->setColumnMinimumWidth(0, 20);
    UhrzeitText = new QLabel(QStringLiteral("&Uhrzeit:"), this);
    UhrzeitText->setObjectName(QStringLiteral("UhrzeitText"));
    Uhrzeit = new QTimeEdit(QTime(12, 0), this);
    Uhrzeit->setObjectName(QStringLiteral("Uhrzeit"));
    Uhrzeit->setDisplayFormat(QStringLiteral("HH:mm"));
    UhrzeitText->setBuddy(Uhrzeit);
    WochentagText = new QLabel(QStringLiteral("Wochen&tag:"), this);
    WochentagText->setObjectName(QStringLiteral("WochentagText"));
    Wochentag = new QComboBox(this);
    Wochentag->setObjectName(QStringLiteral("Wochentag"));
    // The row number is the weekday number: showTime and chosen pass it through unconverted, so
    // the rows must stay in the order 0 to 6.
    for (int day = 0; day < 7; ++day)
        Wochentag->addItem(FromUtf8(common::WeekdayName(day)));
    WochentagText->setBuddy(Wochentag);
    fields->addWidget(UhrzeitText, 0, 1);
    fields->addWidget(Uhrzeit, 0, 2);
    fields->addWidget(WochentagText, 1, 1);
    fields->addWidget(Wochentag, 1, 2);
    fields->setColumnStretch(3, 1);
    layout->addLayout(fields);

    Stand = new QLabel(QStringLiteral("Der Zeitplan wird gelesen …"), this);
    Stand->setObjectName(QStringLiteral("Stand"));
    Stand->setWordWrap(true);
    layout->addWidget(Stand);
    LetzterLauf = new QLabel(QStringLiteral("Letzter Lauf: %1")
                                 .arg(FromUtf8(common::LastRunSentence(common::ReadScheduleRecord(
                                     Utf8(target_.recordFolder), Utf8(target_.configFile))))),
                             this);
    LetzterLauf->setObjectName(QStringLiteral("LetzterLauf"));
    LetzterLauf->setWordWrap(true);
    layout->addWidget(LetzterLauf);

    // OK gets its value here, and setBusy uses it: this has to come before the first setBusy.
    layout->addWidget(gui::OkCancelButtons(this, OK, Abbrechen));

    connect(kinds, &QButtonGroup::buttonToggled, this, [this] { enableTimeFields(); });
    showTime(ScheduleTime{});
    constexpr int Width = 420;
    // The wrapping labels can need more height at this width than the size hint says: with a hint
    // of 300 and 340 needed, the dialog opens 340 high.
    resize(Width, std::max(sizeHint().height(), layout->totalHeightForWidth(Width)));
    fitHeight();

    // Until the system has said what it holds, nothing can be changed.
    setBusy(true);
    const std::string name = Utf8(target_.name);
    // The worker gets a copy of the name and does not touch the dialog.
    aside<Answer>(
        [name] {
            Answer answer;
            answer.registered = platform::ReadSchedule(name, &answer.why);
            answer.ok = answer.registered.has_value();
            return answer;
        },
        [this](const Answer& answer) {
            // Set after a failed read too: the question is answered, the controls unlock and the
            // user can still register a schedule.
            settled_ = true;
            setBusy(false);
            showRegistered(answer.registered, FromUtf8(answer.why));
        });
}

ScheduleDialog::~ScheduleDialog() {
    // The system's calls have time limits of their own: the wait ends.
    for (QThread* thread : threads_) {
        // Blocks the window's thread until the call returns. The answer is then dropped, since the
        // handler that would take it goes with the dialog.
        thread->wait();
        delete thread;
    }
}

// Result needs a default constructor. The worker fills the shared result before finished is
// emitted and the handler reads it afterwards, so no lock is needed.
template <class Result>
void ScheduleDialog::aside(std::function<Result()> work, std::function<void(const Result&)> done) {
    auto result = std::make_shared<Result>();
    QThread* thread = QThread::create([work = std::move(work), result] { *result = work(); });
    // Listed before it starts, so the destructor finds it however early the dialog goes.
    threads_.append(thread);
    // With the dialog as context the handler is queued to the window's thread, although finished
    // is emitted on the worker.
    connect(thread, &QThread::finished, this, [this, thread, result, done = std::move(done)] {
        // Off the list first: the destructor deletes what is listed, and this thread now belongs
        // to deleteLater. done comes last because it may close the dialog.
        threads_.removeOne(thread);
        thread->deleteLater();
        done(*result);
    });
    thread->start();
}

// Sets just the fields the kind uses; a logon schedule leaves the time and weekday as they were.
void ScheduleDialog::showTime(const ScheduleTime& when) {
    switch (when.kind) {
    case ScheduleKind::Off:
        Aus->setChecked(true);
        break;
    case ScheduleKind::Daily:
        Taeglich->setChecked(true);
        break;
    case ScheduleKind::Weekly:
        Woechentlich->setChecked(true);
        break;
    case ScheduleKind::Logon:
        Anmeldung->setChecked(true);
        break;
    }
    if (when.kind == ScheduleKind::Daily || when.kind == ScheduleKind::Weekly)
        Uhrzeit->setTime(QTime(when.hour, when.minute));
    if (when.kind == ScheduleKind::Weekly)
        Wochentag->setCurrentIndex(when.weekday);
    // Called directly as well, because checking a button that is already checked sends no signal.
    enableTimeFields();
}

void ScheduleDialog::showStand(const QString& text) {
    Stand->setText(text);
    fitHeight();
}

// Without a value the choices stay as they are and the reason is shown; otherwise they follow what
// is registered.
void ScheduleDialog::showRegistered(const std::optional<platform::RegisteredSchedule>& registered,
                                    const QString& why) {
    if (!registered) {
        showStand(QStringLiteral("Der Zeitplan lässt sich nicht lesen: %1").arg(why));
        return;
    }
    showTime(registered->when);
    if (registered->when.kind == ScheduleKind::Off) {
        showStand(QStringLiteral("Noch kein Zeitplan eingerichtet."));
        return;
    }
    QString text =
        QStringLiteral("Eingerichtet: %1.").arg(FromUtf8(common::ScheduleSentence(registered->when)));
    if (!registered->nextRun.empty())
        text +=
            QStringLiteral(" Nächster Lauf: %1.").arg(FromUtf8(common::GermanDateTime(registered->nextRun)));
    // Schedules are looked up by name, so Bilder.ini in two folders shares one; the user learns
    // that OK will redirect it. The paths are compared as plain text.
    if (FromUtf8(registered->configFile) != target_.configFile)
        text += QStringLiteral(" Er sichert bisher %1; mit OK sichert er diese Konfiguration.")
                    .arg(FromUtf8(registered->configFile));
    showStand(text);
}

// Grows and never shrinks: from 300 to 340 when 340 is needed, and still 340 when a shorter text
// needs 280.
void ScheduleDialog::fitHeight() {
    // A longer text in the status lines wraps onto more of them: the dialog grows to keep them whole.
    layout()->activate();
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > height())
        resize(width(), needed);
}

// Weekly enables time and weekday, daily the time, the other two neither. The busy state is not
// considered here, so setBusy(true) has to come after this, as in the constructor.
void ScheduleDialog::enableTimeFields() {
    const bool timed = Taeglich->isChecked() || Woechentlich->isChecked();
    UhrzeitText->setEnabled(timed);
    Uhrzeit->setEnabled(timed);
    WochentagText->setEnabled(Woechentlich->isChecked());
    Wochentag->setEnabled(Woechentlich->isChecked());
}

// Abbrechen is left out, so the user can leave while a call is pending. Unlocking goes through
// enableTimeFields, so that fields the choice does not use stay disabled.
void ScheduleDialog::setBusy(bool busy) {
    for (QWidget* control : std::initializer_list<QWidget*>{Aus, Taeglich, Woechentlich, Anmeldung, OK})
        control->setEnabled(!busy);
    if (busy) {
        for (QWidget* control :
             std::initializer_list<QWidget*>{UhrzeitText, Uhrzeit, WochentagText, Wochentag})
            control->setEnabled(false);
    } else {
        enableTimeFields();
    }
}

// Fields the kind does not use keep their defaults. Weekly at 18:30 with row 2 gives hour 18,
// minute 30, weekday 2; daily at 18:30 leaves weekday alone.
ScheduleTime ScheduleDialog::chosen() const {
    ScheduleTime when;
    if (Taeglich->isChecked())
        when.kind = ScheduleKind::Daily;
    else if (Woechentlich->isChecked())
        when.kind = ScheduleKind::Weekly;
    else if (Anmeldung->isChecked())
        when.kind = ScheduleKind::Logon;
    if (when.kind == ScheduleKind::Daily || when.kind == ScheduleKind::Weekly) {
        when.hour = Uhrzeit->time().hour();
        when.minute = Uhrzeit->time().minute();
    }
    if (when.kind == ScheduleKind::Weekly)
        when.weekday = Wochentag->currentIndex();
    return when;
}

// Starts the registration and returns with the dialog still open; closing is left to the worker's
// answer.
void ScheduleDialog::accept() {
    // The disabled button doubles as the guard against a second request while a call is pending.
    if (!OK->isEnabled())
        return;
    platform::ScheduleRequest request;
    request.name = Utf8(target_.name);
    request.configFile = Utf8(target_.configFile);
    request.program = Utf8(target_.program);
    request.when = chosen();
    // Switching off needs no saved configuration, so beforeApply is skipped. It runs before the
    // lock, so a refusal leaves nothing to undo.
    if (request.when.kind != ScheduleKind::Off && beforeApply_ && !beforeApply_())
        return;
    setBusy(true);
    showStand(request.when.kind == ScheduleKind::Off ? QStringLiteral("Der Zeitplan wird entfernt …")
                                                     : QStringLiteral("Der Zeitplan wird eingerichtet …"));
    const std::string folder = Utf8(target_.recordFolder);
    aside<Answer>(
        [request, folder] {
            Answer answer;
            answer.ok = common::ApplySchedule(folder, request, &answer.why);
            return answer;
        },
        [this](const Answer& answer) {
            setBusy(false);
            if (answer.ok) {
                emit applied(true);
                // The base class's version, which closes; this class's own would register again.
                QDialog::accept();
                return;
            }
            // Replaces the text that says the work is still going on. The choices stay as the user
            // set them.
            showStand(QStringLiteral("Der Zeitplan ist nicht eingerichtet."));
            prompt_.error(FromUtf8(answer.why));
            emit applied(false);
        });
}

} // namespace trelvani::app
