#pragma once

#include <QDoubleSpinBox>

namespace trelvani::gui {

// A field that takes a number only: the text must read as a number of the user's locale within the
// field's range. Its state is one value.
class ValidateEdit : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit ValidateEdit(QWidget* parent = nullptr);

    // setValue() puts a value outside the range at the nearest bound.
    double Value() const { return value(); }
};

} // namespace trelvani::gui
