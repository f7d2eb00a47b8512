#pragma once

class QWidget;

namespace trelvani::gui {

// Makes room for captions that need more than their designed width in the font at hand: every
// label, push button, check box, radio button and group box placed directly on area grows to the
// right, up to the next control of its row or the area's right edge; where that is not enough it
// moves left as far as the previous control of its row. Positions, heights and controls inside
// layouts stay as they are. Call once, after the form's controls are placed and captioned.
void FitCaptions(QWidget* area);

} // namespace trelvani::gui
