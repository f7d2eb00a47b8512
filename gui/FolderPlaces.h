#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace trelvani::gui {

// Where the folder picker looks for its places: the user's folders, the system's drives, the folders
// whose mounted subfolders are media, and the folder of the network drive links.
struct PlaceRoots {
    QString home;
    QString documents;
    QStringList drives;          // QDir::drives(): "/" on Linux, the drive letters on Windows
    QStringList mediaFolders;    // each subfolder a file system is mounted at is a place
    QString networkDrivesFolder; // each entry that leads to a folder is a place
    std::function<bool(const QString&)> mountedAt = IsMountPoint;

    // Whether a file system is mounted exactly at folder (links resolved).
    static bool IsMountPoint(const QString& folder);
    // The running user's: home and documents as Qt finds them (XDG on Linux), QDir::drives(),
    // /media/USER, /run/media/USER and /mnt, and ~/Laufwerke; folders that are not there add nothing.
    static PlaceRoots OfThisUser();
};

// The user's documents folder, or home when there is none.
QString DocumentsFolder();

// The picker's places, in this order and each once: home, documents, the drives, the mounted media
// (by name within each media folder), the network drives (by name).
QList<QUrl> FolderPlaces(const PlaceRoots& roots);

// Where the folder picker opens: the field's folder when the field names an existing folder by an
// absolute path, else documents. Never the working folder (on Windows the program's own).
QString PickerStartFolder(const QString& fieldText, const QString& documents);

} // namespace trelvani::gui
