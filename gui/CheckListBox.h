#pragma once

#include <QListWidget>

namespace trelvani::gui {

// A list whose every item carries a check mark of its own, apart from the selection.
class CheckListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CheckListBox(QWidget* parent = nullptr);

    // Appends a checkable item; returns its index.
    int addCheckItem(const QString& text, bool checked = false);
    // False for an index outside the items.
    bool Checked(int index) const;
    // Ignored for an index outside the items.
    void setChecked(int index, bool checked);
};

} // namespace trelvani::gui
