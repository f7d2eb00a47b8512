// The desktop's opener through the real xdg-open, in a desktop environment of the test's own: no
// program registered at first, then a viewer that notes what it was given.
#include "gui/Opener.h"
#include "tests/support/ScriptedServices.h"
#include "tests/support/TempTree.h"

#include <QStandardPaths>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using trelvani::gui::DesktopOpener;

namespace {

// Read as binary, so the comparison sees the exact bytes. A file that is not there gives an empty
// string, not an error.
std::string FileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the viewer wrote, once it has written it.
std::string AwaitText(const fs::path& file) {
    // The viewer may still be running when open() returns. The wait ends after 500 rounds of 10
    // ms, about five seconds; then the text is empty and the expectation fails instead of the test
    // hanging.
    for (int i = 0; i < 500 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return FileText(file);
}

// Each test starts with an environment in which nothing can be opened; registerViewer() then adds
// the one program, and must be called before open().
class OpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
            GTEST_SKIP() << "xdg-open is not installed (xdg-utils)";
        // No desktop, no browser, no registered program but ours.
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY"})
            unsetenv(name);
        // All four lookup folders lie in the temporary tree, so programs registered on the machine
        // running the test are not found.
        setenv("XDG_CONFIG_HOME", tree.folder("config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", tree.folder("config-dirs").c_str(), 1);
        setenv("XDG_DATA_HOME", tree.folder("data").c_str(), 1);
        setenv("XDG_DATA_DIRS", tree.folder("data-dirs").c_str(), 1);
        setenv("BROWSER", tree.path("kein-Browser").c_str(), 1);
        document = tree.file("Bericht mit Leerzeichen.txt", "Inhalt");
    }
    // A viewer for text files and web addresses that writes its argument to a file.
    void registerViewer() {
        // The script writes to a second name and renames it, as AwaitText() waits only for the
        // file to exist and could otherwise read it half written. printf adds no line feed, so the
        // text equals the argument.
        const fs::path viewer = tree.file("bin/viewer", "#!/bin/sh\nprintf '%s' \"$1\" >\"$0.seen.new\"\n"
                                                        "mv \"$0.seen.new\" \"$0.seen\"\n");
        fs::permissions(viewer, fs::perms::owner_all);
        tree.file("data/applications/trelvani-test-viewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + viewer.string() +
                      " %f\nMimeType=text/plain;\n");
        // Files reach the viewer through this default for text/plain, web addresses through
        // BROWSER below.
        tree.file("config/mimeapps.list",
                  "[Default Applications]\ntext/plain=trelvani-test-viewer.desktop\n");
        setenv("BROWSER", viewer.c_str(), 1);
        // The same name the script builds from $0, its own path.
        seen = viewer.string() + ".seen";
    }

    trelvani::test::TempTree tree;
    fs::path document;
    fs::path seen;
};

TEST_F(OpenerTest, NothingToOpenWithIsFalse) {
    DesktopOpener opener;
    EXPECT_FALSE(opener.open(QUrl::fromLocalFile(QString::fromStdString(document.string()))));
    EXPECT_FALSE(opener.open(QUrl(QStringLiteral("https://www.example.org/Seite?a=1&b=2"))));
}

TEST_F(OpenerTest, TheRegisteredProgramGetsTheFileOrAddress) {
    registerViewer();
    DesktopOpener opener;
    ASSERT_TRUE(opener.open(QUrl::fromLocalFile(QString::fromStdString(document.string()))));
    // The name holds blanks, so this also shows that the path arrives as one argument, and as a
    // path rather than a file URL.
    EXPECT_EQ(AwaitText(seen), document.string());
    // Without this, AwaitText() would find the first answer and return at once.
    fs::remove(seen);
    // "?" and "&" mean something to a shell; the address must come through whole.
    ASSERT_TRUE(opener.open(QUrl(QStringLiteral("https://www.example.org/Seite?a=1&b=2"))));
    EXPECT_EQ(AwaitText(seen), "https://www.example.org/Seite?a=1&b=2");
}

// Uses scripted services, so no program is started. A local file is named by its path, another
// address in full.
TEST(OpenOrSay, NamesWhatCouldNotBeOpened) {
    trelvani::test::ScriptedServices services;
    services.opener.succeeds = false;
    trelvani::gui::OpenOrSay(services.opener, services.prompt,
                             QUrl::fromLocalFile("/media/stick/Tolvrin.txt"));
    trelvani::gui::OpenOrSay(services.opener, services.prompt, QUrl("mailto:support@halvoren.de"));
    services.opener.succeeds = true;
    trelvani::gui::OpenOrSay(services.opener, services.prompt, QUrl("https://www.halvoren.de/"));
    ASSERT_EQ(services.prompt.shown().size(), 2);
    EXPECT_EQ(services.prompt.shown()[0].text,
              "/media/stick/Tolvrin.txt kann nicht geöffnet werden: kein Programm dafür eingerichtet.");
    EXPECT_EQ(services.prompt.shown()[1].text,
              "mailto:support@halvoren.de kann nicht geöffnet werden: kein Programm dafür eingerichtet.");
    // Counts failed attempts too: three were made, and only the two that failed gave a message.
    EXPECT_EQ(services.opener.opened.size(), 3);
}

} // namespace
