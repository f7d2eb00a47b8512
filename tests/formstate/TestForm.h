#pragma once

#include "formstate/FormState.h"
#include "tests/support/ScriptedServices.h"

#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTextEdit;

namespace trelvani::gui {
class CheckListBox;
class FolderField;
class RadioGroup;
class ValidateEdit;
} // namespace trelvani::gui

namespace trelvani::test {

// A form with one control of every kind the store knows, some of them inside a frame and a menu,
// and controls that leave no key: a label, a button, a spin box of Qt's own, an edit without a name.
class TestForm : public QWidget, public formstate::PasswordEdits {
public:
    explicit TestForm(const QString& name = QStringLiteral("TestForm"), int filterItems = 3);

    QList<const QLineEdit*> passwordEdits() const override;

    // The keys a first save writes into the form's section, in order.
    static QStringList KeysInOrder(int filterItems = 3);

    gui::ValidateEdit* Betrag;
    QPlainTextEdit* Notiz;
    QTextEdit* Bericht;
    QLineEdit* Passwort;
    QLabel* Beschriftung;
    QLineEdit* Benutzer;
    QCheckBox* Aktiv;
    gui::FolderField* Ordner;
    QComboBox* Server;  // editable
    QComboBox* Sprache; // a fixed list
    gui::RadioGroup* Modus;
    QListWidget* Laufwerke;
    gui::CheckListBox* Filter;
    QAction* Anzeigen; // checkable
    QAction* Hilfe;    // not checkable: no key
    QDateTimeEdit* Zeitpunkt;
    QSlider* Stufe;
    QSpinBox* Zaehler;
    QLineEdit* Unbenannt;
    QPushButton* Knopf;

private:
    ScriptedFileDialogs dialogs_;
};

} // namespace trelvani::test
