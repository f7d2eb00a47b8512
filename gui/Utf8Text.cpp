/*
 * Relies on QString::toStdString, which yields UTF-8 whatever the system's locale.
 */
#include "gui/Utf8Text.h"

namespace trelvani::gui {

std::string Utf8(const QString& text) {
    return text.toStdString();
}

} // namespace trelvani::gui
