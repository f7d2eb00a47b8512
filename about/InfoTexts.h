#pragma once

#include <QString>

namespace trelvani::about {

// The texts of the about unit that are not captions. German until the first dialog of a user whose
// language is not German switches them to English; they stay so for the rest of the run.
struct InfoTexts {
    QString datePrefix;
    QString captionPrefix;
    QString updateQuestion;    // installed version, server version
    QString progress;          // bytes so far, bytes announced
    QString saveFilter;        // "description|patterns", the file dialogs' classic form
    QString archiveFailure;    // no program opens the archive
    QString finalInstructions; // installed version, server version
    QString downloadFailure;
    QString saveFailure; // file, reason
    // Whether the reasons of failures are given in German as well (see FailureTexts.h).
    bool german = false;

    static InfoTexts German();
    static InfoTexts English();
};

// The unit's texts as they are now.
const InfoTexts& Texts();
void SwitchTextsToEnglish();

// The conversion error of a version text that is not a number.
QString NotAFloatText(const QString& text);

} // namespace trelvani::about
