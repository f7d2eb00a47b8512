// The run's names in Windows paths.
#include "engine/Run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RunWin32, ReportFileNameIsInTheDestinationFolder) {
    struct Case {
        std::string destination, report;
    };
    const Case cases[] = {
        {"E:\\Sicherung", "E:\\Sicherung\\Tolvrin.txt"},
        {"E:\\Sicherung\\", "E:\\Sicherung\\Tolvrin.txt"},
        {"E:\\", "E:\\Tolvrin.txt"},
        {"\\\\server\\freigabe\\Bücher", "\\\\server\\freigabe\\Bücher\\Tolvrin.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trelvani::engine::ReportFileName(c.destination), c.report) << c.destination;
}

} // namespace
