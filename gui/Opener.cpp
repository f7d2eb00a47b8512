#include "gui/Opener.h"

#include <QDesktopServices>

namespace trelvani::gui {

void DesktopOpener::open(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

} // namespace trelvani::gui
