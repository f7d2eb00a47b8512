#include "formstate/FormState.h"

#include "common/IniFile.h"
#include "common/StateFolder.h"
#include "formstate/PasswordVault.h"
#include "gui/CheckListBox.h"
#include "gui/FolderField.h"
#include "gui/RadioGroup.h"
#include "gui/Utf8Text.h"
#include "gui/ValidateEdit.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"
#include "platform/Reasons.h"
#include "platform/WholeFile.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSet>
#include <QSlider>
#include <QTextEdit>
#include <QWidget>

namespace trelvani::formstate {

using common::IniFile;
using common::InitStateLocations;

namespace {

constexpr char PresentKey[] = "SektionVorhanden";
constexpr char CheckSection[] = "Check";
constexpr char MarkerKey[] = "WroteSuccesful";

using gui::Utf8;

QString FromUtf8(const std::string& s) {
    return QString::fromStdString(s);
}

std::string SectionOf(const QString& name) {
    const qsizetype underscore = name.indexOf(QLatin1Char('_'));
    return Utf8(underscore < 0 ? name : name.left(underscore));
}

// The file name with its extension replaced by ".bak" (appended when it has none); a dot in a
// folder name or at the start of the name is no extension.
std::string BackupFileName(const std::string& fileName) {
    const auto slash = fileName.rfind(platform::PathSeparator);
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos || dot <= nameStart)
        return fileName + ".bak";
    return fileName.substr(0, dot) + ".bak";
}

FormStateError ReadError(const std::string& fileName, std::error_code ec) {
    return FormStateError("Die Zustandsdatei " + fileName +
                          " kann nicht gelesen werden: " + platform::ReasonText(ec));
}

IniFile LoadIni(const std::string& fileName) {
    IniFile ini;
    std::error_code ec;
    if (!ini.Load(fileName, ec))
        throw ReadError(fileName, ec);
    return ini;
}

// A power cut can leave the state file as a run of NUL bytes, which is no INI text. Beside a backup
// that a whole write left (INI text with the marker) it is a half-written file of ours, and the
// backup takes its place as it does for a file without the marker. With no such backup it may be
// anybody's file: it stays as it is.
bool ReplaceDamagedByBackup(const std::string& file, const std::string& backup) {
    std::error_code ec;
    std::string whole;
    if (platform::ReadWholeFile(backup, whole, ec, IniFile::MaxFileSize) != platform::ReadResult::Read ||
        !IniFile::IsIniText(whole) || IniFile::FromBytes(whole).ReadInteger(CheckSection, MarkerKey, 0) == 0)
        return false;
    // Only what is still no INI text is replaced.
    std::string damaged;
    if (platform::ReadWholeFile(file, damaged, ec, IniFile::MaxFileSize) != platform::ReadResult::Read ||
        IniFile::IsIniText(damaged))
        return false;
    return platform::ReplaceFileContent(file, whole, ec, platform::NewFileAccess::Private);
}

// The state file for a load: as LoadIni, but a damaged file beside a whole backup is first replaced
// by it.
IniFile LoadStateIni(const std::string& file, const std::string& backup) {
    IniFile ini;
    std::error_code ec;
    if (ini.Load(file, ec))
        return ini;
    if (ec == common::IniFileError::NotIniText && ReplaceDamagedByBackup(file, backup))
        return LoadIni(file);
    throw ReadError(file, ec);
}

// What one call needs while it walks the form: its own copy of the file, the section, the declared
// password edits, and the vault for their values.
struct Pass {
    IniFile& ini;
    std::string section;
    QSet<const QObject*> passwordEdits;
    std::unique_ptr<PasswordVault> vault;
    // Whether a load left a password out for a key that is there but unusable, and why.
    std::string keyProblem;
    bool passwordNotRestored = false;

    bool isPassword(const QObject& o) const { return passwordEdits.contains(&o); }
};

// Local date and time as the shared day count, and back, at the millisecond.
double DayCountOf(const QDateTime& dt) {
    const qint64 days = QDate(1970, 1, 1).daysTo(dt.date());
    return platform::DayCountFromLocalMs(days * 86'400'000 + dt.time().msecsSinceStartOfDay());
}

QDateTime DateTimeOf(double dayCount, Qt::TimeSpec timeSpec) {
    const std::int64_t ms = platform::LocalMsFromDayCount(dayCount);
    const std::int64_t days = ms >= 0 ? ms / 86'400'000 : -((-ms + 86'399'999) / 86'400'000);
    return QDateTime(QDate(1970, 1, 1).addDays(days),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms - days * 86'400'000)), timeSpec);
}

// Marks a password edit whose stored value a load could not open.
constexpr const char* NotRestoredProperty = "trelvaniPasswordNotRestored";

using Match = bool (*)(const QObject&, const Pass&);
using Apply = void (*)(QObject&, Pass&, const std::string& name);

// One row per kind of control. The matchers carry the exclusions between rows, so a control matches
// at most one row; the rows are applied in this order all the same.
struct Row {
    const char* kind;
    Match matches;
    Apply save;
    Apply load;
};

template <class T> T& As(QObject& o) {
    return static_cast<T&>(o);
}

void LoadPlainText(QObject& o, Pass& p, const std::string& name) {
    // A memo is never saved, but loads like an edit: a key of its name (put there by hand) is taken.
    auto setText = [&](const QString& current, auto set) {
        const QString text = FromUtf8(p.ini.ReadString(p.section, name, Utf8(current)));
        if (text != current)
            set(text);
    };
    if (auto* plain = qobject_cast<QPlainTextEdit*>(&o))
        setText(plain->toPlainText(), [&](const QString& t) { plain->setPlainText(t); });
    else if (auto* rich = qobject_cast<QTextEdit*>(&o))
        setText(rich->toPlainText(), [&](const QString& t) { rich->setPlainText(t); });
}

const Row Rows[] = {
    {"validating edit",
     [](const QObject& o, const Pass&) { return qobject_cast<const gui::ValidateEdit*>(&o) != nullptr; },
     [](QObject& o, Pass& p, const std::string& name) {
         p.ini.WriteFloat(p.section, name, As<gui::ValidateEdit>(o).Value());
     },
     [](QObject& o, Pass& p, const std::string& name) {
         auto& e = As<gui::ValidateEdit>(o);
         e.setValue(p.ini.ReadFloat(p.section, name, e.Value()));
     }},
    {"memo",
     [](const QObject& o, const Pass&) {
         return qobject_cast<const QPlainTextEdit*>(&o) != nullptr ||
                qobject_cast<const QTextEdit*>(&o) != nullptr;
     },
     [](QObject&, Pass&, const std::string&) {}, LoadPlainText},
    {"password edit",
     [](const QObject& o, const Pass& p) { return qobject_cast<const QLineEdit*>(&o) && p.isPassword(o); },
     [](QObject& o, Pass& p, const std::string& name) {
         const QString text = As<QLineEdit>(o).text();
         // A password the load could not open for want of a usable key stays as stored until the
         // user types another: the empty field is not the user's choice.
         if (text.isEmpty() && o.property(NotRestoredProperty).toBool())
             return;
         // An empty password has nothing to hide, and needs no key.
         p.ini.WriteString(p.section, name, text.isEmpty() ? std::string() : Utf8(p.vault->protect(text)));
     },
     [](QObject& o, Pass& p, const std::string& name) {
         auto& e = As<QLineEdit>(o);
         if (!p.ini.ValueExists(p.section, name))
             return;
         const QString stored = FromUtf8(p.ini.ReadString(p.section, name, {}));
         if (!IsProtectedValue(stored)) {
             e.setText(stored); // an older clear value; the next save protects it
             return;
         }
         if (const auto text = p.vault->open(stored)) {
             e.setText(*text);
             e.setProperty(NotRestoredProperty, false);
             return;
         }
         // A key that is there but unusable can be mended; without any key the value is lost anyway.
         if (const std::string problem = p.vault->problem(); !problem.empty()) {
             p.keyProblem = problem;
             e.setProperty(NotRestoredProperty, true);
             p.passwordNotRestored = true;
         }
     }},
    {"edit",
     [](const QObject& o, const Pass& p) {
         return qobject_cast<const QLineEdit*>(&o) && !qobject_cast<const gui::FolderField*>(&o) &&
                !p.isPassword(o);
     },
     [](QObject& o, Pass& p, const std::string& name) {
         p.ini.WriteString(p.section, name, Utf8(As<QLineEdit>(o).text()));
     },
     [](QObject& o, Pass& p, const std::string& name) {
         auto& e = As<QLineEdit>(o);
         e.setText(FromUtf8(p.ini.ReadString(p.section, name, Utf8(e.text()))));
     }},
    {"path edit",
     [](const QObject& o, const Pass& p) {
         return qobject_cast<const gui::FolderField*>(&o) && !p.isPassword(o);
     },
     [](QObject& o, Pass& p, const std::string& name) {
         p.ini.WriteString(p.section, name, Utf8(As<gui::FolderField>(o).text()));
     },
     [](QObject& o, Pass& p, const std::string& name) {
         auto& e = As<gui::FolderField>(o);
         e.setText(FromUtf8(p.ini.ReadString(p.section, name, Utf8(e.text()))));
     }},
    {"combo box", [](const QObject& o, const Pass&) { return qobject_cast<const QComboBox*>(&o) != nullptr; },
     [](QObject& o, Pass& p, const std::string& name) {
         auto& c = As<QComboBox>(o);
         p.ini.WriteString(p.section, name, Utf8(c.currentText()));
         p.ini.WriteInteger(p.section, name + "I", c.currentIndex());
     },
     [](QObject& o, Pass& p, const std::string& name) {
         auto& c = As<QComboBox>(o);
         c.setCurrentIndex(p.ini.ReadInteger(p.section, name + "I", c.currentIndex()));
         // The text read last, with the new index's text as default: an editable box shows any text.
         c.setCurrentText(FromUtf8(p.ini.ReadString(p.section, name, Utf8(c.currentText()))));
     }},
    {"check box", [](const QObject& o, const Pass&) { return qobject_cast<const QCheckBox*>(&o) != nullptr; },
     [](QObject& o, Pass& p, const std::string& name) {
         p.ini.WriteBool(p.section, name, As<QCheckBox>(o).isChecked());
     },
     [](QObject& o, Pass& p, const std::string& name) {
         auto& c = As<QCheckBox>(o);
         c.setChecked(p.ini.ReadBool(p.section, name, c.isChecked()));
     }},
    {"radio group",
     [](const QObject& o, const Pass&) { return qobject_cast<const gui::RadioGroup*>(&o) != nullptr; },
     [](QObject& o, Pass& p, const std::string& name) {
         p.ini.WriteInteger(p.section, name, As<gui::RadioGroup>(o).ItemIndex());
     },
     [](QObject& o, Pass& p, const std::string& name) {
         auto& g = As<gui::RadioGroup>(o);
         g.setItemIndex(p.ini.ReadInteger(p.section, name, g.ItemIndex()));
     }},
    {"list box",
     [](const QObject& o, const Pass&) {
         return qobject_cast<const QListWidget*>(&o) && !qobject_cast<const gui::CheckListBox*>(&o);
     },
     [](QObject& o, Pass& p, const std::string& name) {
         p.ini.WriteInteger(p.section, name, As<QListWidget>(o).currentRow());
     },
     [](QObject& o, Pass& p, const std::string& name) {
         auto& l = As<QListWidget>(o);
         l.setCurrentRow(p.ini.ReadInteger(p.section, name, l.currentRow()));
     }},
    {"check list box",
     [](const QObject& o, const Pass&) { return qobject_cast<const gui::CheckListBox*>(&o) != nullptr; },
     [](QObject& o, Pass& p, const std::string& name) {
         auto& l = As<gui::CheckListBox>(o);
         p.ini.WriteInteger(p.section, name, l.count());
         for (int i = 0; i < l.count(); ++i)
             p.ini.WriteBool(p.section, name + std::to_string(i), l.Checked(i));
     },
     [](QObject& o, Pass& p, const std::string& name) {
         auto& l = As<gui::CheckListBox>(o);
         const int stored = p.ini.ReadInteger(p.section, name, l.count());
         for (int i = 0; i < stored && i < l.count(); ++i)
             l.setChecked(i, p.ini.ReadBool(p.section, name + std::to_string(i), l.Checked(i)));
     }},
    {"menu item",
     [](const QObject& o, const Pass&) {
         const auto* a = qobject_cast<const QAction*>(&o);
         return a && a->isCheckable();
     },
     [](QObject& o, Pass& p, const std::string& name) {
         p.ini.WriteBool(p.section, name, As<QAction>(o).isChecked());
     },
     [](QObject& o, Pass& p, const std::string& name) {
         auto& a = As<QAction>(o);
         a.setChecked(p.ini.ReadBool(p.section, name, a.isChecked()));
     }},
    {"date-time picker",
     [](const QObject& o, const Pass&) { return qobject_cast<const QDateTimeEdit*>(&o) != nullptr; },
     [](QObject& o, Pass& p, const std::string& name) {
         p.ini.WriteFloat(p.section, name, DayCountOf(As<QDateTimeEdit>(o).dateTime()));
     },
     [](QObject& o, Pass& p, const std::string& name) {
         auto& d = As<QDateTimeEdit>(o);
         const double current = DayCountOf(d.dateTime());
         const double read = p.ini.ReadFloat(p.section, name, current);
         if (read != current)
             d.setDateTime(DateTimeOf(read, d.timeSpec()));
     }},
    {"track bar", [](const QObject& o, const Pass&) { return qobject_cast<const QSlider*>(&o) != nullptr; },
     [](QObject& o, Pass& p, const std::string& name) {
         p.ini.WriteInteger(p.section, name, As<QSlider>(o).value());
     },
     [](QObject& o, Pass& p, const std::string& name) {
         auto& s = As<QSlider>(o);
         s.setValue(p.ini.ReadInteger(p.section, name, s.value()));
     }},
};

bool MatchesAnyRow(const QObject& o, const Pass& p) {
    for (const Row& row : Rows)
        if (row.matches(o, p))
            return true;
    return false;
}

// The form's components in creation order: its child objects depth first, each in the order it got
// its parent. A control's own parts (the children of a matched control, Qt's internal "qt_" objects)
// and other forms (child dialogs) are not the form's; a component without a name has no key.
void CollectComponents(const QObject& parent, const Pass& p, QList<QObject*>& out) {
    for (QObject* child : parent.children()) {
        const QString name = child->objectName();
        if (name.startsWith(QLatin1String("qt_")) || qobject_cast<QDialog*>(child))
            continue;
        if (MatchesAnyRow(*child, p)) {
            if (!name.isEmpty())
                out.append(child);
            continue;
        }
        CollectComponents(*child, p, out);
    }
}

void ApplyRows(QWidget& form, Pass& p, bool save) {
    QList<QObject*> components;
    CollectComponents(form, p, components);
    for (QObject* c : components) {
        const std::string name = Utf8(c->objectName());
        for (const Row& row : Rows)
            if (row.matches(*c, p))
                (save ? row.save : row.load)(*c, p, name);
    }
}

Pass MakePass(QWidget& form, IniFile& ini, const QString& name) {
    Pass p{ini, SectionOf(name), {}, MakePasswordVault(InitStateLocations().StateFolder), {}, false};
    if (const auto* declared = dynamic_cast<const PasswordEdits*>(&form))
        for (const QLineEdit* e : declared->passwordEdits())
            p.passwordEdits.insert(e);
    return p;
}

} // namespace

void SaveFormState(QWidget& form) {
    SaveFormStateToFile(form, FromUtf8(InitStateLocations().StateFileName), form.objectName());
}

bool LoadFormState(QWidget& form) {
    return LoadFormStateFromFile(form, FromUtf8(InitStateLocations().StateFileName), form.objectName());
}

void SaveFormStateToFile(QWidget& form, const QString& fileName, const QString& name) {
    const std::string file = Utf8(fileName);
    IniFile ini = LoadIni(file);
    Pass p = MakePass(form, ini, name);
    // The two markers first: in a new file the form's section comes first and "Check" after it.
    ini.WriteBool(p.section, PresentKey, true);
    ini.WriteInteger(CheckSection, MarkerKey, 1);
    ApplyRows(form, p, true);
    std::error_code ec;
    if (!ini.Save(file, ec, platform::NewFileAccess::Private))
        throw FormStateError("Die Zustandsdatei " + file +
                             " kann nicht geschrieben werden: " + platform::ReasonText(ec));
}

bool LoadFormStateFromFile(QWidget& form, const QString& fileName, const QString& name) {
    const std::string file = Utf8(fileName);
    const std::string backup = BackupFileName(file);
    IniFile ini = LoadStateIni(file, backup);
    Pass p = MakePass(form, ini, name);
    bool present = ini.ReadBool(p.section, PresentKey, false);
    // Without the marker the last write did not finish: the backup of the last whole file takes
    // its place. With it, the file is the new backup. Neither copy's outcome changes what follows;
    // neither copies from or over a file that is no INI file.
    std::error_code ec;
    if (ini.ReadInteger(CheckSection, MarkerKey, 0) != 0) {
        (void)IniFile::CopyBytes(file, backup, ec, platform::NewFileAccess::Private);
    } else {
        (void)IniFile::CopyBytes(backup, file, ec, platform::NewFileAccess::Private);
        ini = LoadIni(file);
        present = ini.ReadBool(p.section, PresentKey, false);
    }
    if (present)
        ApplyRows(form, p, false);
    // Everything else is restored; the caller hears what was not.
    if (p.passwordNotRestored)
        throw FormStateError(p.keyProblem);
    return present;
}

} // namespace trelvani::formstate
