#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace trelvani::gui {

// A framed group of radio buttons whose state is one index: the selected item, -1 for none.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    int ItemIndex() const;
    // Any value outside the items selects none.
    void setItemIndex(int index);
    const QList<QRadioButton*>& buttons() const { return buttons_; }

signals:
    void itemIndexChanged(int index);

private:
    QButtonGroup* group_;
    QList<QRadioButton*> buttons_;
};

} // namespace trelvani::gui
