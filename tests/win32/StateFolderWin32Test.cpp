// The per-user places in Windows paths: drive letters and "\" between folders.
#include "common/StateFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using trelvani::common::FormStateLocations;
using trelvani::common::RunRecordFolder;
using trelvani::common::WithIniExtension;

TEST(StateFolderWin32, FormStateLocationsTable) {
    struct Case {
        std::string appData, programFile, stateFolder, stateFileName;
    };
    const Case cases[] = {
        {"C:\\Users\\anna\\AppData\\Roaming\\", "C:\\Programme\\Trelvani\\Trelvani.exe",
         "C:\\Users\\anna\\AppData\\Roaming\\Halvoren\\Trelvani\\",
         "C:\\Users\\anna\\AppData\\Roaming\\Halvoren\\Trelvani\\Trelvani.ini"},
        {"C:\\Users\\anna\\AppData\\Roaming", "C:\\Programme\\Trelvani\\trelvani-cli.exe",
         "C:\\Users\\anna\\AppData\\Roaming\\Halvoren\\trelvani-cli\\",
         "C:\\Users\\anna\\AppData\\Roaming\\Halvoren\\trelvani-cli\\trelvani-cli.ini"},
        // only the last extension goes; a dot in a folder name is no extension
        {"D:\\", "E:\\x.y\\Trelvani.bin.exe", "D:\\Halvoren\\Trelvani.bin\\",
         "D:\\Halvoren\\Trelvani.bin\\Trelvani.bin.ini"},
        {"D:\\", "E:\\x.y\\Trelvani", "D:\\Halvoren\\Trelvani\\", "D:\\Halvoren\\Trelvani\\Trelvani.ini"},
        // a copy under another name has its own place, whatever letters its name has
        {"D:\\", "E:\\Bücher-Kopie.exe", "D:\\Halvoren\\Bücher-Kopie\\",
         "D:\\Halvoren\\Bücher-Kopie\\Bücher-Kopie.ini"},
        // a "/" is no separator here
        {"D:\\", "E:\\a/b.exe", "D:\\Halvoren\\a/b\\", "D:\\Halvoren\\a/b\\a/b.ini"},
        // no application-data folder: a folder at the root of the current drive
        {"", "C:\\Programme\\Trelvani\\Trelvani.exe", "\\Halvoren\\Trelvani\\",
         "\\Halvoren\\Trelvani\\Trelvani.ini"},
    };
    for (const Case& c : cases) {
        const auto l = FormStateLocations(c.appData, "C:\\Users\\anna\\Documents\\", c.programFile);
        EXPECT_EQ(l.StateFolder, c.stateFolder) << c.appData << " " << c.programFile;
        EXPECT_EQ(l.StateFileName, c.stateFileName) << c.appData << " " << c.programFile;
        EXPECT_EQ(l.DocumentsFolder, "C:\\Users\\anna\\Documents\\");
        EXPECT_EQ(RunRecordFolder(l), c.stateFolder + "runs\\");
    }
}

TEST(StateFolderWin32, WithIniExtensionKeepsTheFolder) {
    EXPECT_EQ(WithIniExtension("C:\\Programme\\x.y\\Trelvani"), "C:\\Programme\\x.y\\Trelvani.ini");
    EXPECT_EQ(WithIniExtension("C:\\Programme\\x\\Trelvani.exe"), "C:\\Programme\\x\\Trelvani.ini");
    EXPECT_EQ(WithIniExtension("\\\\server\\freigabe\\Trelvani.exe"), "\\\\server\\freigabe\\Trelvani.ini");
}

} // namespace
