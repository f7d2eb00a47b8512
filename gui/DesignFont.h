#pragma once

#include <QFont>
#include <QString>

namespace trelvani::gui {

// The font a window was designed with where it is installed, else the system's UI font; either at
// the designed size.
QFont DesignFont(const QString& family, int pointSize);

} // namespace trelvani::gui
