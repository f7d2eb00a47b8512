/*
 * Checks IsUsersOwnPlace against real folders, files and links whose owners are changed with
 * lchown, which is why both tests need root and skip otherwise. The first builds a tree, asks for
 * a table of paths and then makes sure that asking created nothing in the system's folders. The
 * second asks about the same two folders as root and as an unprivileged user and expects opposite
 * answers.
 */
#include "platform/UserPlace.h"

#include "tests/support/TempTree.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using trelvani::platform::IsUsersOwnPlace;

constexpr uid_t Other = 65534; // nobody

// A name nobody else uses in the system's folders; the function only looks, it never writes.
std::string ProbeName() {
    // Process id and random number make it practically certain that no such file exists, so a file
    // found afterwards would come from the function under test.
    return "trelvani-probe-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}()) +
           ".ini";
}

// lchown changes a link itself, not what it points to. The number serves as user and group alike.
// A failed ASSERT here leaves only this helper; the calling test runs on, marked as failed.
void GiveTo(const fs::path& p, uid_t uid) {
    ASSERT_EQ(lchown(p.c_str(), uid, uid), 0) << p;
}

// Real folders, real owners: whose a place is decides, not whether it can be written.
TEST(UserPlaceTest, OnlyTheUsersOwnFoldersOutsideTheSystemsTreesAreTheUsers) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give folders to another user";
    trelvani::test::TempTree tree;
    tree.folder("eigen");
    tree.file("eigen-mit-datei/trelvani.ini", "[Konfiguration]\n");
    GiveTo(tree.folder("fremd"), Other);
    // Writable for everybody, so a check that only tried write access would wrongly accept the
    // folder.
    fs::permissions(tree.path("fremd"), fs::perms(0777));
    tree.file("fremd-mit-datei/trelvani.ini", "[Konfiguration]\n");
    GiveTo(tree.path("fremd-mit-datei"), Other);
    tree.file("eigen-fremde-datei/trelvani.ini", "[Konfiguration]\n");
    GiveTo(tree.path("eigen-fremde-datei/trelvani.ini"), Other);
    tree.link("zu-usr-bin", "/usr/bin");
    // Link and folder belong to the user, but the file behind the link lies in someone else's
    // folder; the next link leads to a place that does not exist. Both must be refused.
    tree.link("eigen/verweis.ini", tree.path("fremd-mit-datei/trelvani.ini"));
    tree.link("eigen/ins-leere.ini", tree.path("fehlt/trelvani.ini"));
    tree.folder("usr/bin"); // named like a system folder, but the user's
    const std::string probe = ProbeName();

    struct Case {
        std::string file;
        bool users;
    };
    const Case cases[] = {
        {tree.path("eigen/trelvani.ini"), true},
        {tree.path("eigen-mit-datei/trelvani.ini"), true},
        {tree.path("usr/bin/trelvani.ini"), true},
        {tree.path("fremd/trelvani.ini"), false},
        {tree.path("fremd-mit-datei/trelvani.ini"), false},
        {tree.path("eigen-fremde-datei/trelvani.ini"), false},
        {tree.path("eigen/verweis.ini"), false},
        {tree.path("eigen/ins-leere.ini"), false},
        {tree.path("zu-usr-bin/" + probe), false},
        {tree.path("fehlt/trelvani.ini"), false},
        {tree.rootText(), false},
        {"/usr/bin/" + probe, false},
        {"/usr/local/bin/" + probe, false},
        {"/bin/" + probe, false},
        {"/etc/" + probe, false},
        {"/opt/" + probe, false},
        {"/var/lib/" + probe, false},
        {"/" + probe, false},
        {probe, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsUsersOwnPlace(c.file), c.users) << c.file;
    for (const char* system : {"/usr/bin/", "/usr/local/bin/", "/bin/", "/etc/", "/opt/", "/var/lib/", "/"}) {
        std::error_code ec;
        EXPECT_FALSE(fs::exists(system + probe, ec)) << system;
    }
}

// The same folders seen by another user: what was someone else's is now the caller's own.
TEST(UserPlaceTest, ThePlaceIsTheCallingUsers) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give folders to another user";
    trelvani::test::TempTree tree;
    // The other user has to pass through the root of the tree to reach the folders in it.
    fs::permissions(tree.root(), fs::perms(0755));
    fs::permissions(tree.folder("offen"), fs::perms(0777)); // writable for all, but root's
    GiveTo(tree.folder("nobodys"), Other);
    // The answers come back as one text, so a single comparison shows both: "offen " would appear
    // in front if the merely writable folder were accepted.
    const std::string seen = trelvani::test::RunUnprivileged([&] {
        return std::string(IsUsersOwnPlace(tree.path("offen/trelvani.ini")) ? "offen " : "") +
               (IsUsersOwnPlace(tree.path("nobodys/trelvani.ini")) ? "nobodys" : "");
    });
    EXPECT_EQ(seen, "nobodys");
    EXPECT_TRUE(IsUsersOwnPlace(tree.path("offen/trelvani.ini")));
    EXPECT_FALSE(IsUsersOwnPlace(tree.path("nobodys/trelvani.ini")));
}

} // namespace
