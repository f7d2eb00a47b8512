/*
 * Asks whether replaced files are kept as versions, and for how many days. The constructor fills
 * the controls from the caller's values, and the two getters read the controls directly. Nothing
 * is saved here: the caller has to fetch both values after acceptance, while the dialog still
 * exists.
 */
#include "app/SettingsDialog.h"

#include "common/RunSettings.h"
#include "gui/DialogButtons.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace trelvani::app {

SettingsDialog::SettingsDialog(bool keepVersions, int versionDays, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("Einstellungen"));
    setWindowTitle(QStringLiteral("Einstellungen"));
    auto* layout = new QVBoxLayout(this);

    VersionenBehalten = new QCheckBox(QStringLiteral("Ersetzte Dateien als &Versionen aufbewahren"), this);
    VersionenBehalten->setObjectName(QStringLiteral("VersionenBehalten"));
    VersionenBehalten->setChecked(keepVersions);
    layout->addWidget(VersionenBehalten);

    auto* daysRow = new QHBoxLayout;
    // Under the check box it belongs to.
    daysRow->addSpacing(20);
    TageText = new QLabel(QStringLiteral("Versionen &behalten für"), this);
    TageText->setObjectName(QStringLiteral("TageText"));
    daysRow->addWidget(TageText);
    VersionenTage = new QSpinBox(this);
    VersionenTage->setObjectName(QStringLiteral("VersionenTage"));
    // The range comes before the value: a spin box starts with 0 to 99 and would cut 150 to 99.
    // Values outside the range are moved to its nearest end, so 0 becomes 1.
    VersionenTage->setRange(1, common::MaxVersionDays);
    VersionenTage->setSuffix(QStringLiteral(" Tage"));
    VersionenTage->setValue(versionDays);
    TageText->setBuddy(VersionenTage);
    daysRow->addWidget(VersionenTage);
    daysRow->addStretch(1);
    layout->addLayout(daysRow);

    Hinweis = new QLabel(
        QStringLiteral("Eine Datei, die beim Kopieren auf dem Ziel ersetzt wird, kommt vorher in den Ordner "
                       "„Trelvani-Versionen“ des Ziels. Ältere Versionen werden beim nächsten Kopieren "
                       "entfernt; ist der Datenträger voll, gehen die ältesten zuerst. Zurückholen lassen "
                       "sie sich mit „Dateien zurückholen…“."),
        this);
    Hinweis->setObjectName(QStringLiteral("Hinweis"));
    Hinweis->setWordWrap(true);
    layout->addWidget(Hinweis);

    layout->addWidget(gui::OkCancelButtons(this, OK, Abbrechen));

    // The days matter only while versions are kept.
    const auto showKeeping = [this](bool on) {
        TageText->setEnabled(on);
        VersionenTage->setEnabled(on);
    };
    connect(VersionenBehalten, &QCheckBox::toggled, this, showKeeping);
    // Called once by hand: the check box was set before the connection, so no signal has reached
    // showKeeping yet.
    showKeeping(keepVersions);
    // The note wraps: high enough for its lines at the dialog's width.
    constexpr int Width = 420;
    resize(Width, std::max(sizeHint().height(), layout->totalHeightForWidth(Width)));
}

bool SettingsDialog::keepVersions() const {
    return VersionenBehalten->isChecked();
}

// Gives the number even while the field is disabled, so the chosen days are not lost when versions
// are switched off.
int SettingsDialog::versionDays() const {
    return VersionenTage->value();
}

} // namespace trelvani::app
