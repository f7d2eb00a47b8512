/*
 * Keeps each check mark in the list item itself, so an index means the current row and shifts when
 * rows before it come or go.
 */
#include "gui/CheckListBox.h"

namespace trelvani::gui {

CheckListBox::CheckListBox(QWidget* parent)
    : QListWidget(parent) {}

int CheckListBox::addCheckItem(const QString& text, bool checked) {
    // Given the list as parent, the item is appended to it and owned by it.
    auto* item = new QListWidgetItem(text, this);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return row(item);
}

bool CheckListBox::Checked(int index) const {
    const QListWidgetItem* i = item(index);
    return i && i->checkState() == Qt::Checked;
}

void CheckListBox::setChecked(int index, bool checked) {
    if (QListWidgetItem* i = item(index)) {
        i->setFlags(i->flags() | Qt::ItemIsUserCheckable);
        i->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
}

} // namespace trelvani::gui
