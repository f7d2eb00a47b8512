#pragma once

class QDialog;
class QDialogButtonBox;
class QPushButton;

namespace trelvani::gui {

// "OK" (the default button) and "Abbrechen" for a dialog, named as tests find them, accepting and
// rejecting it; the box is the caller's to place.
QDialogButtonBox* OkCancelButtons(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel);

} // namespace trelvani::gui
