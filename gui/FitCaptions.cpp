#include "gui/FitCaptions.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace trelvani::gui {

namespace {

bool IsCaptioned(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return !label->text().isEmpty();
    if (const auto* box = qobject_cast<const QGroupBox*>(w))
        return !box->title().isEmpty();
    if (qobject_cast<const QPushButton*>(w) || qobject_cast<const QCheckBox*>(w) ||
        qobject_cast<const QRadioButton*>(w))
        return !static_cast<const QAbstractButton*>(w)->text().isEmpty();
    return false;
}

bool InLayout(const QWidget* w, const QWidget* area) {
    return area->layout() && area->layout()->indexOf(w) >= 0;
}

// What a push button's icon and caption need with the style's frame and margins. The caption
// stays out of the style's option: styles give every captioned button a minimum width (Fusion 80
// pixels) that the designed sizes undercut on purpose.
int ButtonWidth(const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    if (button->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    if (button->autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    QSize contents = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
    if (!button->icon().isNull())
        contents.rwidth() += button->iconSize().width() + 4; // Qt's gap between icon and caption
    return button->style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, button).width();
}

// The smallest width that shows the caption whole at the control's height; a wrapping caption may
// need less than one line's width.
int NeededWidth(const QWidget* w, int most) {
    if (w->hasHeightForWidth()) {
        int width = w->width();
        while (width < most && w->heightForWidth(width) > w->height())
            ++width;
        return width;
    }
    if (const auto* button = qobject_cast<const QPushButton*>(w))
        return ButtonWidth(button);
    return w->sizeHint().width();
}

bool SharesRow(const QRect& a, const QRect& b) {
    return a.top() <= b.bottom() && b.top() <= a.bottom();
}

bool Placed(const QWidget* w) {
    return !w->isWindow() && !(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

} // namespace

void FitCaptions(QWidget* area) {
    const auto controls = area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* control : controls) {
        if (!IsCaptioned(control) || InLayout(control, area) || !Placed(control))
            continue;
        const QRect at = control->geometry();
        int left = 0;
        int right = area->width();
        for (const QWidget* other : controls) {
            if (other == control || !Placed(other) || !SharesRow(at, other->geometry()))
                continue;
            if (other->x() > at.right())
                right = std::min(right, other->x());
            else if (other->geometry().right() < at.x())
                left = std::max(left, other->geometry().right() + 1);
        }
        const int needed = NeededWidth(control, right - left);
        // Whole where it was put (a label sized to its text may still run past the edge).
        if (needed <= at.width() && at.x() + needed <= right)
            continue;
        const int x = std::clamp(right - needed, left, at.x());
        control->setGeometry(x, at.y(), std::min(std::max(needed, at.width()), right - x), at.height());
    }
}

} // namespace trelvani::gui
