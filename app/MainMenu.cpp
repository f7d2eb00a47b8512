// The main window's menu: one table of titles, items, shortcuts, icons and handlers.
#include "app/TrelvaniMain.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <vector>

namespace trelvani::app {

namespace {

using Form = TTrelvaniMainform;

// One entry of a drop-down menu. The table fills it by position, so the order of these members
// must match the order of the values in Menu(). A separator such as N2 reads {&Form::N2, "N2",
// nullptr, {}, -1, nullptr}: no caption, no shortcut, no icon and no handler.
struct Item {
    // A pointer to a member of the form, not to an action: createMenu stores the new action
    // through it, so the rest of the window can reach the entry by its field.
    QAction* Form::*field;
    const char* name;
    const char* caption; // nullptr for a separator
    QKeySequence shortcut;
    int icon; // index into ImageList1, -1 for none
    void (Form::*handler)();
};

// One drop-down menu of the bar, with its entries in the order they appear.
struct Title {
    QMenu* Form::*field;
    const char* name;
    const char* caption;
    std::vector<Item> items;
};

// Commands whose work lives elsewhere are connected where that work is built.
const std::vector<Title>& Menu() {
    // Built on the first call and kept until the program ends, so the reference returned stays
    // valid. The captions hold UTF-8 text such as "prüfen", while the names keep to plain ASCII.
    static const std::vector<Title> menu{
        {&Form::Datei1,
         "Datei1",
         "&Datei",
         {
             {&Form::KonfigurationLaden1, "KonfigurationLaden1", "Konfiguration &Laden",
              QKeySequence(Qt::CTRL | Qt::Key_L), 6, &Form::ConfigloadClick},
             {&Form::KonfigurationSpeichern1, "KonfigurationSpeichern1", "Konfiguration &Speichern",
              QKeySequence(Qt::CTRL | Qt::Key_S), 5, &Form::ConfigSave},
             {&Form::N2, "N2", nullptr, {}, -1, nullptr},
             {&Form::Netzwerklaufwerk1,
              "Netzwerklaufwerk1",
              "Netzwerklaufwerk ...",
              {},
              -1,
              &Form::Netzwerklaufwerk1Click},
             {&Form::N3, "N3", nullptr, {}, -1, nullptr},
             {&Form::Beenden1, "Beenden1", "&Beenden", QKeySequence(Qt::CTRL | Qt::Key_W), 1,
              &Form::SchliessenClick},
         }},
        {&Form::Action1,
         "Action1",
         "&Action",
         {
             {&Form::Filterprfen1, "Filterprfen1", "&Filter prüfen", QKeySequence(Qt::CTRL | Qt::Key_F), 8,
              &Form::AusgabeFilter},
             {&Form::estohneKopieren1, "estohneKopieren1", "&Test ohne Kopieren",
              QKeySequence(Qt::CTRL | Qt::Key_T), 7, &Form::CheckClick},
             {&Form::KopierenvonQuellenachZiel1, "KopierenvonQuellenachZiel1",
              "&Kopieren von Quelle nach Ziel", QKeySequence(Qt::CTRL | Qt::Key_K), 3, &Form::KopierenClick},
             {&Form::RestaurierenvonZielaufQuelle1, "RestaurierenvonZielaufQuelle1",
              "&Restaurieren von Ziel auf Quelle", QKeySequence(Qt::CTRL | Qt::Key_R), 9,
              &Form::RestaurierenClick},
             {&Form::N1, "N1", nullptr, {}, -1, nullptr},
             {&Form::estKopierenabbrechen1, "estKopierenabbrechen1", "Test/Kopieren abbrechen",
              QKeySequence(Qt::CTRL | Qt::Key_C), 2, &Form::AbbrechenClick},
         }},
        {&Form::Info1,
         "Info1",
         "&Hilfe",
         {
             {&Form::Hilfe1, "Hilfe1", "&Hilfe", QKeySequence(Qt::Key_F1), 10, &Form::Hilfe1Click},
             {&Form::Info2, "Info2", "&Info", QKeySequence(Qt::Key_F2), 0, &Form::InfoClick},
             {&Form::Spenden1, "Spenden1", "&Spenden", {}, 4, &Form::Spenden1Click},
         }},
        // Beyond the form's own menus: their items and shortcuts stay as they are.
        {&Form::Extras1,
         "Extras1",
         "&Extras",
         {
             {&Form::Dateienzurueckholen1,
              "Dateienzurueckholen1",
              "Dateien zurückholen…",
              {},
              9,
              &Form::DateienzurueckholenClick},
             {&Form::Einstellungen1, "Einstellungen1", "Einstellungen…", {}, -1, &Form::EinstellungenClick},
             {&Form::Zeitplan1, "Zeitplan1", "Zeitplan…", {}, -1, &Form::ZeitplanClick},
         }},
    };
    return menu;
}

} // namespace

// Walks the table once, adding titles and entries in table order and storing what it makes in the
// form's fields. ImageList1 must be filled before this runs, because the icons are taken from it
// here; code that uses the menu fields must come after.
void TTrelvaniMainform::createMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    for (const Title& title : Menu()) {
        QMenu* menu = MainMenu1->addMenu(QString::fromUtf8(title.caption));
        menu->setObjectName(QString::fromLatin1(title.name));
        this->*title.field = menu;
        for (const Item& item : title.items) {
            // The missing caption alone makes an entry a separator. A separator is an action too,
            // so it gets a name and a field like the others.
            QAction* action =
                item.caption ? menu->addAction(QString::fromUtf8(item.caption)) : menu->addSeparator();
            action->setObjectName(QString::fromLatin1(item.name));
            // An empty sequence, as in Spenden1, means no shortcut.
            action->setShortcut(item.shortcut);
            // Index 0 is a real picture, used by Info2, so the test is for negative numbers and
            // not for zero.
            if (item.icon >= 0)
                action->setIcon(ImageList1.value(item.icon));
            // In this table the separators are the entries without a handler. The handlers take no
            // arguments; Qt drops the checked flag that triggered carries.
            if (item.handler)
                connect(action, &QAction::triggered, this, item.handler);
            this->*item.field = action;
        }
    }
}

} // namespace trelvani::app
