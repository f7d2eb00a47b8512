/*
 * Splits a filter text into items in one pass and lists them under a heading. The index only moves
 * forward: each round takes one item, then the gap behind it with at most one delimiter.
 */
#include "app/FilterDisplay.h"

namespace trelvani::app {

namespace {

// Code 32 and below, but not the end of the text.
bool IsBlank(QChar c) {
    return c.unicode() >= 1 && c.unicode() <= 32;
}

} // namespace

QStringList FilterDisplayItems(const QString& filter) {
    // A NUL character ends the text, as it ends a C string.
    const QString text = filter.left(filter.indexOf(QChar(0)) < 0 ? filter.size() : filter.indexOf(QChar(0)));
    const qsizetype n = text.size();
    const QChar quote(u'"'), delimiter(u';');
    QStringList items;
    qsizetype i = 0;
    while (i < n && IsBlank(text[i]))
        ++i;
    // Each round must move i. A NUL would stop it, being neither blank nor part of an unquoted
    // item, which is why the text is cut there first.
    while (i < n) {
        QString item;
        if (text[i] == quote) {
            ++i;
            while (i < n) {
                if (text[i] == quote) {
                    // "a""b" in quotes gives a"b; a missing closing quote lets the item run to the
                    // end.
                    if (i + 1 < n && text[i + 1] == quote) {
                        item += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < n && text[i].unicode() > 32 && text[i] != delimiter)
                ++i;
            item = text.mid(start, i - start);
        }
        items << item;
        while (i < n && IsBlank(text[i]))
            ++i;
        if (i < n && text[i] == delimiter) {
            // Tested before i moves: "a;" gives "a" and an empty item, but "a; " gives only "a".
            if (i + 1 == n)
                items << QString();
            do
                ++i;
            while (i < n && IsBlank(text[i]));
        }
    }
    return items;
}

QString FilterDisplayText(const QString& filter) {
    QString text = QStringLiteral("Filter:\r");
    for (const QString& item : FilterDisplayItems(filter))
        text += item + QStringLiteral("\r\n");
    return text;
}

} // namespace trelvani::app
