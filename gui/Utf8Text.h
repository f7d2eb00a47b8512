#pragma once

#include <QString>
#include <string>

namespace trelvani::gui {

// A text of the window as the engine, the INI files and the platform layer take it: UTF-8.
std::string Utf8(const QString& text);

} // namespace trelvani::gui
