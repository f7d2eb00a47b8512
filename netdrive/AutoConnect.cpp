/*
 * Connects and disconnects the network drive without the dialog's buttons, using the check box and
 * texts as they stand at the call. A failure ends in an error message and is not returned, so the
 * caller cannot react to it.
 */
#include "netdrive/AutoConnect.h"

#include "gui/Prompt.h"
#include "netdrive/SambaConnectDeutsch.h"

#include <QCheckBox>
#include <QLineEdit>

namespace trelvani::netdrive {

void AutoConnectDrive(TSambaForm& form, gui::Prompt& prompt) {
    if (!form.Autoconnect->isChecked())
        return;
    if (!form.connectDrive())
        prompt.error(QStringLiteral("Netzwerkressource %1 kann nicht Laufwerk %2 zugeweisen werden!")
                         .arg(form.servername->text(), form.Drive->text()));
}

void AutoDisconnectDrive(TSambaForm& form, gui::Prompt& prompt) {
    if (!form.Autoconnect->isChecked())
        return;
    if (!form.disconnectDrive())
        prompt.error(QStringLiteral("Laufwerk %1 kann nicht gelöst werden!").arg(form.Drive->text()));
}

} // namespace trelvani::netdrive
