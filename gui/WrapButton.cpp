/*
 * Lets the style draw the bevel of a push button and paints the icon and the wrapped caption
 * itself. One rectangle calculation serves the height query and the painting, so both wrap the
 * caption at the same width.
 */
#include "gui/WrapButton.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace trelvani::gui {

namespace {

constexpr int Margin = 4;  // left and right of the caption
constexpr int Padding = 2; // above and below it
constexpr int IconGap = 4; // between icon and caption
constexpr int TextFlags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;

} // namespace

WrapButton::WrapButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {}

QRect WrapButton::captionRectFor(const QSize& size) const {
    QRect rect = QRect(QPoint(0, 0), size).adjusted(Margin, Padding, -Margin, -Padding);
    // With the margin at 6 and an icon 16 wide the caption starts at 6 + 16 + 4 = 26; without an
    // icon it starts at 4.
    if (!icon().isNull())
        rect.setLeft(iconMargin_ + iconSize().width() + IconGap);
    return rect;
}

int WrapButton::heightForWidth(int width) const {
    // The height is practically unbounded, so only the width decides the wrapping.
    const QRect room = captionRectFor(QSize(width, QWIDGETSIZE_MAX));
    if (room.width() <= 0)
        return QWIDGETSIZE_MAX;
    const QRect needed = fontMetrics().boundingRect(room, TextFlags, text());
    if (needed.width() > room.width())
        return QWIDGETSIZE_MAX;
    // Returns the padding captionRectFor() took off: text 26 high needs 30.
    return needed.height() + 2 * Padding;
}

void WrapButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // CE_PushButton would also draw the style's own label under the wrapped caption.
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const QRect textRect = captionRect();
    if (!icon().isNull()) {
        const QSize size = iconSize();
        const QRect iconRect(iconMargin_, (height() - size.height()) / 2, size.width(), size.height());
        icon().paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textRect, TextFlags, text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = textRect;
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

} // namespace trelvani::gui
