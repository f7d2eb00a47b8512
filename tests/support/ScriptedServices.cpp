/*
 * Each dialog call is recorded first, with its kind and what it was given, and then takes the
 * oldest queued answer. Both classes route their questions through a private next(), so one queue
 * serves every kind of question they ask. A test therefore queues its answers in the order in
 * which the dialogs will come up.
 */
#include "tests/support/ScriptedServices.h"

namespace trelvani::test {

bool ScriptedPrompt::next() {
    if (answers_.empty())
        return false;
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

bool ScriptedPrompt::informationYesNo(const QString& text) {
    shown_.append({QStringLiteral("informationYesNo"), text});
    return next();
}

bool ScriptedPrompt::warningYesNo(const QString& text) {
    shown_.append({QStringLiteral("warningYesNo"), text});
    return next();
}

bool ScriptedPrompt::confirmation(const QString& text) {
    shown_.append({QStringLiteral("confirmation"), text});
    return next();
}

std::optional<QString> ScriptedFileDialogs::next(const QString& kind, const gui::FileDialogOptions& options) {
    asked_.append({kind, options});
    if (answers_.empty())
        return std::nullopt;
    // A queued nullopt is a cancel that uses up its turn; an empty queue cancels too but removes
    // nothing. Both parts are taken out before pop_front() destroys the element.
    const bool picked = answers_.front().has_value();
    const QString name = answers_.front().value_or(QString());
    answers_.pop_front();
    return picked ? std::optional<QString>(name) : std::nullopt;
}

std::optional<QString> ScriptedFileDialogs::chooseFolder(QWidget*, const QString& title,
                                                         const QString& okCaption,
                                                         const QString& startFolder) {
    // Packed into the form the other two dialogs receive, so asked() reads alike for all three.
    gui::FileDialogOptions options;
    options.title = title;
    options.okCaption = okCaption;
    options.startFolder = startFolder;
    return next(QStringLiteral("folder"), options);
}

std::optional<QString> ScriptedFileDialogs::openFile(QWidget*, const gui::FileDialogOptions& options) {
    return next(QStringLiteral("open"), options);
}

std::optional<QString> ScriptedFileDialogs::saveFile(QWidget*, const gui::FileDialogOptions& options) {
    return next(QStringLiteral("save"), options);
}

} // namespace trelvani::test
