/*
 * Turns an uncaught error into a text report, stores it in a file of bounded size and carries out
 * the user's answer. The report is stored before the user is asked, so it does not depend on the
 * answer. Repeats are found by searching the file for the fingerprint line that each report
 * carries.
 */
#include "app/CrashReporter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSaveFile>

namespace trelvani::app {

namespace {

// Starts each stored report and marks where trimming may cut; after a change, older reports would
// count as one block.
const QByteArray Separator = QByteArrayLiteral("----------------------------------------\r\n");
// BuildReport writes this label and AppendReport searches for it, so both must use the same bytes.
const QByteArray FingerprintKey = QByteArrayLiteral("fingerprint    : ");

} // namespace

CrashReporter::CrashReporter(QString reportFile, Ask ask)
    : reportFile_(std::move(reportFile))
    , ask_(std::move(ask)) {}

// The line feeds keep the fields apart: "ab" and "c" give another key than "a" and "bc".
QString CrashReporter::Fingerprint(const CrashInfo& info) {
    const QString key =
        info.exceptionClass + QLatin1Char('\n') + info.message + QLatin1Char('\n') + info.where;
    return QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

QString CrashReporter::BuildReport(const CrashInfo& info, const QDateTime& when) {
    const QString crlf = QStringLiteral("\r\n");
    // Joined with + and not with arg(), so a "%1" inside a message stays as it is.
    return QStringLiteral("date/time      : ") + when.toString(Qt::ISODate) + crlf +
           QStringLiteral("program        : ") + QCoreApplication::applicationFilePath() + QLatin1Char(' ') +
           QCoreApplication::applicationVersion() + crlf + QStringLiteral("exception class: ") +
           info.exceptionClass + crlf + QStringLiteral("exception text : ") + info.message + crlf +
           QStringLiteral("where          : ") + info.where + crlf + QString::fromLatin1(FingerprintKey) +
           Fingerprint(info) + crlf;
}

bool CrashReporter::AppendReport(const QString& file, const QString& report, const QString& fingerprint) {
    QByteArray content;
    const bool exists = QFile::exists(file);
    {
        QFile in(file);
        if (in.open(QIODevice::ReadOnly))
            content = in.readAll();
    }
    if (content.contains(FingerprintKey + fingerprint.toLatin1()))
        return false;

    content += Separator + report.toUtf8();
    // Keep the newest reports: drop whole old ones from the front while the file is too big.
    while (content.size() > MaxFileSize) {
        // The search begins behind the front separator; from 0 it would find that one and remove
        // nothing, for ever. With reports of 60000 and 50000 bytes, next is 60000 and 50000 bytes
        // remain.
        const qsizetype next = content.indexOf(Separator, Separator.size());
        if (next < 0) {
            // A single oversized report loses its beginning; the fingerprint in its last line
            // survives, so a repeat is still recognised.
            content = content.right(MaxFileSize);
            break;
        }
        content.remove(0, next);
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // A new report is the user's alone, like everything in the state folder; an older file keeps its
    // mode. Set on the temporary file, so the report is never readable by others for a moment.
    if (!exists && !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    out.write(content);
    // QSaveFile remembers a failed write: commit() then returns false and the old file stays.
    return out.commit();
}

void CrashReporter::reportCrash(const CrashInfo& info) {
    const QString report = BuildReport(info, QDateTime::currentDateTime());
    // The result is ignored: the user is asked even about a repeat or an unwritten report.
    AppendReport(reportFile_, report, Fingerprint(info));
    switch (ask_(report)) {
    case Choice::Continue:
        break;
    case Choice::Restart:
        QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
        // exit() only tells the event loop to end with code 1; control still returns to the
        // caller.
        QCoreApplication::exit(1);
        break;
    case Choice::Close:
        QCoreApplication::exit(1);
        break;
    }
}

} // namespace trelvani::app
