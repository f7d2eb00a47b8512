/*
 * Builds a form with many kinds of control for the form state tests, and lists the keys expected
 * for it in a saved section. The constructor names the controls, and those names reappear as keys
 * in KeysInOrder(). The two must change together: the order in which children are created sets the
 * order of the keys, and both must get the same filterItems. Some controls are there to have no
 * key, such as Notiz, Bericht, Zaehler and Knopf.
 */
#include "tests/formstate/TestForm.h"

#include "gui/CheckListBox.h"
#include "gui/FolderField.h"
#include "gui/RadioGroup.h"
#include "gui/ValidateEdit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

namespace trelvani::test {

namespace {

// Returns the pointer with its own type, so a control can be created, named and assigned to its
// member in one expression.
template <class T> T* Named(T* object, const char* name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

} // namespace

TestForm::TestForm(const QString& name, int filterItems) {
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    auto* menuBar = new QMenuBar(this);
    layout->setMenuBar(menuBar);

    Betrag = Named(new gui::ValidateEdit(this), "Betrag");
    Notiz = Named(new QPlainTextEdit(this), "Notiz");
    Bericht = Named(new QTextEdit(this), "Bericht");
    Passwort = Named(new QLineEdit(this), "Passwort");
    Passwort->setEchoMode(QLineEdit::Password);
    Beschriftung = Named(new QLabel(QStringLiteral("Beschriftung"), this), "Beschriftung");

    // Benutzer and Aktiv are children of the frame, not of the form, so a search of direct
    // children alone would miss them. The frame itself has no key.
    auto* frame = Named(new QGroupBox(QStringLiteral("Rahmen"), this), "Rahmen");
    auto* frameLayout = new QVBoxLayout(frame);
    Benutzer = Named(new QLineEdit(frame), "Benutzer");
    Aktiv = Named(new QCheckBox(QStringLiteral("Aktiv"), frame), "Aktiv");
    frameLayout->addWidget(Benutzer);
    frameLayout->addWidget(Aktiv);

    Ordner =
        Named(new gui::FolderField(dialogs_, QStringLiteral("Ordner"), QStringLiteral("OK"), this), "Ordner");
    Server = Named(new QComboBox(this), "Server");
    // Server can hold text that is not among its items, while Sprache can't. Both have a second
    // key ending in "I".
    Server->setEditable(true);
    Server->addItems({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")});
    Sprache = Named(new QComboBox(this), "Sprache");
    Sprache->addItems({QStringLiteral("Deutsch"), QStringLiteral("English"), QStringLiteral("Français")});
    Modus = Named(
        new gui::RadioGroup(QStringLiteral("Modus"),
                            {QStringLiteral("neuer"), QStringLiteral("immer"), QStringLiteral("nie")}, this),
        "Modus");
    Laufwerke = Named(new QListWidget(this), "Laufwerke");
    Laufwerke->addItems(
        {QStringLiteral("E:"), QStringLiteral("F:"), QStringLiteral("G:"), QStringLiteral("H:")});
    Filter = Named(new gui::CheckListBox(this), "Filter");
    // With filterItems 2 the items are "*.0" and "*.1", matched by the keys Filter0 and Filter1
    // after Filter.
    for (int i = 0; i < filterItems; ++i)
        Filter->addCheckItem(QStringLiteral("*.%1").arg(i));

    auto* menu = Named(menuBar->addMenu(QStringLiteral("Ansicht")), "Ansicht");
    Anzeigen = Named(menu->addAction(QStringLiteral("Anzeigen")), "Anzeigen");
    // Anzeigen has a checked state and a key; Hilfe, in the same menu, is not checkable and has
    // none.
    Anzeigen->setCheckable(true);
    Hilfe = Named(menu->addAction(QStringLiteral("Hilfe")), "Hilfe");

    Zeitpunkt = Named(new QDateTimeEdit(this), "Zeitpunkt");
    Zeitpunkt->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
    // An earlier date is raised to this one by the control.
    Zeitpunkt->setMinimumDate(QDate(1800, 1, 1));
    Zeitpunkt->setDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    Stufe = Named(new QSlider(Qt::Horizontal, this), "Stufe");
    // A QSlider ends at 99 by default; here 100 can be reached, and 101 would be cut to 100.
    Stufe->setRange(0, 100);
    Zaehler = Named(new QSpinBox(this), "Zaehler");
    // Left without an object name, so there is nothing to form a key from, and KeysInOrder() has
    // none for it.
    Unbenannt = new QLineEdit(this);
    Knopf = Named(new QPushButton(QStringLiteral("Knopf"), this), "Knopf");

    // The list type is spelled out because pointers to different classes give no common type to
    // deduce. Benutzer and Aktiv are left out, as adding them here would move them out of the
    // frame. The order here is only that on screen, since the widgets already have their parent.
    for (QWidget* w : std::initializer_list<QWidget*>{Betrag, Notiz, Bericht, Passwort, Beschriftung, frame,
                                                      Ordner, Server, Sprache, Modus, Laufwerke, Filter,
                                                      Zeitpunkt, Stufe, Zaehler, Unbenannt, Knopf})
        layout->addWidget(w);
}

// Benutzer and Unbenannt are line edits too, but show their text openly and are not listed.
QList<const QLineEdit*> TestForm::passwordEdits() const {
    return {Passwort};
}

QStringList TestForm::KeysInOrder(int filterItems) {
    // Depth first: the menu bar is the form's first child, so its menu's action comes before the
    // controls, although it was made after them; the frame's controls come where the frame does.
    QStringList keys{
        QStringLiteral("SektionVorhanden"), QStringLiteral("Anzeigen"), QStringLiteral("Betrag"),
        QStringLiteral("Passwort"),         QStringLiteral("Benutzer"), QStringLiteral("Aktiv"),
        QStringLiteral("Ordner"),           QStringLiteral("Server"),   QStringLiteral("ServerI"),
        QStringLiteral("Sprache"),          QStringLiteral("SpracheI"), QStringLiteral("Modus"),
        QStringLiteral("Laufwerke"),        QStringLiteral("Filter")};
    // For filterItems 2 this adds Filter0 and Filter1 to the 14 fixed keys, and the last two make
    // 18; for 0 it adds nothing and Filter stands alone.
    for (int i = 0; i < filterItems; ++i)
        keys << QStringLiteral("Filter%1").arg(i);
    keys << QStringLiteral("Zeitpunkt") << QStringLiteral("Stufe");
    return keys;
}

} // namespace trelvani::test
