// The packed file table: what goes in comes out as whole records, in order, whichever folders the
// files share, and two entries are told to go to the same place without making their names.
#include "engine/FileList.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using trelvani::engine::Dateirec;
using trelvani::engine::FileList;

namespace {

// A path of the system's form from "/"-separated parts.
std::string P(std::string path) {
    for (char& c : path)
        if (c == '/')
            c = trelvani::platform::PathSeparator;
    return path;
}

} // namespace

TEST(FileList, RecordsComeBackWholeAndInOrder) {
    FileList table;
    const std::string longName(70000, 'x'); // more than a block of names
    const std::vector<Dateirec> given = {
        {P("/q/a/eins.txt"), P("/z/q/a/eins.txt"), 1.5, 10},
        {P("/q/a/zwei.txt"), P("/z/q/a/zwei.txt"), 2.5, 20},
        {P("/q/b/") + longName, P("/z/q/b/") + longName, 3.5, 30},
        {P("/q/b/drei"), P("/z/q/b/drei"), 4.5, 40},
        // A folder met again, as a second pattern's walk meets it.
        {P("/q/a/eins.txt"), P("/z/q/a/eins.txt"), 1.5, 10},
        {P("/q/b/\xc3\xa4 \n*"), P("/z/q/b/\xc3\xa4 \n*"), 5.5, 50},
    };
    for (const Dateirec& rec : given)
        table.push_back(rec);
    ASSERT_EQ(table.size(), given.size());
    for (std::size_t i = 0; i < given.size(); ++i) {
        SCOPED_TRACE(i);
        const Dateirec got = table[i];
        EXPECT_EQ(got.FileName, given[i].FileName);
        EXPECT_EQ(got.Destname, given[i].Destname);
        EXPECT_EQ(got.Filedate, given[i].Filedate);
        EXPECT_EQ(got.Filelen, given[i].Filelen);
        EXPECT_EQ(table.DestFolderOf(i) + std::string(table.NameOf(i)), given[i].Destname);
    }
    std::vector<std::string> names;
    for (const Dateirec& rec : table)
        names.push_back(rec.FileName);
    EXPECT_EQ(names.back(), given.back().FileName);
    table.clear();
    EXPECT_TRUE(table.empty());
}

TEST(FileList, SameDestinationIsTheSameFolderAndName) {
    FileList table;
    // Two sources on different drives whose paths below them agree go to one destination.
    table.Add(P("C:/daten/"), P("/z/daten/"), "a.txt", 0, 0);
    table.Add(P("D:/daten/"), P("/z/daten/"), "a.txt", 0, 0);
    table.Add(P("D:/daten/"), P("/z/daten/"), "A.txt", 0, 0);
    table.Add(P("C:/daten/"), P("/z/andere/"), "a.txt", 0, 0);
    table.Add(P("C:/daten/"), P("/z/daten/"), "a.txt", 0, 0);
    EXPECT_TRUE(table.SameDestination(0, 1));
    EXPECT_TRUE(table.SameDestination(0, 4));
    EXPECT_FALSE(table.SameDestination(1, 2))
        << "letter case counts here; the medium's folding is the pass's";
    EXPECT_FALSE(table.SameDestination(0, 3));
}
