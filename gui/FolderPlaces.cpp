/*
 * Works out which places the folder picker offers and where it opens. PlaceRoots holds the
 * starting points as plain data, which OfThisUser fills for the running user; FolderPlaces expands
 * them into URLs by asking the file system on each call, so nothing is cached. PickerStartFolder
 * stands apart and judges only the field's text.
 */
#include "gui/FolderPlaces.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

namespace trelvani::gui {

namespace {

QString UserName() {
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QDir::home().dirName() : user;
}

// The entries of folder that lead to a folder (links followed) and pass keep, by name.
QStringList SubfoldersOf(const QString& folder, const std::function<bool(const QString&)>& keep) {
    QStringList found;
    // QDir takes an empty path as the working folder, whose subfolders would otherwise be listed.
    if (folder.isEmpty())
        return found;
    const QDir dir(folder);
    const auto entries =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries)
        if (entry.isDir() && keep(entry.absoluteFilePath()))
            found.append(entry.absoluteFilePath());
    return found;
}

} // namespace

bool PlaceRoots::IsMountPoint(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    // QStorageInfo describes the file system that contains the path, so a plain folder is valid
    // too. Only the comparison tells them apart: an unmounted /mnt/stick on the root file system
    // has rootPath "/".
    const QStorageInfo storage(canonical);
    return storage.isValid() && storage.rootPath() == canonical;
}

QString DocumentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

PlaceRoots PlaceRoots::OfThisUser() {
    PlaceRoots roots;
    roots.home = QDir::homePath();
    roots.documents = DocumentsFolder();
    for (const QFileInfo& drive : QDir::drives())
        roots.drives.append(drive.absoluteFilePath());
    const QString user = UserName();
    // With an empty name the first path would be /media/ itself, so both are left out.
    if (!user.isEmpty())
        roots.mediaFolders = {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user};
    roots.mediaFolders.append(QStringLiteral("/mnt"));
    roots.networkDrivesFolder = QDir(roots.home).filePath(QStringLiteral("Laufwerke"));
    return roots;
}

QList<QUrl> FolderPlaces(const PlaceRoots& roots) {
    QStringList folders;
    const auto add = [&](const QString& folder) {
        if (folder.isEmpty())
            return;
        // Cleaned before comparing, so "/mnt/a/" and "/mnt/a" count once and the earlier position
        // stays. Links are not resolved: two paths to one folder both remain.
        const QString clean = QDir::cleanPath(folder);
        if (!folders.contains(clean))
            folders.append(clean);
    };
    add(roots.home);
    add(roots.documents);
    for (const QString& drive : roots.drives)
        add(drive);
    // A caller may have emptied mountedAt, and calling an empty std::function throws.
    const auto mounted = roots.mountedAt ? roots.mountedAt : PlaceRoots::IsMountPoint;
    for (const QString& media : roots.mediaFolders)
        for (const QString& folder : SubfoldersOf(media, mounted))
            add(folder);
    // A drive letter is there while its link leads to a folder.
    for (const QString& folder : SubfoldersOf(roots.networkDrivesFolder, [](const QString&) { return true; }))
        add(folder);

    QList<QUrl> places;
    for (const QString& folder : folders)
        places.append(QUrl::fromLocalFile(folder));
    return places;
}

QString PickerStartFolder(const QString& fieldText, const QString& documents) {
    const QString folder = QDir::fromNativeSeparators(fieldText);
    // A relative text such as "Daten" would be looked up in the working folder, so it yields
    // documents even if that folder exists.
    if (!folder.isEmpty() && QDir::isAbsolutePath(folder) && QFileInfo(folder).isDir())
        return QDir::cleanPath(folder);
    return documents;
}

} // namespace trelvani::gui
