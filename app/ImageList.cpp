/*
 * Loads the program's pictures from Qt's resource system.
 */
#include "app/ImageList.h"

namespace trelvani::app {

QList<QIcon> LoadImageList() {
    // The position is the index the menu table uses, 1 for "01-exit", so a name inserted between
    // others shifts the icons behind it.
    static const char* const files[] = {
        "00-info", "01-exit", "02-cancel", "03-copy",    "04-donate", "05-save",
        "06-load", "07-test", "08-filter", "09-restore", "10-help",
    };
    QList<QIcon> list;
    for (const char* f : files)
        list.append(QIcon(QStringLiteral(":/app/%1.png").arg(QLatin1String(f))));
    return list;
}

QIcon ProgramIcon() {
    return QIcon(QStringLiteral(":/app/trelvani.png"));
}

} // namespace trelvani::app
