/*
 * Names the application for Qt and the desktop, and wraps event delivery so that an exception
 * leaving a handler is reported with its type, its message and the event concerned. Until a
 * reporter is set, events are delivered without the wrapper and exceptions propagate.
 */
#include "app/TrelvaniApplication.h"

#include "app/CrashReporter.h"

#include <QEvent>
#include <QMetaEnum>
#include <exception>
#include <typeinfo>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#include <memory>
#endif

namespace trelvani::app {

namespace {

QString ClassName(const std::type_info& type) {
#if __has_include(<cxxabi.h>)
    int status = 0;
    // The demangled name is a malloc'ed buffer that the caller owns, hence the free deleter. If
    // demangling fails, the raw type name is used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    if (status == 0 && name)
        return QString::fromUtf8(name.get());
#endif
    return QString::fromUtf8(type.name());
}

QString Where(const QObject* receiver, const QEvent* event) {
    // Event types without a name in the enum give null here and are written as their number. A
    // full result looks like: KeyPress to QLineEdit "Filter".
    const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
    QString where = type ? QString::fromLatin1(type) : QString::number(event->type());
    if (receiver) {
        where += QStringLiteral(" to ") + QString::fromLatin1(receiver->metaObject()->className());
        if (!receiver->objectName().isEmpty())
            where += QStringLiteral(" \"") + receiver->objectName() + QLatin1Char('"');
    }
    return where;
}

} // namespace

TrelvaniApplication::TrelvaniApplication(int& argc, char** argv)
    : QApplication(argc, argv) {
    // No display name: Qt would append it to every window's designed title.
    setApplicationName(QStringLiteral("trelvani"));
    // The desktop matches the window to its menu entry and icon by this name.
    setDesktopFileName(QStringLiteral("de.halvoren.trelvani"));
    setOrganizationName(QStringLiteral("Halvoren"));
}

bool TrelvaniApplication::notify(QObject* receiver, QEvent* event) {
    if (!reporter_)
        return QApplication::notify(receiver, event);
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        // The reference is polymorphic, so typeid yields the class actually thrown, not
        // std::exception.
        reporter_->reportCrash({ClassName(typeid(e)), QString::fromUtf8(e.what()), Where(receiver, event)});
    } catch (...) {
        reporter_->reportCrash({QStringLiteral("unknown"), QString(), Where(receiver, event)});
    }
    return false;
}

} // namespace trelvani::app
