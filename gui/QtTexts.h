#pragma once

namespace trelvani::gui {

// Puts Qt's own texts (standard buttons, file dialogs, key names such as "Strg") into German, the
// language of every window of the program, whatever the user's locale. The translations come from
// Qt's translations folder; without them Qt's English stays. Call once, after the application exists.
// False when no German translation could be loaded.
bool UseGermanQtTexts();

} // namespace trelvani::gui
