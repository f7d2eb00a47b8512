#pragma once

#include <QIcon>
#include <QList>

namespace trelvani::app {

// The pictures of the menu and the cancel button, in the fixed index order the menu table uses.
QList<QIcon> LoadImageList();

QIcon ProgramIcon();

} // namespace trelvani::app
