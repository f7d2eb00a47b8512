/*
 * Checks where the program keeps its state and how the folders for it are found and made.
 * FormStateLocations and WithIniExtension turn given paths into new ones and need no disk.
 * SpecialFolder depends on the environment, so its tests share a fixture that saves HOME and
 * XDG_CONFIG_HOME and puts them back. CreatePrivateFolder and InitStateLocations make real folders
 * in a temporary tree, where the mode bits are checked; the latter runs in a child process because
 * its result is formed only once.
 */
#include "common/StateFolder.h"
#include "platform/KnownFolders.h"

#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using trelvani::common::FormStateLocations;
using trelvani::common::WithIniExtension;
using trelvani::platform::SpecialFolder;
using trelvani::platform::SpecialFolderId;
using trelvani::test::TempTree;

TEST(StateFolderTest, FormStateLocationsTable) {
    struct Case {
        std::string appData, programFile, stateFolder, stateFileName;
    };
    // The program's name without its last extension gives both the folder and the file. For
    // trelvani.bin.exe that is trelvani.bin, and .ini is then added to it; taking ".bin" for
    // another extension would give trelvani.ini.
    const Case cases[] = {
        {"/home/u/.config/", "/opt/x/trelvani", "/home/u/.config/Halvoren/trelvani/",
         "/home/u/.config/Halvoren/trelvani/trelvani.ini"},
        {"/home/u/.config", "/opt/x/trelvani", "/home/u/.config/Halvoren/trelvani/",
         "/home/u/.config/Halvoren/trelvani/trelvani.ini"},
        {"/home/u/.config/", "/opt/x/Trelvani.exe", "/home/u/.config/Halvoren/Trelvani/",
         "/home/u/.config/Halvoren/Trelvani/Trelvani.ini"},
        // only the last extension goes; a dot in a folder name is no extension
        {"/c/", "/opt/x.y/trelvani.bin.exe", "/c/Halvoren/trelvani.bin/",
         "/c/Halvoren/trelvani.bin/trelvani.bin.ini"},
        {"/c/", "/opt/x.y/trelvani", "/c/Halvoren/trelvani/", "/c/Halvoren/trelvani/trelvani.ini"},
        // a copy under another name has its own place
        {"/c/", "/opt/x/Bücher-Kopie", "/c/Halvoren/Bücher-Kopie/",
         "/c/Halvoren/Bücher-Kopie/Bücher-Kopie.ini"},
        // no application-data folder: a folder at the root
        {"", "/opt/x/trelvani", "/Halvoren/trelvani/", "/Halvoren/trelvani/trelvani.ini"},
    };
    for (const Case& c : cases) {
        const auto l = FormStateLocations(c.appData, "/home/u/Dokumente/", c.programFile);
        EXPECT_EQ(l.StateFolder, c.stateFolder) << c.appData << " " << c.programFile;
        EXPECT_EQ(l.StateFileName, c.stateFileName) << c.appData << " " << c.programFile;
        EXPECT_EQ(l.DocumentsFolder, "/home/u/Dokumente/");
    }
}

TEST(StateFolderTest, WithIniExtensionKeepsTheFolder) {
    // The search for an extension must stop at the last separator, otherwise the dot in x.y would
    // turn this path into /opt/x.ini.
    EXPECT_EQ(WithIniExtension("/opt/x.y/trelvani"), "/opt/x.y/trelvani.ini");
    EXPECT_EQ(WithIniExtension("/opt/x/Trelvani.exe"), "/opt/x/Trelvani.ini");
}

// Sets HOME and XDG_CONFIG_HOME for one test and puts the old values back afterwards.
class SpecialFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            // An unset variable is kept as nullopt, apart from one that is set but empty, so
            // TearDown can restore either state. The value is copied because a later setenv may
            // invalidate what getenv returned.
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_)
            Set(name, value);
    }
    static void Set(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(SpecialFolderTest, FoldersFromTheEnvironment) {
    // "@" stands for the temporary folder.
    struct Case {
        const char* what;
        std::optional<std::string> home, configHome;
        std::string userDirsFile, userDirs; // written below "@" when not empty
        bool documentsExists;
        std::string appData;
        std::optional<std::string> documents; // not checked where it depends on the machine
    };
    const std::string userDirs = "# written by xdg-user-dirs-update\n"
                                 "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                 "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    // The documents folder comes from user-dirs.dirs if that file names one, with $HOME replaced;
    // it wins over an existing home/Documents and need not exist itself. Without the file,
    // home/Documents is taken if it is there, otherwise home. A relative XDG_CONFIG_HOME is
    // ignored in favour of .config below home.
    const Case cases[] = {
        {"config home set", "@/home", "@/cfg", "", "", false, "@/cfg/", "@/home/"},
        {"config home with separator", "@/home", "@/cfg/", "", "", true, "@/cfg/", "@/home/Documents/"},
        {"config home unset", "@/home", std::nullopt, "", "", false, "@/home/.config/", "@/home/"},
        {"config home relative", "@/home", "cfg", "", "", false, "@/home/.config/", "@/home/"},
        {"user dirs in config home", "@/home", "@/cfg", "cfg/user-dirs.dirs", userDirs, true, "@/cfg/",
         "@/home/Dokumente/"},
        {"user dirs in default config home", "@/home", std::nullopt, "home/.config/user-dirs.dirs", userDirs,
         false, "@/home/.config/", "@/home/Dokumente/"},
        {"user dirs with absolute path", "@/home", "@/cfg", "cfg/user-dirs.dirs",
         "XDG_DOCUMENTS_DIR=\"@/Bücher\"\n", true, "@/cfg/", "@/Bücher/"},
        {"home with separator", "@/home/", std::nullopt, "home/.config/user-dirs.dirs", userDirs, false,
         "@/home/.config/", "@/home/Dokumente/"},
        {"home is the root", "/", std::nullopt, "", "", false, "/.config/", std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case gets a tree of its own, so a Documents folder or user-dirs.dirs from an
        // earlier case cannot decide a later one.
        TempTree tree;
        const std::string at = tree.root().string();
        const auto expand = [&](std::string s) {
            // Every "@" is replaced, one per pass. The path put in must hold no "@" itself, or the
            // loop would not end.
            for (std::size_t p; (p = s.find('@')) != std::string::npos;)
                s.replace(p, 1, at);
            return s;
        };
        tree.folder("home");
        if (c.documentsExists)
            tree.folder("home/Documents");
        if (!c.userDirsFile.empty())
            tree.file(c.userDirsFile, expand(c.userDirs));
        Set("HOME", c.home ? std::optional(expand(*c.home)) : std::nullopt);
        Set("XDG_CONFIG_HOME", c.configHome ? std::optional(expand(*c.configHome)) : std::nullopt);

        EXPECT_EQ(SpecialFolder(SpecialFolderId::ApplicationData), expand(c.appData)) << c.what;
        if (c.documents) {
            EXPECT_EQ(SpecialFolder(SpecialFolderId::Documents), expand(*c.documents)) << c.what;
        }
    }
}

TEST_F(SpecialFolderTest, AUserDirsFileThatIsNoPlainFileIsNotRead) {
    // A pipe would hold the start up forever; the documents folder then falls back to home.
    TempTree tree;
    tree.folder("home");
    tree.folder("cfg");
    // Nobody opens the other end of the pipe, so an ordinary open for reading would wait and the
    // test would never finish.
    ASSERT_EQ(mkfifo(tree.path("cfg/user-dirs.dirs").c_str(), 0600), 0);
    Set("HOME", tree.path("home").string());
    Set("XDG_CONFIG_HOME", tree.path("cfg").string());
    EXPECT_EQ(SpecialFolder(SpecialFolderId::Documents), tree.path("home").string() + "/");
}

TEST_F(SpecialFolderTest, WithoutHomeTheUserDatabaseGivesIt) {
    const passwd* pw = getpwuid(getuid());
    // The expected path is built from this entry, so the test first makes sure that there is one
    // and that it is absolute.
    ASSERT_TRUE(pw && pw->pw_dir && pw->pw_dir[0] == '/');
    const std::string home = pw->pw_dir;
    Set("HOME", std::nullopt);
    Set("XDG_CONFIG_HOME", std::nullopt);
    // A home of "/" must give "/.config/" and not a doubled separator, hence the empty text in
    // that case.
    EXPECT_EQ(SpecialFolder(SpecialFolderId::ApplicationData), (home == "/" ? "" : home) + "/.config/");
}

TEST(CreatePrivateFolderTest, MakesMissingFoldersTheUsersAloneAndLeavesOthersAsTheyAre) {
    namespace fs = std::filesystem;
    TempTree tree;
    // With no mask at work, the 0700 checked below can only come from the function itself.
    const mode_t oldMask = umask(0);
    tree.folder("offen");
    fs::permissions(tree.path("offen"), fs::perms(0777));
    EXPECT_TRUE(
        trelvani::platform::CreatePrivateFolder(tree.path("offen/Halvoren/Bücher/trelvani/").string()));
    umask(oldMask);
    EXPECT_EQ(fs::status(tree.path("offen")).permissions(), fs::perms(0777));
    // Every level that was missing must be private, not just the last one.
    for (const char* made : {"offen/Halvoren", "offen/Halvoren/Bücher", "offen/Halvoren/Bücher/trelvani"})
        EXPECT_EQ(fs::status(tree.path(made)).permissions(), fs::perms(0700)) << made;
    // A folder that is already there counts as success, and its mode is not tightened.
    EXPECT_TRUE(trelvani::platform::CreatePrivateFolder(tree.path("offen").string()));
    EXPECT_EQ(fs::status(tree.path("offen")).permissions(), fs::perms(0777));
    // A plain file stands where a folder would be needed, so nothing can be made below it.
    tree.file("file");
    EXPECT_FALSE(trelvani::platform::CreatePrivateFolder(tree.path("file/sub").string()));
}

TEST(StateFolderTest, TheStartMakesTheStateFolderPrivate) {
    namespace fs = std::filesystem;
    TempTree tree;
    // The locations are formed once per process: a child of its own forms them here.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Folders made with the usual 0777 would come out as 0755 here, so 0700 shows that the
        // program asks for it. Mask and variable change in the child only.
        umask(022);
        setenv("XDG_CONFIG_HOME", tree.path("cfg").c_str(), 1);
        const std::string folder = trelvani::common::InitStateLocations().StateFolder;
        // The exit status carries the result to the parent. _exit runs no destructors, so the
        // child does not remove the tree that the parent still has to look at.
        _exit(folder.rfind(tree.path("cfg/Halvoren/").string(), 0) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The third folder is named after the running test program, so it is found by listing instead
    // of by name. cfg did not exist before either and must be private as well.
    std::vector<fs::path> made{tree.path("cfg"), tree.path("cfg/Halvoren")};
    for (const auto& e : fs::directory_iterator(tree.path("cfg/Halvoren")))
        made.push_back(e.path());
    ASSERT_EQ(made.size(), 3u);
    for (const auto& folder : made)
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700)) << folder;
}

} // namespace
