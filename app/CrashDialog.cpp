/*
 * Builds the window for an uncaught error and carries the user's answer back to the caller. Each
 * action button stores its choice through choose() and ends the dialog; Ask() runs it modally and
 * reads the stored choice once exec() returns. The mail link and the button for the report's text
 * leave the dialog open, so either can be used before choosing.
 */
#include "app/CrashDialog.h"

#include "gui/Opener.h"
#include "gui/ProgramTitle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace trelvani::app {

namespace {

// The report travels as the body of the mail: the result has the form
// mailto:address?subject=...&body=...
QUrl MailUrl(const QString& address, const QString& report) {
    QUrl url(QStringLiteral("mailto:") + address);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), gui::ProgramTitle() + QStringLiteral(" bug report"));
    query.addQueryItem(QStringLiteral("body"), report);
    url.setQuery(query);
    return url;
}

} // namespace

// The opener is kept by reference in the link's handler, so it must outlive the dialog.
CrashDialog::CrashDialog(const QString& report, const QString& supportAddress, gui::Opener& opener,
                         QWidget* parent)
    : QDialog(parent)
    , details_(new QPlainTextEdit(report, this)) {
    setObjectName(QStringLiteral("CrashDialog"));
    setWindowTitle(gui::ProgramTitle());

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    auto* message = new QLabel(QStringLiteral("An error occurred in the application."), this);
    message->setObjectName(QStringLiteral("message"));
    // The target "mail" is only there to make the label emit linkActivated; the handler ignores it
    // and opens the URL built below.
    auto* send = new QLabel(QStringLiteral("<a href=\"mail\">send bug report</a>"), this);
    send->setObjectName(QStringLiteral("sendReport"));
    const QUrl mail = MailUrl(supportAddress, report);
    connect(send, &QLabel::linkActivated, this, [&opener, mail] { opener.open(mail); });

    details_->setObjectName(QStringLiteral("details"));
    details_->setReadOnly(true);
    // Hidden explicitly, so showing the dialog does not show it as well.
    details_->setVisible(false);
    details_->setMinimumSize(480, 160);

    auto* show = new QPushButton(QStringLiteral("show bug report"), this);
    show->setObjectName(QStringLiteral("showReport"));
    connect(show, &QPushButton::clicked, this, [this] { details_->setVisible(!details_->isVisible()); });
    const std::pair<const char*, CrashReporter::Choice> actions[] = {
        {"continue application", CrashReporter::Choice::Continue},
        {"restart application", CrashReporter::Choice::Restart},
        {"close application", CrashReporter::Choice::Close},
    };

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(message, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(send);
    buttons->addStretch(1);
    buttons->addWidget(show);
    for (const auto& [text, choice] : actions) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        // The first word names the button: "restart application" gives "restart". A new wording
        // can change the name.
        button->setObjectName(QString::fromLatin1(text).section(QLatin1Char(' '), 0, 0));
        // The choice is copied into the handler, because the array ends with the constructor.
        connect(button, &QPushButton::clicked, this, [this, c = choice] { choose(c); });
        buttons->addWidget(button);
        if (choice == CrashReporter::Choice::Continue)
            button->setDefault(true);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(details_, 1);
    layout->addLayout(buttons);
}

// Accepting ends the exec() in Ask(), which looks at choice_ and not at the dialog's result code.
void CrashDialog::choose(CrashReporter::Choice choice) {
    choice_ = choice;
    accept();
}

CrashReporter::Choice CrashDialog::Ask(const QString& report, const QString& supportAddress,
                                       gui::Opener& opener) {
    // Without an active window the parent is null and the dialog stands alone.
    CrashDialog dialog(report, supportAddress, opener, QApplication::activeWindow());
    dialog.exec();
    return dialog.choice();
}

} // namespace trelvani::app
