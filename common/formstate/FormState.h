#pragma once

#include <QList>
#include <QString>
#include <stdexcept>

class QLineEdit;
class QWidget;

namespace trelvani::common {

// A form that keeps passwords in some of its line edits names them here; the store never writes
// their text in the clear.
class PasswordEdits {
public:
    virtual ~PasswordEdits() = default;
    virtual QList<const QLineEdit*> passwordEdits() const = 0;
};

// The state file could not be read or written; what() names the file and the system's reason.
class FormStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Saves the values of the form's controls into the per-user state file, in the section formed from
// the form's objectName (up to its first "_"). Throws FormStateError.
void SaveFormState(QWidget& form);
// Puts the saved values back; true when the form's section was there. Throws FormStateError.
bool LoadFormState(QWidget& form);

// The same for any INI file and any name the section is formed from.
void SaveFormStateToFile(QWidget& form, const QString& fileName, const QString& name);
bool LoadFormStateFromFile(QWidget& form, const QString& fileName, const QString& name);

} // namespace trelvani::common
