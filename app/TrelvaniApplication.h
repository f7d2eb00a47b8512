#pragma once

#include <QApplication>

namespace trelvani::app {

class CrashReporter;

// The application object, under the program's name; an exception that escapes an event handler
// ends up here and goes to the crash reporter instead of ending the program.
class TrelvaniApplication : public QApplication {
public:
    TrelvaniApplication(int& argc, char** argv);

    void setCrashReporter(CrashReporter* reporter) { reporter_ = reporter; }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    CrashReporter* reporter_ = nullptr;
};

} // namespace trelvani::app
