#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

namespace trelvani::about {

// A number as the texts' %f writes it: fixed, two decimals, the locale's decimal separator and no
// thousands separator.
QString FixedTwo(double value, const QLocale& locale);

// Fills the %f, %d and %s of a text in order with the given values; "%%" is one "%".
QString FillIn(const QString& pattern, const QStringList& values);

// The date in the locale's short format, a blank and the time in its long format without the time
// zone; the time is left out when it is exactly midnight.
QString DateTimeText(const QDateTime& when, const QLocale& locale);

// The name with its extension (from the last dot of the name part on) replaced, or added.
QString ChangeFileExt(const QString& name, const QString& extension);

// A hint "title|text" as a tooltip: the title bold above the text; without a bar, only the text.
QString HintToolTip(const QString& hint);

// The classic filter form "description|patterns|..." as the entries of a Qt file dialog.
QStringList DialogFilters(const QString& classicFilter);

// The server's version text: the longest leading run of digits and commas, read with a comma as
// decimal separator. The value, or the conversion error text.
struct ServerVersion {
    std::optional<double> value;
    QString error;
};
ServerVersion ReadServerVersion(const QString& text);

} // namespace trelvani::about
