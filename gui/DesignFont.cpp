#include "gui/DesignFont.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>

namespace trelvani::gui {

namespace {

// Wine's fonts are metric-compatible with the Windows fonts the forms were laid out in.
constexpr const char* FontFolder = "/usr/share/wine/fonts/";
constexpr const char* FontFiles[] = {"tahoma.ttf", "tahomabd.ttf", "ms_sans_serif.ttf"};

// Segoe UI is not free; Tahoma, the dialog font it replaced, keeps a form's proportions.
QString StandIn(const QString& family) {
    return family == QLatin1String("Segoe UI") ? QStringLiteral("Tahoma") : QString();
}

} // namespace

void LoadDesignFonts() {
    static const bool loaded = [] {
        for (const char* file : FontFiles) {
            const QString path = QLatin1String(FontFolder) + QLatin1String(file);
            if (QFileInfo::exists(path))
                QFontDatabase::addApplicationFont(path);
        }
        return true;
    }();
    (void)loaded;
}

QFont DesignFont(const QString& family, int pointSize) {
    LoadDesignFonts();
    QFont font = QApplication::font();
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(family))
        font.setFamily(family);
    else if (const QString standIn = StandIn(family); !standIn.isEmpty() && installed.contains(standIn))
        font.setFamily(standIn);
    font.setPointSize(pointSize);
    return font;
}

} // namespace trelvani::gui
