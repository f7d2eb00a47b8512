#include "gui/ValidateEdit.h"

namespace trelvani::gui {

ValidateEdit::ValidateEdit(QWidget* parent)
    : QDoubleSpinBox(parent) {
    // An edit, not a spinner: no step buttons, and a range wide enough for amounts and sizes.
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setRange(-1e12, 1e12);
    setDecimals(2);
}

} // namespace trelvani::gui
