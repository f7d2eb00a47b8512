/*
 * Holds the dialog's texts in German and English and the one set that is in force for the whole
 * process. It starts as German, and SwitchTextsToEnglish overwrites it in place, so callers of
 * Texts() see the new language from then on.
 */
#include "about/InfoTexts.h"

namespace trelvani::about {

namespace {

// Created at the first call, so it is ready even for code that runs during the start of the
// program.
InfoTexts& Current() {
    static InfoTexts texts = InfoTexts::German();
    return texts;
}

} // namespace

// The strings are assigned by position, so English() must keep the same order. The %f and %d
// places are filled in order by FillIn, and %1 and %2 by arg(); a translation has to keep their
// kind and, for the former, their sequence.
InfoTexts InfoTexts::German() {
    return {
        QStringLiteral("vom "),
        QStringLiteral("Info über "),
        QStringLiteral("Version %f, auf dem Server ist %f.\nAktualisieren?"),
        QStringLiteral("Heruntergeladen %d von %d Bytes"),
        QStringLiteral("Alles (*.*)|*.*"),
        QStringLiteral("ZIP Entpacker kann nicht geöffnet werden!"),
        QStringLiteral(
            "Installierte Version %f\nVersion auf dem Server %f\nBitte beenden Sie nun zuerst dieses "
            "Programm.\nDanach entpacken Sie nun die Dateien im Zip Archiv in ihr Programmverzeichnis"),
        QStringLiteral("Problem beim Verbinden mit dem Server"),
        QStringLiteral("Die Datei %1 konnte nicht geschrieben werden: %2"),
        true,
    };
}

InfoTexts InfoTexts::English() {
    return {
        QStringLiteral("from : "),
        QStringLiteral("Info about "),
        QStringLiteral("Version %f, on the Server you find %f.\ndo you want to upgrade?"),
        QStringLiteral("%d of %d Bytes downloaded"),
        QStringLiteral("Anything (*.*)|*.*"),
        QStringLiteral("ZIP Decompressor can not be started!"),
        QStringLiteral(
            "Installed version %f\nVersion on the Server %f\nPlease close now this program.\nafter "
            "that pleas unzip the files of the zip archive in the installation folder"),
        QStringLiteral("Error when connecting the server!"),
        QStringLiteral("The file %1 could not be written: %2"),
        false,
    };
}

// The reference stays valid after a switch, but the strings behind it change; copy one that must
// outlast it.
const InfoTexts& Texts() {
    return Current();
}

void SwitchTextsToEnglish() {
    Current() = InfoTexts::English();
}

QString NotAFloatText(const QString& text) {
    return QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text);
}

} // namespace trelvani::about
