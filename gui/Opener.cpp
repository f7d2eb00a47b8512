#include "gui/Opener.h"

#include "gui/Prompt.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace trelvani::gui {

namespace {

// xdg-open exits at once when a desktop's opener takes the file over, and with a status that says
// whether a program took it. Without a desktop it runs the program in the foreground and ends with
// it: that long a wait is no failure.
constexpr int StatusWaitMs = 3000;

} // namespace

bool DesktopOpener::open(const QUrl& url) {
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty())
        return QDesktopServices::openUrl(url);
    // The shell may write its status after this folder is gone: in the user's own runtime folder
    // nobody else can make one of that name again and put a link in it.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return QDesktopServices::openUrl(url);
    QTemporaryDir folder(runtime + QStringLiteral("/trelvani-open-XXXXXX"));
    if (!folder.isValid())
        return QDesktopServices::openUrl(url);
    const QString statusFile = folder.filePath(QStringLiteral("status"));
    const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    // Detached, so the program it starts outlives this one; the shell hands back xdg-open's status.
    // The target is an argument of its own, never part of the script.
    const QString script = QStringLiteral("\"$0\" \"$1\" </dev/null >/dev/null 2>&1; s=$?; { echo $s "
                                          ">\"$2.new\" && mv \"$2.new\" \"$2\"; } 2>/dev/null");
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), script, xdgOpen, target, statusFile}))
        return false;
    QElapsedTimer waited;
    waited.start();
    QFile status(statusFile);
    while (waited.elapsed() < StatusWaitMs) {
        if (status.exists() && status.open(QIODevice::ReadOnly))
            return status.readAll().trimmed() == "0";
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

void OpenOrSay(Opener& opener, Prompt& prompt, const QUrl& url) {
    if (opener.open(url))
        return;
    const QString name = url.isLocalFile() ? url.toLocalFile() : url.toDisplayString();
    prompt.error(
        QStringLiteral("%1 kann nicht geöffnet werden: kein Programm dafür eingerichtet.").arg(name));
}

} // namespace trelvani::gui
