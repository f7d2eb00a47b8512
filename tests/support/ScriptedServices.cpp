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

bool ScriptedPrompt::confirmation(const QString& text) {
    shown_.append({QStringLiteral("confirmation"), text});
    return next();
}

std::optional<QString> ScriptedFileDialogs::chooseFolder(QWidget*, const QString& title,
                                                         const QString& okCaption,
                                                         const QString& startFolder) {
    asked_.append({title, okCaption, startFolder});
    if (answers_.empty())
        return std::nullopt;
    const bool picked = answers_.front().has_value();
    const QString folder = answers_.front().value_or(QString());
    answers_.pop_front();
    return picked ? std::optional<QString>(folder) : std::nullopt;
}

} // namespace trelvani::test
