#pragma once

#include "formstate/FormStateError.h"
#include <QList>
#include <QString>

class QLineEdit;
class QWidget;

namespace trelvani::formstate {

// A form that keeps passwords in some of its line edits names them here; the store never writes
// their text in the clear.
class PasswordEdits {
public:
    virtual ~PasswordEdits() = default;
    virtual QList<const QLineEdit*> passwordEdits() const = 0;
};

// Saves the values of the form's controls into the per-user state file, in the section formed from
// the form's objectName (up to its first "_"). Throws FormStateError, and then the file is as it was.
// A password edit that a load left empty because its key was unusable keeps the stored value until
// the user types another.
void SaveFormState(QWidget& form);
// Puts the saved values back; true when the form's section was there. Throws FormStateError, also
// after restoring everything else when a stored password could not be opened because its key is
// there but unusable (open to others, damaged, refused).
bool LoadFormState(QWidget& form);

// The same for any INI file and any name the section is formed from.
void SaveFormStateToFile(QWidget& form, const QString& fileName, const QString& name);
bool LoadFormStateFromFile(QWidget& form, const QString& fileName, const QString& name);

} // namespace trelvani::formstate
