// The folder picker's places and where it opens: the lookup on real folders in a temporary tree, and a
// real Qt dialog opened through the service, with a home and documents folder of the test's own.
#include "gui/FileDialogs.h"
#include "gui/FolderPlaces.h"
#include "tests/support/TempTree.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <set>

// QString in gtest's messages as text.
void PrintTo(const QString& text, std::ostream* out) {
    *out << text.toStdString();
}

using namespace trelvani::gui;
using trelvani::test::TempTree;

namespace {

QString Q(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

QList<QUrl> Urls(const QStringList& folders) {
    QList<QUrl> urls;
    for (const QString& f : folders)
        urls.append(QUrl::fromLocalFile(f));
    return urls;
}

// Media and network drive folders as a Linux desktop has them: two media folders, sticks mounted or
// only left as empty folders, drive letters whose links lead to a folder, nowhere or to a file.
struct MediaTree {
    explicit MediaTree(TempTree& tree)
        : home(Q(tree.folder("home/anna")))
        , documents(Q(tree.folder("home/anna/Dokumente")))
        , media(Q(tree.folder("media/anna")))
        , runMedia(Q(tree.path("run/media/anna"))) // not there
        , mnt(Q(tree.folder("mnt"))) {
        stick = Q(tree.folder("media/anna/MEIN STICK"));
        tree.folder("media/anna/ALT"); // left behind by an earlier stick: not mounted
        tree.file("media/anna/notiz.txt", "x");
        disk = Q(tree.folder("mnt/platte"));
        tree.folder("mnt/leer");
        tree.link("home/anna/Laufwerke/X", tree.folder("gvfs/share"));
        networkX = home + QStringLiteral("/Laufwerke/X");
        tree.link("home/anna/Laufwerke/Y", tree.path("gvfs/weg")); // disconnected: dangling
        tree.link("home/anna/Laufwerke/Z", tree.file("gvfs/datei"));
        mounted = {stick, disk, Q(tree.path("media/anna/notiz.txt"))};
    }
    PlaceRoots roots() const {
        PlaceRoots r;
        r.home = home;
        r.documents = documents;
        r.drives = {QStringLiteral("/")};
        r.mediaFolders = {media, runMedia, mnt};
        r.networkDrivesFolder = home + QStringLiteral("/Laufwerke");
        r.mountedAt = [set = mounted](const QString& folder) { return set.count(folder) > 0; };
        return r;
    }
    QStringList expected() const { return {home, documents, QStringLiteral("/"), stick, disk, networkX}; }

    QString home, documents, media, runMedia, mnt, stick, disk, networkX;
    std::set<QString> mounted;
};

TEST(FolderPlaces, HomeDocumentsDrivesMountedMediaAndConnectedDriveLetters) {
    TempTree tree;
    const MediaTree m(tree);
    EXPECT_EQ(FolderPlaces(m.roots()), Urls(m.expected()));

    // Without a documents folder of its own the user's documents are home: listed once.
    PlaceRoots plain = m.roots();
    plain.documents = plain.home + QStringLiteral("/");
    plain.mediaFolders.clear();
    plain.networkDrivesFolder.clear();
    EXPECT_EQ(FolderPlaces(plain), Urls({m.home, QStringLiteral("/")}));
}

TEST(FolderPlaces, MountPointsAreThoseOfTheSystem) {
    TempTree tree;
    EXPECT_TRUE(PlaceRoots::IsMountPoint(QStringLiteral("/")));
    if (QFileInfo(QStringLiteral("/proc/self")).exists()) {
        EXPECT_TRUE(PlaceRoots::IsMountPoint(QStringLiteral("/proc")));
    }
    EXPECT_FALSE(PlaceRoots::IsMountPoint(Q(tree.folder("stick"))));
    EXPECT_FALSE(PlaceRoots::IsMountPoint(Q(tree.path("fehlt"))));
}

TEST(FolderPlaces, PickerStartsAtTheFieldsFolderElseDocuments) {
    TempTree tree;
    const QString folder = Q(tree.folder("Quelle mit Leerzeichen"));
    tree.folder("Quelle mit Leerzeichen/unter");
    const QString documents = Q(tree.folder("Dokumente"));
    const QString file = Q(tree.file("datei.txt", "x"));
    struct Case {
        QString field;
        QString start;
    };
    const Case cases[] = {
        {folder, folder},
        {folder + QStringLiteral("/"), folder},
        {QDir::toNativeSeparators(folder + QStringLiteral("/unter/..")), folder},
        {folder + QStringLiteral("/fehlt"), documents},
        {file, documents},
        {QString(), documents},
        // A relative name is taken from the working folder, which is the program's own on Windows.
        {QStringLiteral("."), documents},
        {QStringLiteral("Quelle mit Leerzeichen"), documents},
    };
    const QString before = QDir::currentPath();
    QDir::setCurrent(Q(tree.root()));
    for (const Case& c : cases)
        EXPECT_EQ(PickerStartFolder(c.field, documents), c.start) << c.field.toStdString();
    QDir::setCurrent(before);
}

// The service's real dialog, with HOME and the XDG documents folder of the test.
class FolderPickerDialog : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* home = std::getenv("HOME"))
            oldHome = home;
        if (const char* config = std::getenv("XDG_CONFIG_HOME"))
            oldConfig = config;
        setenv("HOME", tree.folder("home/anna").c_str(), 1);
        setenv("XDG_CONFIG_HOME", tree.folder("home/anna/.config").c_str(), 1);
        tree.file("home/anna/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    }
    void TearDown() override {
        Restore("HOME", oldHome);
        Restore("XDG_CONFIG_HOME", oldConfig);
    }
    static void Restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    struct Seen {
        QList<QUrl> places;
        QString directory;
        bool nonNative = false;
    };
    // Opens the picker for a field's text; once it shows, notes what it shows and clicks its choose button.
    std::optional<QString> pick(SystemFileDialogs& dialogs, const QString& field, Seen& seen) {
        std::function<void()> answer = [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                QTimer::singleShot(20, answer);
                return;
            }
            seen = {dialog->sidebarUrls(), dialog->directory().absolutePath(),
                    dialog->testOption(QFileDialog::DontUseNativeDialog)};
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            QPushButton* choose = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
            if (!choose) {
                dialog->reject();
                return;
            }
            QTest::mouseClick(choose, Qt::LeftButton);
        };
        QTimer::singleShot(20, answer);
        return dialogs.chooseFolder(nullptr, QStringLiteral("Quellverzeichnis / Laufwerk wählen"),
                                    QStringLiteral("Auswählen"), field);
    }

    TempTree tree;
    std::optional<std::string> oldHome, oldConfig;
};

TEST_F(FolderPickerDialog, ShowsTheMediaAndStartsAtTheFieldOrDocuments) {
    const MediaTree m(tree);
    // The user's own roots, as the program finds them, with the test's media folders and mounts.
    SystemFileDialogs dialogs([&] {
        PlaceRoots roots = PlaceRoots::OfThisUser();
        const PlaceRoots given = m.roots();
        roots.mediaFolders = given.mediaFolders;
        roots.mountedAt = given.mountedAt;
        return roots;
    });

    Seen seen;
    std::optional<QString> chosen = pick(dialogs, QDir::toNativeSeparators(m.stick), seen);
    EXPECT_TRUE(seen.nonNative);
    EXPECT_EQ(seen.directory, m.stick);
    // Home and documents from HOME and user-dirs.dirs, the system's drive "/", the mounted media and
    // the drive letter in ~/Laufwerke that leads to a folder.
    EXPECT_EQ(seen.places, Urls(m.expected()));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(QDir::cleanPath(*chosen), m.stick);

    // A field whose folder is gone (the stick pulled out) opens the documents, never the working folder.
    chosen = pick(dialogs, m.media + QStringLiteral("/WEG"), seen);
    EXPECT_EQ(seen.directory, m.documents);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(QDir::cleanPath(*chosen), m.documents);
}

} // namespace
