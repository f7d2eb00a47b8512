/*
 * Checks how a filter text is split into its items and how these are laid out in the message,
 * using a table of inputs for the splitting and complete expected texts for the layout.
 */
#include "app/FilterDisplay.h"

#include <gtest/gtest.h>

using trelvani::app::FilterDisplayItems;
using trelvani::app::FilterDisplayText;

TEST(FilterDisplay, SplitsAtSemicolonsAndBlanksAndUnderstandsQuotes) {
    struct Case {
        QString filter;
        QStringList items;
    };
    // A semicolon at the very end leaves an empty last item, but a blank after it takes that away:
    // "*.txt;" gives two items, "*.txt; " one.
    const Case cases[] = {
        {"*.*", {"*.*"}},
        {"*.txt;*.doc", {"*.txt", "*.doc"}},
        {"*.txt; *.doc", {"*.txt", "*.doc"}},
        {"  *.txt  ;  *.doc  ", {"*.txt", "*.doc"}},
        {"*.txt *.doc", {"*.txt", "*.doc"}},
        {"a\tb\nc", {"a", "b", "c"}},
        {"*.txt;", {"*.txt", ""}},
        {"*.txt; ", {"*.txt"}},
        {";*.txt", {"", "*.txt"}},
        {"a;;b", {"a", "", "b"}},
        {"\"Meine Briefe.doc\";*.txt", {"Meine Briefe.doc", "*.txt"}},
        {"\"sagt \"\"hallo\"\"\"", {"sagt \"hallo\""}},
        {"\"offen", {"offen"}},
        {"\"a\"b;c", {"a", "b", "c"}},
        {"x\"y\"", {"x\"y\""}},
        {"\"\";x", {"", "x"}},
        {"Bücher*;€*", {"Bücher*", "€*"}},
        {"", {}},
        {"   ", {}},
        {QString("a") + QChar(0) + "b", {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        EXPECT_EQ(FilterDisplayItems(c.filter), c.items);
    }
}

TEST(FilterDisplay, MessageHasTheItemsOnLinesOfTheirOwn) {
    EXPECT_EQ(FilterDisplayText("*.txt; *.doc"), "Filter:\r*.txt\r\n*.doc\r\n");
    // The heading ends in a lone CR and each item in CR LF, so the empty second item becomes a
    // blank line.
    EXPECT_EQ(FilterDisplayText("*.txt;"), "Filter:\r*.txt\r\n\r\n");
    EXPECT_EQ(FilterDisplayText(""), "Filter:\r");
}
