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

    // Where the caption is drawn: beside the icon, inside the bevel.
    QRect captionRect() const { return captionRectFor(size()); }
    // The height the wrapped caption needs at a width; QWIDGETSIZE_MAX when a word is wider than
    // its line.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect captionRectFor(const QSize& size) const;

    int iconMargin_ = 6;
};

} // namespace trelvani::gui
