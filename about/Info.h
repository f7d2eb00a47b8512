#pragma once

#include "gui/Services.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;
class QSslConfiguration;
class QStatusBar;

namespace trelvani::about {

class UpdateClient;

// The about dialog: version, file date, home page, and the update check. Not modal; it frees itself
// when closed, so several can be open at once. Controls keep the names of the form (objectName too).
class Tinfodialog : public QDialog {
    Q_OBJECT
public:
    explicit Tinfodialog(gui::Services services, QWidget* parent = nullptr);
    ~Tinfodialog() override;

    QString Version; // filled when shown
    QString Zipname;
    QString Homepage;
    QString Mailadresse;
    QString DownloadFolder; // where the ".ver" file and the archive lie; HTTPS only
    // The program whose folder the archive is proposed in when the user may keep files there;
    // the running program unless a test points it elsewhere.
    QString ProgramFileName;

    // The certificate authorities to trust instead of the system's (verification stays on).
    void setTlsConfiguration(const QSslConfiguration& configuration);
    // True while an update check runs: the dialog then refuses to start another, and closing it
    // stops the check first.
    bool checkRunning() const { return checkRunning_; }

    // The version file is a number and perhaps a few lines about the release; 64 KiB is far more
    // than that and still nothing to hold in memory.
    static constexpr qint64 VersionFileLimit = 64 * 1024;
    // The program's archive is a few MiB; this leaves ample room and still bounds the disk that a
    // broken or hostile server can fill.
    static constexpr qint64 ArchiveLimit = qint64(512) * 1024 * 1024;
    // Other limits, so that tests can pass them without sending hundreds of MiB.
    void setSizeLimits(qint64 versionFile, qint64 archive) {
        versionFileLimit_ = versionFile;
        archiveLimit_ = archive;
    }

    QLabel* versionlabel;
    QLabel* datumlabel;
    QLabel* copyrightlabel;
    QLabel* homepagelabel;
    QPushButton* okbut;
    QPushButton* getnewversion;
    QPushButton* homepagebut;
    QPushButton* emailbut;
    QPushButton* SpendenButton;
    QStatusBar* StatusBar;
    QList<QIcon> ImageList1;

public slots:
    void Okbutclick();
    void Getnewversionclick();
    void Homepagebutclick();
    void Emailbutclick();
    void SpendenButtonClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void CheckForUpdate();
    void HttpWork(qint64 bytesSoFar, qint64 bytesTotal);

    gui::Services services_;
    UpdateClient* http_;
    qint64 Filelen = -1;
    qint64 versionFileLimit_ = VersionFileLimit;
    qint64 archiveLimit_ = ArchiveLimit;
    bool shown_ = false;
    bool checkRunning_ = false;
    bool closeWanted_ = false; // closed during the check: closes once the check has unwound
};

} // namespace trelvani::about
