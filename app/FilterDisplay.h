#pragma once

#include <QString>
#include <QStringList>

namespace trelvani::app {

// The items of a filter list as the filter display shows them. Unlike the engine, which splits at
// ";" only, this splits at blanks too and understands quoted items:
// - blanks and control characters (code 32 and below) before an item are skipped;
// - an item that begins with a double quote runs to the closing quote, without the quotes, and a
//   doubled quote inside stands for one;
// - any other item runs to the next ";" or the next character of code 32 or below;
// - after an item, blanks are skipped, then one ";" and the blanks behind it;
// - a ";" that is the last character of the text adds one empty item.
QStringList FilterDisplayItems(const QString& filter);

// "Filter:" and a carriage return, then every item followed by carriage return and line feed.
QString FilterDisplayText(const QString& filter);

} // namespace trelvani::app
