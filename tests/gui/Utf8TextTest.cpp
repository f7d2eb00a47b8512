// The window's texts reach the engine, the INI files and the platform layer as UTF-8, whatever the
// user's locale.
#include "gui/Utf8Text.h"

#include <QString>
#include <gtest/gtest.h>

TEST(Utf8Text, WindowTextsBecomeUtf8Bytes) {
    const struct {
        QString text;
        std::string bytes;
    } cases[] = {
        {QString(), ""},
        {QStringLiteral("/home/jörg/Länder"), "/home/j\xC3\xB6rg/L\xC3\xA4nder"},
        {QStringLiteral("Ärger €"), "\xC3\x84rger \xE2\x82\xAC"},
        {QString::fromUtf16(u"\U0001D11E.txt"), "\xF0\x9D\x84\x9E.txt"},
        // A lone surrogate has no UTF-8 form: it becomes a question mark, never a broken byte.
        {QString(QChar(0xD800)) + QStringLiteral("x"), "?x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trelvani::gui::Utf8(c.text), c.bytes) << c.text.toStdString();
}
