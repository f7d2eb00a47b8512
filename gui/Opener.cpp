#include "gui/Opener.h"

#include <QDesktopServices>

namespace trelvani::gui {

bool DesktopOpener::open(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace trelvani::gui
