#pragma once

#include <QString>

namespace trelvani::gui {

// The program's name as its main window, message boxes and crash window show it. Qt's application
// display name stays unset: Qt would append it to every window's title.
inline QString ProgramTitle() {
    return QStringLiteral("Trelvani");
}

} // namespace trelvani::gui
