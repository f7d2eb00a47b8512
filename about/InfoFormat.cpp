/*
 * Converts between plain values and the texts the about dialog shows or reads: numbers, dates,
 * file names, hints, dialog filters and the server's version. The functions keep no state and work
 * only on their arguments, and a locale is passed in where one matters. FixedTwo makes the numbers
 * that FillIn then puts into a pattern, and ReadServerVersion goes the other way, from a
 * downloaded text to a number or an error text.
 */
#include "about/InfoFormat.h"

#include "about/InfoTexts.h"
#include "common/NumberText.h"

namespace trelvani::about {

// QString::asprintf writes a point in every locale, so exactly one character needs replacing:
// 1234.5 becomes "1234,50" with a German locale.
QString FixedTwo(double value, const QLocale& locale) {
    QString text = QString::asprintf("%.2f", value);
    return text.replace(QLatin1Char('.'), locale.decimalPoint());
}

// Goes over the pattern once and never rescans a filled-in value, so a "%" inside a value is
// harmless. "50%% of %d" with the value 7 gives "50% of 7". The letter after the "%" does not
// format anything; the values come ready as text.
QString FillIn(const QString& pattern, const QStringList& values) {
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // A "%" at the very end has no letter after it and is copied like any other character.
        if (c != QLatin1Char('%') || i + 1 == pattern.size()) {
            out += c;
            continue;
        }
        const QChar kind = pattern.at(i + 1);
        if (kind == QLatin1Char('%')) {
            out += kind;
            ++i;
        } else if (kind == QLatin1Char('f') || kind == QLatin1Char('d') || kind == QLatin1Char('s')) {
            // value() gives an empty string when there are fewer values than places; surplus
            // values are ignored.
            out += values.value(next++);
            ++i;
        } else {
            // Only the "%" is copied; the next round handles the character after it, so "%1" stays
            // as it is for a later arg().
            out += c;
        }
    }
    return out;
}

namespace {

// The long time format with its time-zone fields taken out: the clock time is local anyway.
QString TimeFormatWithoutZone(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        // Between single quotes a "t" is literal text and has to stay. A doubled quote toggles
        // twice and so leaves the state as it was. "HH:mm:ss t" becomes "HH:mm:ss" after trimming.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    return out.trimmed();
}

} // namespace

QString DateTimeText(const QDateTime& when, const QLocale& locale) {
    QString text = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(when.time(), TimeFormatWithoutZone(locale));
    return text;
}

QString ChangeFileExt(const QString& name, const QString& extension) {
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder: "/a.b/prog" gets the extension added, while
    // "a.tar.gz" loses only ".gz". Only "/" counts as a separator, so paths must be in Qt's form.
    return (dot > slash ? name.left(dot) : name) + extension;
}

// The first bar divides; further bars stay in the text. Both parts are escaped, because the
// tooltip is HTML and a "<" would otherwise start a tag.
QString HintToolTip(const QString& hint) {
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return hint.toHtmlEscaped();
    return QStringLiteral("<b>%1</b><br>%2")
        .arg(hint.left(bar).toHtmlEscaped(), hint.mid(bar + 1).toHtmlEscaped());
}

QStringList DialogFilters(const QString& classicFilter) {
    const QStringList parts = classicFilter.split(QLatin1Char('|'));
    QStringList filters;
    // Walks in pairs and drops a description without patterns. "Images|*.png;*.jpg" becomes
    // "Images (*.png *.jpg)", since Qt separates patterns by blanks.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = parts.at(i + 1);
        const QString shown = QStringLiteral("(%1)").arg(patterns);
        // Qt takes the patterns from the parentheses; a description that shows them already stays as it is.
        filters.append(parts.at(i).contains(shown)
                           ? parts.at(i)
                           : parts.at(i) + QLatin1Char(' ') +
                                 QString(shown).replace(QLatin1Char(';'), QLatin1Char(' ')));
    }
    return filters;
}

ServerVersion ReadServerVersion(const QString& text) {
    qsizetype end = 0;
    // Compares with ASCII digits only, so other Unicode digits end the run. "2,61" followed by a
    // line of notes gives the run "2,61"; text that starts with a letter gives an empty run.
    while (end < text.size() && ((text.at(end) >= QLatin1Char('0') && text.at(end) <= QLatin1Char('9')) ||
                                 text.at(end) == QLatin1Char(',')))
        ++end;
    const QString run = text.left(end);
    // The run is ASCII, so its UTF-8 form is the same text.
    if (auto value = common::ParseFloat(run.toStdString(), common::NumberFormat{","}))
        return {value, {}};
    return {std::nullopt, NotAFloatText(run)};
}

} // namespace trelvani::about
