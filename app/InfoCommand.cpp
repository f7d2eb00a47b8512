// The Info command: a new about dialog each time, not modal, freed when closed.
#include "about/Info.h"
#include "app/TrelvaniMain.h"
#include "common/Installer.h"
#include "common/WebAddresses.h"

namespace trelvani::app {

void TTrelvaniMainform::InfoClick() {
    auto* dialog = new about::Tinfodialog(services_, this);
    dialog->Zipname = QStringLiteral("trelvani.zip");
    dialog->Homepage =
        QString::fromUtf8(common::UserLanguage() == common::German ? common::web::HomePageGerman
                                                                   : common::web::HomePageEnglish);
    dialog->Mailadresse = QString::fromUtf8(common::web::SupportMail);
    dialog->show();
}

} // namespace trelvani::app
