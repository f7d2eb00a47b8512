/*
 * Shows the about dialog and runs its update check from the first request to the saved archive.
 * The constructor builds the controls and derives the addresses, and the first show fills in
 * version, date and home page. A click on the download button enters CheckForUpdate through
 * Getnewversionclick, which holds checkRunning_ for the whole check. The check waits for each
 * answer inside the function while the dialog still receives events, so a close can arrive in the
 * middle: closeEvent then only notes it in closeWanted_ and cancels the transfer, and the click
 * handler closes the dialog at the end. Filelen carries the announced size from a HEAD answer to
 * the progress display.
 */
#include "about/Info.h"

#include "about/FailureTexts.h"
#include "about/InfoFormat.h"
#include "about/InfoTexts.h"
#include "about/UpdateClient.h"
#include "common/Installer.h"
#include "common/WebAddresses.h"
#include "gui/DesignFont.h"
#include "gui/FileDialogs.h"
#include "gui/FitCaptions.h"
#include "gui/Opener.h"
#include "gui/Prompt.h"
#include "gui/WrapButton.h"
#include "platform/FileCopy.h"
#include "platform/KnownFolders.h"
#include "platform/UserPlace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTemporaryFile>
#include <cerrno>
#include <optional>

namespace trelvani::about {

namespace {

// Sizes are those of a 96 dpi screen; Qt scales them on denser ones.
constexpr QSize ClientSize(434, 143);
constexpr int HintDurationMs = 5000;

// The order of the names is the index the constructor uses: 0 for OK, 1 for the download, up to 4
// for the donation button. A new icon belongs at the end, or the indexes must change with it.
QList<QIcon> LoadImageList() {
    QList<QIcon> icons;
    for (const char* name : {"ok", "download", "homepage", "mail", "donate"})
        icons.append(QIcon(QStringLiteral(":/about/%1.png").arg(QLatin1String(name))));
    return icons;
}

void SetHint(QWidget* control, const QString& hint) {
    control->setToolTip(HintToolTip(hint));
    control->setToolTipDuration(HintDurationMs);
}

QLabel* MakeLabel(const char* name, QPoint at, const QString& hint, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->move(at);
    SetHint(label, hint);
    return label;
}

QPushButton* MakeButton(const char* name, const QString& caption, const QRect& at, const QIcon& icon,
                        QWidget* parent) {
    auto* button = new QPushButton(icon, caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(at);
    return button;
}

// The labels are in no layout, so nothing else fits their size to a new text; without adjustSize()
// a longer text would be cut off.
void SetText(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

// Qt's form of a path as the platform layer takes it: UTF-8 with the system's separator (the local
// 8-bit form would be the ANSI code page on Windows, which loses names).
std::string NativePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdString();
}

QString ProgramFile() {
    return QCoreApplication::applicationFilePath();
}

// Writes source whole to target or leaves target as it was (a temporary file beside it, renamed);
// the failing side's reason, else nothing.
std::optional<QString> SaveWhole(QIODevice& source, const QString& target) {
    constexpr qint64 PieceBytes = 1024 * 1024;
    // Set only when reading fails. It stays empty when the writing side fails, and that tells the
    // two apart at the end.
    std::optional<QString> readFailure;
    const auto produce = [&](const platform::ContentWriter& write) {
        // A successful call need not reset errno, so an old value could pass for the reason of
        // this failure. Cleared first, it stays 0 when nothing set it, which SystemFailureText
        // takes as unknown.
        errno = 0;
        // After a download the file position is at the end of the data; without going back to the
        // start there would be nothing to copy.
        if (!source.seek(0)) {
            readFailure = SystemFailureText(source.errorString(), errno);
            return false;
        }
        while (!source.atEnd()) {
            errno = 0;
            const QByteArray piece = source.read(PieceBytes);
            // Not at the end and yet nothing read means a read error. Without this test the loop
            // would never finish, because atEnd() would stay false.
            if (piece.isEmpty()) {
                readFailure = SystemFailureText(source.errorString(), errno);
                return false;
            }
            if (!write(std::string_view(piece.constData(), std::size_t(piece.size()))))
                return false;
        }
        return true;
    };
    std::error_code error;
    if (platform::WriteFileReplacing(NativePath(target), produce, error))
        return std::nullopt;
    // A read failure comes first, because error only describes the writing side.
    return readFailure ? *readFailure : SystemFailureText(error);
}

// Stops at one character so that the root "/" survives; "/home/x/Downloads//" becomes
// "/home/x/Downloads".
QString WithoutTrailingSeparator(QString folder) {
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// The folder the archive is proposed in: beside the program when the user may keep files there,
// else the user's download folder (an installed program's folder belongs to the system).
QString ArchiveFolder(const QString& programFile) {
    // Also the answer when the system names no download folder, so the proposal is not left
    // without a folder.
    const QString beside = QFileInfo(programFile).absolutePath();
    if (platform::IsUsersOwnPlace(NativePath(programFile)))
        return beside;
    const std::string downloads = platform::SpecialFolder(platform::SpecialFolderId::Downloads);
    return downloads.empty()
               ? beside
               : WithoutTrailingSeparator(QDir::fromNativeSeparators(QString::fromStdString(downloads)));
}

} // namespace

// The labels get their places here, but version, home page and date stay empty until FormShow.
// UpdateClient is a child of the dialog and is freed with it.
Tinfodialog::Tinfodialog(gui::Services services, QWidget* parent)
    : QDialog(parent)
    , ProgramFileName(ProgramFile())
    , ImageList1(LoadImageList())
    , services_(services)
    , http_(new UpdateClient(
          QStringLiteral("Trelvani update check (%1)").arg(QLatin1String(common::web::AuthorName)), this)) {
    setObjectName(QStringLiteral("InfoDialog"));
    // The dialog must therefore be created with new, and a pointer to it is not to be used after
    // it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(gui::DesignFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(ClientSize);
    setSizeGripEnabled(false);

    versionlabel =
        MakeLabel("versionlabel", {29, 7},
                  QStringLiteral("Version|Geben Sie diese Informationen bei Kontaktaufnahme an"), this);
    datumlabel =
        MakeLabel("datumlabel", {29, 28}, QStringLiteral("Erstelldatum|Speicherdatum dieser Version"), this);
    copyrightlabel = MakeLabel("copyrightlabel", {29, 47},
                               QStringLiteral("Urheber|Der Programmierer dieses Programmes"), this);
    SetText(copyrightlabel, QStringLiteral("Copyright © %1").arg(QLatin1String(common::web::AuthorName)));
    homepagelabel = MakeLabel("homepagelabel", {29, 68},
                              QStringLiteral("Homepage|Die Homepage mit interessanten Themen"), this);

    okbut = MakeButton("okbut", QStringLiteral("&OK"), {5, 93, 56, 27}, ImageList1.value(0), this);
    SetHint(okbut, QStringLiteral("Ok|Schließt diesen Dialog"));
    // The English caption is too long for one line in a font wider than the design font: it may wrap.
    getnewversion = new gui::WrapButton(QStringLiteral("&Neue Version"), this);
    getnewversion->setObjectName(QStringLiteral("getnewversion"));
    getnewversion->setGeometry(72, 93, 91, 27);
    getnewversion->setIcon(ImageList1.value(1));
    SetHint(getnewversion,
            QStringLiteral("Download|Holt eine neue Version dieses Programmes über das Internet"));
    homepagebut =
        MakeButton("homepagebut", QStringLiteral("&Homepage"), {171, 93, 83, 27}, ImageList1.value(2), this);
    SetHint(homepagebut, QStringLiteral("Homepage|Ruft den Webbrowser mit der Homepage des Autors auf"));
    emailbut = MakeButton("emailbut", QStringLiteral("&Mail"), {266, 93, 67, 27}, ImageList1.value(3), this);
    SetHint(emailbut,
            QStringLiteral("E-Mail|Startet ihr Mailprogramm zum schreiben einer Mail an den Autor"));
    SpendenButton =
        MakeButton("SpendenButton", QStringLiteral("Spenden"), {346, 93, 75, 27}, ImageList1.value(4), this);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusBar->setGeometry(0, 124, 434, 19);
    SetHint(StatusBar, QStringLiteral("Status|Fortschritt des Downloads"));

    okbut->setDefault(true);
    okbut->setFocus();
    connect(okbut, &QPushButton::clicked, this, &Tinfodialog::Okbutclick);
    connect(getnewversion, &QPushButton::clicked, this, &Tinfodialog::Getnewversionclick);
    connect(homepagebut, &QPushButton::clicked, this, &Tinfodialog::Homepagebutclick);
    connect(emailbut, &QPushButton::clicked, this, &Tinfodialog::Emailbutclick);
    connect(SpendenButton, &QPushButton::clicked, this, &Tinfodialog::SpendenButtonClick);
    connect(http_, &UpdateClient::progress, this, &Tinfodialog::HttpWork);

    // The order matters: FormCreate may replace the German captions by English ones, and
    // FitCaptions has to measure the captions that will be shown.
    FormCreate();
    gui::FitCaptions(this);
}

Tinfodialog::~Tinfodialog() = default;

void Tinfodialog::FormCreate() {
    // The names on the server follow the program's file name in lower case: "Demo.exe" gives
    // "demo.zip" here and "demo.ver" in CheckForUpdate. Renaming the program file therefore
    // changes what is fetched.
    Zipname = ChangeFileExt(QFileInfo(ProgramFile()).fileName().toLower(), QStringLiteral(".zip"));
    Homepage = QString::fromUtf8(common::web::Site);
    Mailadresse =
        QStringLiteral("\"%1\" <%2>")
            .arg(QString::fromUtf8(common::web::AuthorName), QString::fromUtf8(common::web::SupportMail));
    DownloadFolder = QString::fromUtf8(common::web::DownloadFolder);
    // The constructor has set German captions, so only the other languages need work. The switch
    // of the texts reaches every dialog of the process, as they share one set.
    if (common::UserLanguage() != common::German) {
        getnewversion->setText(QStringLiteral("&Get new Version"));
        homepagebut->setText(QStringLiteral("&Homepage"));
        emailbut->setText(QStringLiteral("&Email"));
        SpendenButton->setText(QStringLiteral("&Donate"));
        SwitchTextsToEnglish();
    }
}

void Tinfodialog::FormShow() {
    setWindowTitle(Texts().captionPrefix + QFileInfo(ProgramFile()).completeBaseName());
    Version = QString::fromStdString(common::GetVersionString());
    // The pointer size tells how the program was built, not what the system is: 8 bytes give "64
    // Bit".
    SetText(versionlabel, QStringLiteral("Version : %1 (%2 Bit)").arg(Version).arg(sizeof(void*) * 8));
    SetText(homepagelabel, QStringLiteral("Homepage: ") + Homepage);
    SetText(datumlabel,
            Texts().datePrefix + DateTimeText(QFileInfo(ProgramFile()).lastModified(), QLocale::system()));
}

void Tinfodialog::setTlsConfiguration(const QSslConfiguration& configuration) {
    http_->setTlsConfiguration(configuration);
}

void Tinfodialog::showEvent(QShowEvent* event) {
    // A dialog can be shown again after being hidden; the flag keeps FormShow to the first time.
    // Because it runs this late, a Homepage set between construction and showing still reaches the
    // label.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
    QDialog::showEvent(event);
}

void Tinfodialog::closeEvent(QCloseEvent* event) {
    // Closing frees the dialog, which must not happen under the running check's feet: the check is
    // stopped, and the dialog closes once it has unwound.
    if (checkRunning_) {
        closeWanted_ = true;
        http_->cancel();
        // An ignored close event leaves the dialog open, so WA_DeleteOnClose does not take effect
        // yet.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void Tinfodialog::keyPressEvent(QKeyEvent* event) {
    // The dialog has no cancel button, so Escape closes nothing; only OK and the close box do.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Tinfodialog::Okbutclick() {
    // Goes through closeEvent, so OK during a running check stops the check first, just as the
    // close box does.
    close();
}

void Tinfodialog::Homepagebutclick() {
    gui::OpenOrSay(services_.opener, services_.prompt, QUrl(Homepage));
}

void Tinfodialog::Emailbutclick() {
    gui::OpenOrSay(services_.opener, services_.prompt, QUrl(QStringLiteral("mailto:") + Mailadresse));
}

void Tinfodialog::SpendenButtonClick() {
    gui::OpenOrSay(services_.opener, services_.prompt, QUrl(QString::fromUtf8(common::web::DonationPage)));
}

void Tinfodialog::Getnewversionclick() {
    if (checkRunning_)
        return;
    checkRunning_ = true;
    getnewversion->setEnabled(false);
    // Runs on every way out of CheckForUpdate, early returns included. The flag has to be cleared
    // before close(), or closeEvent would ignore the event again and the dialog would stay open.
    // Qt deletes a dialog closed this way later, from the event loop, so the members are still
    // valid here.
    const auto done = qScopeGuard([this] {
        checkRunning_ = false;
        getnewversion->setEnabled(true);
        if (closeWanted_)
            close();
    });
    CheckForUpdate();
}

void Tinfodialog::CheckForUpdate() {
    const InfoTexts& texts = Texts();
    gui::Prompt& prompt = services_.prompt;

    const QUrl versionFile(DownloadFolder + ChangeFileExt(Zipname, QStringLiteral(".ver")));
    // The HEAD request comes first because its length must be in Filelen before get() reports
    // progress to HttpWork. If it fails, its answer is kept and get() is skipped, so the tests
    // below serve both requests.
    UpdateClient::Result answer = http_->head(versionFile, versionFileLimit_);
    Filelen = answer.contentLength;
    if (answer.ok)
        answer = http_->get(versionFile, versionFileLimit_);
    // A closed dialog wants no more messages.
    if (answer.cancelled)
        return;
    if (!answer.ok) {
        prompt.error(answer.error);
        return;
    }
    const ServerVersion server = ReadServerVersion(QString::fromUtf8(answer.body));
    if (!server.value) {
        prompt.error(server.error);
        return;
    }
    double installed = 0;
    if (!common::GetVersionNumber(installed))
        return;
    const QLocale locale = QLocale::system();
    // Installed version first, server version second: the question and the final instructions both
    // use their %f in this order. The numbers are not compared here; the user decides from what
    // the question shows.
    const QStringList versions{FixedTwo(installed, locale), FixedTwo(*server.value, locale)};
    // The dialog can be closed while the question is open. No transfer is running then that could
    // report a cancel, so closeWanted_ is asked directly.
    if (!prompt.confirmation(FillIn(texts.updateQuestion, versions)) || closeWanted_)
        return;

    const QUrl archive(DownloadFolder + Zipname);
    answer = http_->head(archive, archiveLimit_);
    // Replaces the version file's length, which would otherwise be shown as the archive's total.
    Filelen = answer.contentLength;
    // The archive goes to disk as it arrives, never whole into memory. The user names its place only
    // afterwards, so it waits in a private temporary file that goes away with this function.
    QTemporaryFile download(QDir(QDir::tempPath()).filePath(QStringLiteral("trelvani-update-XXXXXX.zip")));
    if (answer.ok) {
        // Keeps an older errno from being reported as the reason when open() fails.
        errno = 0;
        if (download.open())
            answer = http_->download(archive, download, archiveLimit_);
        else
            answer.sinkError = SystemFailureText(download.errorString(), errno);
    }
    if (answer.cancelled)
        return;
    // Must be tested before ok: when the temporary file cannot be opened, answer is still the
    // successful HEAD answer and only sinkError tells of the failure.
    if (!answer.sinkError.isEmpty()) {
        prompt.information(
            texts.saveFailure.arg(QDir::toNativeSeparators(download.fileName()), answer.sinkError));
        return;
    }
    if (!answer.ok) {
        // Only a too large archive has a reason worth telling under the usual text.
        prompt.information(answer.tooLarge ? texts.downloadFailure + QLatin1Char('\n') + answer.error
                                           : texts.downloadFailure);
        return;
    }

    gui::FileDialogOptions options;
    options.filters = DialogFilters(texts.saveFilter);
    options.selectedFilter = options.filters.value(0);
    options.defaultSuffix = QStringLiteral("zip");
    options.startFolder = ArchiveFolder(ProgramFileName);
    // Proposes the program's name in its own spelling, "Demo.zip" for "Demo.exe", while the name
    // on the server is in lower case.
    options.fileName =
        QDir(options.startFolder)
            .filePath(ChangeFileExt(QFileInfo(ProgramFileName).fileName(), QStringLiteral(".zip")));
    options.confirmOverwrite = false;
    const std::optional<QString> chosen = services_.fileDialogs.saveFile(this, options);
    if (!chosen || closeWanted_)
        return;

    // Written to a temporary file and renamed, so a failed write leaves no half archive behind.
    const QString saved = ChangeFileExt(*chosen, QStringLiteral(".zip"));
    // Copies from the temporary file, which is still open and disappears when this function
    // returns.
    if (const std::optional<QString> failure = SaveWhole(download, saved)) {
        prompt.information(texts.saveFailure.arg(QDir::toNativeSeparators(saved), *failure));
        return;
    }
    // A failed opening costs only the convenience: the archive is saved, so the instructions
    // follow in either case.
    if (!services_.opener.open(QUrl::fromLocalFile(saved)))
        prompt.information(texts.archiveFailure);
    prompt.information(FillIn(texts.finalInstructions, versions));
}

// Filelen is negative while no length is known. With Filelen 5000 and 4096 bytes received the text
// says 4096 of 5000; with neither length known it says 4096 of 4096.
void Tinfodialog::HttpWork(qint64 bytesSoFar, qint64 bytesTotal) {
    // Without an announced length the transfer's own total stands in, else the count so far.
    const qint64 total = Filelen >= 0 ? Filelen : bytesTotal >= 0 ? bytesTotal : bytesSoFar;
    StatusBar->showMessage(FillIn(Texts().progress, {QString::number(bytesSoFar), QString::number(total)}));
}

} // namespace trelvani::about
