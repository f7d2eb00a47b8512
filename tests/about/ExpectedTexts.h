#pragma once

#include "platform/Reasons.h"

#include <QString>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <string>

namespace trelvani::test {

// What a user of the language this test run is started under (LC_ALL, set by CTest) must see.
struct ExpectedTexts {
    bool german = false;
    QChar decimalSeparator;
    QString caption, datePrefix;
    QStringList buttonCaptions; // okbut, getnewversion, homepagebut, emailbut, SpendenButton
    QString question, progress, filter, archiveFailure, finalInstructions, downloadFailure, saveFailure;
    QString tooLarge;          // address, limit
    QString connectionRefused; // a word of the reason when the server is gone
    QString certificate;       // a word of the reason when the server's certificate is not trusted
    QString insecureRedirect, tooManyRedirects; // the host that redirected

    // The language under test: German for "de...", English texts for everything else; the decimal
    // separator of the locale's number format.
    static ExpectedTexts ForThisRun() {
        // The user's language as the system takes it: the first of these that is set and not empty.
        std::string locale;
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
            if (const char* value = std::getenv(name); value && *value) {
                locale = value;
                break;
            }
        const bool german = locale.rfind("de", 0) == 0;
        const bool comma = german || locale.rfind("fr", 0) == 0;
        ExpectedTexts e;
        e.german = german;
        e.decimalSeparator = comma ? QLatin1Char(',') : QLatin1Char('.');
        if (german) {
            e.caption = QStringLiteral("Info über ");
            e.datePrefix = QStringLiteral("vom ");
            e.buttonCaptions = {QStringLiteral("&OK"), QStringLiteral("&Neue Version"),
                                QStringLiteral("&Homepage"), QStringLiteral("&Mail"),
                                QStringLiteral("Spenden")};
            e.question = QStringLiteral("Version %1, auf dem Server ist %2.\nAktualisieren?");
            e.progress = QStringLiteral("Heruntergeladen %1 von %2 Bytes");
            e.filter = QStringLiteral("Alles (*.*)");
            e.archiveFailure = QStringLiteral("ZIP Entpacker kann nicht geöffnet werden!");
            e.finalInstructions = QStringLiteral(
                "Installierte Version %1\nVersion auf dem Server %2\nBitte beenden Sie nun zuerst dieses "
                "Programm.\n"
                "Danach entpacken Sie nun die Dateien im Zip Archiv in ihr Programmverzeichnis");
            e.downloadFailure = QStringLiteral("Problem beim Verbinden mit dem Server");
            e.saveFailure = QStringLiteral("Die Datei %1 konnte nicht geschrieben werden: %2");
            e.tooLarge = QStringLiteral("Die Datei %1 ist größer als die Grenze von %2.");
            e.connectionRefused = QStringLiteral("hat die Verbindung abgelehnt");
            e.certificate = QStringLiteral("Zertifikat");
            e.insecureRedirect = QStringLiteral("Der Server %1 leitet auf eine unsichere Adresse weiter.");
            e.tooManyRedirects = QStringLiteral("Der Server %1 leitet zu oft weiter.");
        } else {
            e.caption = QStringLiteral("Info about ");
            e.datePrefix = QStringLiteral("from : ");
            e.buttonCaptions = {QStringLiteral("&OK"), QStringLiteral("&Get new Version"),
                                QStringLiteral("&Homepage"), QStringLiteral("&Email"),
                                QStringLiteral("&Donate")};
            e.question = QStringLiteral("Version %1, on the Server you find %2.\ndo you want to upgrade?");
            e.progress = QStringLiteral("%1 of %2 Bytes downloaded");
            e.filter = QStringLiteral("Anything (*.*)");
            e.archiveFailure = QStringLiteral("ZIP Decompressor can not be started!");
            e.finalInstructions = QStringLiteral(
                "Installed version %1\nVersion on the Server %2\nPlease close now this program.\n"
                "after that pleas unzip the files of the zip archive in the installation folder");
            e.downloadFailure = QStringLiteral("Error when connecting the server!");
            e.saveFailure = QStringLiteral("The file %1 could not be written: %2");
            e.tooLarge = QStringLiteral("The file %1 is larger than the limit of %2.");
            e.connectionRefused = QStringLiteral("refused");
            e.certificate = QStringLiteral("SSL");
            e.insecureRedirect = QStringLiteral("The server %1 redirects to an insecure address.");
            e.tooManyRedirects = QStringLiteral("The server %1 redirects too often.");
        }
        return e;
    }

    // A system reason as this run's user reads it: the German table's text, else the system's own.
    QString reason(int error) const {
        if (german)
            return QString::fromStdString(platform::ReasonText({error, std::generic_category()}));
        return QString::fromLocal8Bit(std::strerror(error));
    }

    // "d.dd" with this run's separator, e.g. "2,15".
    QString number(const char* pointForm) const {
        return QString::fromLatin1(pointForm).replace(QLatin1Char('.'), decimalSeparator);
    }
};

} // namespace trelvani::test
