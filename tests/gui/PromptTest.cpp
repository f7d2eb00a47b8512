// The real message boxes: what they show and how they are answered.
#include "gui/Prompt.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using trelvani::gui::MessageBoxPrompt;

namespace {

struct Seen {
    QString title;
    QString text;
    Qt::TextFormat labelFormat = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

// Once the next box is up: notes what it shows, then clicks the button captioned press.
void ArmAnswer(const QString& press, Seen& seen) {
    QTimer::singleShot(0, [press, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            seen.labelFormat = label->textFormat();
        QPushButton* target = nullptr;
        for (auto* b : box->findChildren<QPushButton*>()) {
            seen.buttons << b->text();
            if (b->text() == press)
                target = b;
        }
        ASSERT_NE(target, nullptr) << press.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
    });
}

} // namespace

// A server's or a file's text reaches a box as it stands: markup is shown, never followed.
TEST(MessageBoxPrompt, TextsAreShownAsPlainTextAndAnsweredJaOrNein) {
    MessageBoxPrompt prompt;
    const QString hostile =
        QStringLiteral("Fehler: <a href=\"https://example.invalid/\">hier klicken</a> <b>jetzt</b>");
    Seen seen;
    ArmAnswer(QStringLiteral("&Nein"), seen);
    EXPECT_FALSE(prompt.informationYesNo(hostile));
    EXPECT_EQ(seen.title, "Trelvani");
    EXPECT_EQ(seen.text, hostile);
    EXPECT_EQ(seen.labelFormat, Qt::PlainText);
    EXPECT_TRUE(seen.buttons.contains(QStringLiteral("&Ja")));

    Seen second;
    ArmAnswer(QStringLiteral("&Ja"), second);
    EXPECT_TRUE(prompt.confirmation(QStringLiteral("Kopieren/Synchronisieren vom Pfad <i>a</i> nach b?")));
    EXPECT_EQ(second.labelFormat, Qt::PlainText);
}

// A result that is not clean does not look like one.
TEST(MessageBoxPrompt, EachKindHasItsIcon) {
    MessageBoxPrompt prompt;
    struct Case {
        std::function<bool()> show;
        QMessageBox::Icon icon;
    };
    const QString text = QStringLiteral("Kopieren beendet");
    const Case cases[] = {
        {[&] { return prompt.informationYesNo(text); }, QMessageBox::Information},
        {[&] { return prompt.warningYesNo(text); }, QMessageBox::Warning},
        {[&] { return prompt.confirmation(text); }, QMessageBox::Question},
    };
    for (const auto& c : cases) {
        Seen seen;
        ArmAnswer(QStringLiteral("&Ja"), seen);
        EXPECT_TRUE(c.show());
        EXPECT_EQ(seen.icon, c.icon);
    }
}
