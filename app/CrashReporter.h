#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

namespace trelvani::app {

// What is known of an error that no command caught.
struct CrashInfo {
    QString exceptionClass;
    QString message;
    QString where; // the event and the object it was delivered to
};

// Shows an uncaught error to the user, keeps a report of it in "bugreport.txt" and does what
// the user chooses: go on with the program, restart it or close it.
class CrashReporter {
public:
    enum class Choice { Continue, Restart, Close };
    // Shows the report to the user and returns the choice.
    using Ask = std::function<Choice(const QString& report)>;

    static constexpr qint64 MaxFileSize = 100000;

    CrashReporter(QString reportFile, Ask ask);

    void reportCrash(const CrashInfo& info);
    const QString& reportFile() const { return reportFile_; }

    // The report's text; the fingerprint names the error without the time, so repeats can be told.
    static QString Fingerprint(const CrashInfo& info);
    static QString BuildReport(const CrashInfo& info, const QDateTime& when);
    // Appends the report unless one with the same fingerprint is in the file already; drops the
    // oldest reports so the file stays within MaxFileSize. False when nothing was written.
    static bool AppendReport(const QString& file, const QString& report, const QString& fingerprint);

private:
    QString reportFile_;
    Ask ask_;
};

} // namespace trelvani::app
