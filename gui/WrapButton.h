#pragma once

#include <QPushButton>

namespace trelvani::gui {

// A push button whose caption wraps over several lines, with its icon at a fixed left margin.
class WrapButton : public QPushButton {
    Q_OBJECT
public:
    explicit WrapButton(const QString& text, QWidget* parent = nullptr);

    void setIconMargin(int pixels) { iconMargin_ = pixels; }
    int iconMargin() const { return iconMargin_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int iconMargin_ = 6;
};

} // namespace trelvani::gui
