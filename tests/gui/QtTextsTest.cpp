// Qt's own texts in the program's language: standard buttons and key names in German.
#include "gui/QtTexts.h"

#include <QDialogButtonBox>
#include <QKeySequence>
#include <QPushButton>
#include <gtest/gtest.h>

// Loads the translations before building the button box, so that its captions are looked up in
// German; a failed load ends the test there, since the later comparisons would only fail too.
TEST(QtTexts, StandardButtonsAndKeyNamesAreGerman) {
    ASSERT_TRUE(trelvani::gui::UseGermanQtTexts()) << "Qt's German translations are not installed";
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(box.button(QDialogButtonBox::Save)->text(), QStringLiteral("Speichern"));
    // NativeText gives the translated modifier name; PortableText would stay "Ctrl+K" in any
    // language.
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_K).toString(QKeySequence::NativeText),
              QStringLiteral("Strg+K"));
    EXPECT_TRUE(trelvani::gui::UseGermanQtTexts()) << "a second call keeps the first";
}
