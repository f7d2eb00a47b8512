#include "gui/DesignFont.h"

#include <QApplication>
#include <QFontDatabase>

namespace trelvani::gui {

QFont DesignFont(const QString& family, int pointSize) {
    QFont font = QApplication::font();
    if (QFontDatabase::families().contains(family))
        font.setFamily(family);
    font.setPointSize(pointSize);
    return font;
}

} // namespace trelvani::gui
