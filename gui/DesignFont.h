#pragma once

#include <QFont>
#include <QString>

namespace trelvani::gui {

// Makes the design fonts known to the program where they are installed outside the system's font
// path (Debian's fonts-wine keeps Tahoma and MS Sans Serif in Wine's own folder). Once per program;
// DesignFont calls it, so every form has them.
void LoadDesignFonts();

// The font a window was designed with where it is installed (or a close stand-in for it, Tahoma for
// "Segoe UI"), else the system's UI font; always at the designed size.
QFont DesignFont(const QString& family, int pointSize);

} // namespace trelvani::gui
