// Network drives against a real smbd on 127.0.0.1 through a real GVfs. Started by
// run-smb-session.sh, which provides the server, the session bus, a private HOME and these settings:
//   TRELVANI_SMB_URL            smb://127.0.0.1:PORT/share
//   TRELVANI_SMB_USER           the share's user
//   TRELVANI_SMB_PASSWORD_FILE  a file of mode 0600 that holds the user's password
//   TRELVANI_SMB_SHARE_DIR      the shared folder as the server sees it
#include "app/TrelvaniMain.h"
#include "engine/Run.h"
#include "gui/FolderField.h"
#include "netdrive/AutoConnect.h"
#include "netdrive/SambaConnectDeutsch.h"
#include "netdrive/ShareOpener.h"
#include "platform/Drives.h"
#include "platform/FileCopy.h"
#include "platform/NetworkDrive.h"
#include "platform/posix/GvfsFile.h"
#include "platform/posix/MountTable.h"
#include "tests/support/Files.h"
#include "tests/support/ScriptedServices.h"
#include "tests/support/TempTree.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Readable failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace trelvani;
namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set: run this test through run-smb-session.sh");
    return value;
}

std::string FileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void TypeText(QWidget* w, const QString& text) {
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

void ClickEntry(QListWidget* list, const QString& text) {
    const auto items = list->findItems(text, Qt::MatchExactly);
    ASSERT_FALSE(items.isEmpty()) << text.toStdString();
    list->scrollToItem(items.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.first()).center());
}

// Another program's mount of the share, made and removed by GIO's own command-line tool.
bool GioMount(const std::string& url, const std::string& user, const std::string& password) {
    FILE* gio = popen(("gio mount '" + url + "' >/dev/null 2>&1").c_str(), "w");
    if (!gio)
        return false;
    // User, domain, password.
    std::fprintf(gio, "%s\n\n%s\n", user.c_str(), password.c_str());
    return pclose(gio) == 0;
}
void GioUnmount(const std::string& url) {
    [[maybe_unused]] const int rc = std::system(("gio mount -u '" + url + "' >/dev/null 2>&1").c_str());
}

// The folder can be listed: a folder that lingers after its share's unmount only gives I/O errors.
bool Lists(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator listing(folder, ec);
    return !ec;
}

// The share answers through a local folder: a file written there reaches the server.
bool Works(const fs::path& folder, const std::string& shareDir, const std::string& name) {
    {
        std::ofstream out(folder / name, std::ios::binary);
        out << name;
        if (!out.flush())
            return false;
    }
    return FileText(fs::path(shareDir) / name) == name;
}

// A loopback socket that takes connections and never says a word.
class SilentServer {
public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 4) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot open a loopback socket");
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return port_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback server in front of the real one that holds every new connection a while before it
// relays it: a connection through it stays pending long enough to do something meanwhile.
class SlowProxy {
public:
    SlowProxy(int serverPort, std::chrono::milliseconds hold)
        : serverPort_(serverPort)
        , hold_(hold) {
        thread_ = std::thread([this] { acceptLoop(); });
    }
    ~SlowProxy() {
        stop_ = true;
        thread_.join();
    }
    SlowProxy(const SlowProxy&) = delete;
    SlowProxy& operator=(const SlowProxy&) = delete;
    int port() const { return listener_.port(); }

private:
    // Every wait here is a bounded poll that looks at stop_.
    void acceptLoop() {
        std::vector<std::thread> relays;
        while (!stop_) {
            pollfd p{listener_.fd(), POLLIN, 0};
            if (poll(&p, 1, 50) == 1)
                if (const int client = accept(listener_.fd(), nullptr, nullptr); client >= 0)
                    relays.emplace_back([this, client] { relay(client); });
        }
        for (auto& r : relays)
            r.join();
    }
    void relay(int client) {
        const auto until = std::chrono::steady_clock::now() + hold_;
        while (!stop_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(serverPort_));
        if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            char buffer[65536];
            for (bool open = true; open && !stop_;) {
                if (poll(p, 2, 50) <= 0)
                    continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if (!p[i].revents)
                        continue;
                    const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
                    open = n > 0 && write(p[1 - i].fd, buffer, std::size_t(n)) == n;
                }
            }
        }
        if (server >= 0)
            close(server);
        close(client);
    }

    SilentServer listener_;
    int serverPort_;
    std::chrono::milliseconds hold_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A loopback port that nothing listens on.
int ClosedPort() {
    SilentServer s;
    return s.port();
}

class NetdriveEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        url = Env("TRELVANI_SMB_URL");
        user = Env("TRELVANI_SMB_USER");
        shareDir = Env("TRELVANI_SMB_SHARE_DIR");
        password = FileText(Env("TRELVANI_SMB_PASSWORD_FILE"));
        // The same folder the program uses: ~/Laufwerke/ under the private HOME.
        drives = platform::DefaultNetworkDrivesFolder();
        ASSERT_FALSE(drives.empty());
        setup.drivesFolder = drives;
        for (const auto& entry : fs::directory_iterator(shareDir))
            fs::remove_all(entry.path());
    }
    void TearDown() override {
        // Leave no mount behind for the next case, whatever it failed at.
        for (char letter : std::string("XYZ"))
            platform::DisconnectDrive(std::string(1, letter) + ":", setup);
        GioUnmount(url);
    }
    QStringList shownTexts(const test::ScriptedPrompt& prompt) const {
        QStringList out;
        for (const auto& s : prompt.shown())
            out << s.kind + ": " + s.text;
        return out;
    }
    // Set up as a user would: the dialog from the window's menu, letter Z: with the share's fields typed,
    // the automatic connection on, OK.
    void setUpDriveZ(app::TTrelvaniMainform& window, netdrive::TSambaForm& form) {
        window.Netzwerklaufwerk1->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        ClickEntry(form.Dirliste, "Z:");
        TypeText(form.servername, uncName());
        TypeText(form.username, QString::fromStdString(user));
        TypeText(form.Passwordname, QString::fromStdString(password));
        QTest::mouseClick(form.Autoconnect, Qt::LeftButton, {}, QPoint(6, form.Autoconnect->height() / 2));
        ASSERT_TRUE(form.Autoconnect->isChecked());
        QTest::mouseClick(form.Button3, Qt::LeftButton);
    }
    // The dialog with a state file of its own, shown.
    std::unique_ptr<netdrive::TSambaForm> openDialog(const test::TempTree& state,
                                                     test::ScriptedServices& services) {
        auto form = std::make_unique<netdrive::TSambaForm>(
            services.services(),
            netdrive::SambaFormPaths{QString::fromStdString(state.path("trelvani.ini").string()),
                                     QString::fromStdString(drives)});
        form->show();
        return form;
    }
    // The dialog's fields for Z:, set directly.
    void fill(netdrive::TSambaForm& form, const std::string& remote, const std::string& secret) const {
        form.Drive->setText("Z:");
        form.servername->setText(QString::fromStdString(remote));
        form.username->setText(QString::fromStdString(user));
        form.Passwordname->setText(QString::fromStdString(secret));
    }
    // In the dialog, as a user would: Z: with a wrong password, then with the right one, then
    // disconnected; each step's messages as designed. The share's local folder.
    fs::path connectWrongThenRightAndDisconnect(const test::TempTree& state,
                                                test::ScriptedServices& services) {
        const auto dialog = openDialog(state, services);
        auto& form = *dialog;
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        ClickEntry(form.Dirliste, "Z:");
        EXPECT_EQ(form.Drive->text(), "Z:");
        TypeText(form.servername, uncName());
        TypeText(form.username, QString::fromStdString(user));
        TypeText(form.Passwordname, QString::fromStdString(password) + "x");
        QTest::mouseClick(form.Connectbutton, Qt::LeftButton);
        EXPECT_FALSE(fs::exists(fs::symlink_status(drives + "Z")));

        form.Passwordname->clear();
        TypeText(form.Passwordname, QString::fromStdString(password));
        QTest::mouseClick(form.Connectbutton, Qt::LeftButton);
        EXPECT_TRUE(fs::is_directory(drives + "Z"));
        std::error_code ec;
        const fs::path folder = fs::read_symlink(drives + "Z", ec);

        QTest::mouseClick(form.DisconnectButton, Qt::LeftButton);
        EXPECT_FALSE(fs::exists(fs::symlink_status(drives + "Z")));

        const QString trying = QStringLiteral("information: Versuche mit %1 mit Username %2 zu verbinden und "
                                              "als Laufwerk Z: einzubinden")
                                   .arg(uncName(), QString::fromStdString(user));
        EXPECT_EQ(shownTexts(services.prompt),
                  (QStringList{trying, "error: Verbindungstest scheiterte!", trying,
                               "information: Verbindungstest war erfolgreich!",
                               "information: Laufwerk entbunden!"}));
        return folder;
    }
    // The port part of smb://127.0.0.1:PORT/share as \\127.0.0.1:PORT\share.
    QString uncName() const {
        QString unc = QString::fromStdString(url.substr(6));
        unc.replace('/', '\\');
        return "\\\\" + unc;
    }

    std::string url, user, shareDir, password, drives;
    platform::NetworkDriveSetup setup;
};

TEST_F(NetdriveEndToEnd, ConnectWriteDisconnect) {
    std::string why;
    ASSERT_TRUE(platform::ConnectDrive("Z:", url, user, password, setup, &why)) << why;
    const fs::path z = drives + "Z";
    ASSERT_TRUE(fs::is_symlink(z));
    const fs::path target = fs::read_symlink(z);
    EXPECT_NE(target.string().find("/gvfs/"), std::string::npos) << target;
    EXPECT_TRUE(fs::is_directory(z));
    EXPECT_FALSE(platform::DriveLetterFree('Z', drives));
    EXPECT_TRUE(platform::DriveAvailable(drives + "Z/Sicherung", *platform::SystemMountTable(), drives));

    // Through the letter into the share, and seen on the server's side.
    {
        std::ofstream out(z / "Grüße €.txt", std::ios::binary);
        out << "über SMB";
    }
    EXPECT_EQ(FileText(fs::path(shareDir) / "Grüße €.txt"), "über SMB");
    fs::create_directories(z / "Ordner/Unterordner");
    EXPECT_TRUE(fs::is_directory(fs::path(shareDir) / "Ordner/Unterordner"));

    // Connected already: asked again, the letter still leads to the share.
    ASSERT_TRUE(platform::ConnectDrive("Z:", url, user, password, setup, &why)) << why;
    EXPECT_EQ(fs::read_symlink(z), target);

    // A file open on the drive does not keep it connected.
    const int open = ::open((z / "offen.txt").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(open, 0);
    ASSERT_TRUE(platform::DisconnectDrive("Z:", setup, &why)) << why;
    ::close(open);
    EXPECT_FALSE(fs::exists(fs::symlink_status(z)));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(platform::DriveLetterFree('Z', drives));
    EXPECT_FALSE(platform::DriveAvailable(drives + "Z/Sicherung", *platform::SystemMountTable(), drives));
    EXPECT_EQ(FileText(fs::path(shareDir) / "Grüße €.txt"), "über SMB");

    // Not connected any more: a mounted share would be taken without asking for the password.
    EXPECT_FALSE(platform::DisconnectDrive("Z:", setup, &why));
    EXPECT_FALSE(platform::ConnectDrive("Z:", url, user, password + "x", setup, &why));
}

// A file's modification time to the nanosecond, through utimensat and stat.
void SetModified(const fs::path& file, std::int64_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}
std::int64_t ModifiedSeconds(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

// A copy onto the share is finished through the GVfs daemon: the server has the content and the
// source's time (whole seconds, as the share keeps them) under the name, no temporary file, and a file
// of that name is replaced whole; a run and its rerun see the times alike.
TEST_F(NetdriveEndToEnd, ACopyOntoTheShareGetsItsTimeAndNameFromTheDaemon) {
    std::string why;
    ASSERT_TRUE(platform::ConnectDrive("Z:", url, user, password, setup, &why)) << why;
    const fs::path share = fs::read_symlink(drives + "Z");
    const std::string mount = platform::GvfsMountOf(share.string());
    ASSERT_FALSE(mount.empty()) << share;
    EXPECT_EQ(share.string().rfind(mount + "/", 0), 0u);
    test::TempTree tree;
    EXPECT_EQ(platform::GvfsMountOf(tree.root().string()), "");

    const std::int64_t twoDaysAgo =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() -
        2 * 86400;
    const fs::path source = tree.file("Grüße €.txt", "alt");
    SetModified(source, twoDaysAgo, 600'000'000);
    fs::create_directories(share / "Neu");
    platform::CopyMemo memo;
    platform::CopyControl control;
    control.memo = &memo;
    control.tag = platform::NewCopyTempTag();
    const auto copy = [&](bool replaces) {
        control.replaces = replaces;
        platform::SafeCopy safe(source.string(), (share / "Neu/Grüße €.txt").string(), control);
        ASSERT_FALSE(safe.error()) << safe.error().message();
        bool changed = true;
        ASSERT_FALSE(safe.fill(changed));
        EXPECT_FALSE(changed);
        const std::error_code committed = safe.commit();
        EXPECT_FALSE(committed) << committed.message();
    };
    copy(false);
    EXPECT_EQ(memo.serverMount(), mount);
    EXPECT_FALSE(memo.noServer());
    const fs::path onServer = fs::path(shareDir) / "Neu/Grüße €.txt";
    EXPECT_EQ(FileText(onServer), "alt");
    EXPECT_EQ(ModifiedSeconds(onServer), twoDaysAgo);

    {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out << "neu und länger";
    }
    SetModified(source, twoDaysAgo + 86400, 0);
    copy(true);
    EXPECT_EQ(FileText(onServer), "neu und länger");
    EXPECT_EQ(ModifiedSeconds(onServer), twoDaysAgo + 86400);
    EXPECT_EQ(test::TempLeftovers(fs::path(shareDir)), std::vector<std::string>{});
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(shareDir) / "Neu"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Grüße €.txt"});

    // A folder where the file is to go stays, and the copy says why it could not go there.
    fs::create_directories(share / "Neu/Ordner.txt");
    {
        control.replaces = true;
        platform::SafeCopy blocked(source.string(), (share / "Neu/Ordner.txt").string(), control);
        bool changed = true;
        ASSERT_FALSE(blocked.fill(changed));
        EXPECT_EQ(blocked.commit(), std::errc::is_a_directory);
    }
    EXPECT_TRUE(fs::is_directory(fs::path(shareDir) / "Neu/Ordner.txt"));
    EXPECT_EQ(test::TempLeftovers(fs::path(shareDir)), std::vector<std::string>{});

    // A run onto the share, and the same run again: nothing is newer on either side.
    for (int i = 0; i < 12; ++i)
        SetModified(tree.file("Quelle/" + std::to_string(i % 3) + "/datei" + std::to_string(i) + ".txt",
                              std::string(static_cast<std::size_t>(100 + i * 500), 'x')),
                    twoDaysAgo - i, 250'000'000);
    auto engine = std::make_shared<engine::BackupRoutinen>();
    engine->RecordFolder = tree.path("runs").string();
    engine::RunRequest request;
    request.source = tree.path("Quelle").string();
    request.destination = (share / "Sicherung").string();
    request.filter = "*.*";
    fs::create_directories(request.destination);
    const engine::RunResult first = engine::Run(engine, request, {});
    EXPECT_EQ(first.copied, 12);
    EXPECT_EQ(first.failed, 0);
    engine = engine::NextRun(*engine);
    const engine::RunResult again = engine::Run(engine, request, {});
    EXPECT_EQ(again.copied, 0);
    EXPECT_EQ(again.failed, 0);

    // Connected anew in the same process, where GIO may still name the daemon of the first mount: a
    // changed file is copied all the same.
    ASSERT_TRUE(platform::DisconnectDrive("Z:", setup, &why)) << why;
    ASSERT_TRUE(platform::ConnectDrive("Z:", url, user, password, setup, &why)) << why;
    const fs::path changed = tree.file("Quelle/0/datei0.txt", "geändert");
    SetModified(changed, twoDaysAgo + 3600, 0);
    engine = engine::NextRun(*engine);
    const engine::RunResult reconnected = engine::Run(engine, request, {});
    EXPECT_EQ(reconnected.copied, 1);
    EXPECT_EQ(reconnected.failed, 0);
    const fs::path changedOnServer = fs::path(shareDir) / "Sicherung" / changed.relative_path();
    EXPECT_EQ(FileText(changedOnServer), "geändert");
    EXPECT_EQ(ModifiedSeconds(changedOnServer), twoDaysAgo + 3600);
    EXPECT_EQ(test::TempLeftovers(fs::path(shareDir)), std::vector<std::string>{});
}

TEST_F(NetdriveEndToEnd, RefusedConnectionsGiveFalseAndLeaveNothing) {
    SilentServer silent;
    const struct {
        const char* name;
        std::string remote;
        std::string user;
        std::string password;
        std::chrono::milliseconds timeout;
        const char* reason;
    } cases[] = {
        {"wrong password", url, user, password + "x", std::chrono::seconds(30), "abgelehnt"},
        {"no password", url, user, "", std::chrono::seconds(30), "abgelehnt"},
        {"unknown user", url, "niemand", password, std::chrono::seconds(30), "abgelehnt"},
        {"unknown share", url + "-fehlt", user, password, std::chrono::seconds(30), ""},
        {"closed port", "smb://127.0.0.1:" + std::to_string(ClosedPort()) + "/share", user, password,
         std::chrono::seconds(30), ""},
        // The bound is what matters here, not its length: a short one keeps the test quick.
        {"server that never answers", "smb://127.0.0.1:" + std::to_string(silent.port()) + "/share", user,
         password, std::chrono::milliseconds(1500), "innerhalb der Frist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto limited = setup;
        limited.timeout = c.timeout;
        std::string why;
        EXPECT_FALSE(platform::ConnectDrive("Y:", c.remote, c.user, c.password, limited, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        if (!c.password.empty()) {
            EXPECT_EQ(why.find(c.password), std::string::npos) << why;
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(drives + "Y")));
    }
}

TEST_F(NetdriveEndToEnd, ALetterInUseByAnotherFolderIsNotTaken) {
    test::TempTree elsewhere;
    fs::create_directories(drives);
    fs::create_symlink(elsewhere.root(), drives + "X");
    std::string why;
    EXPECT_FALSE(platform::ConnectDrive("X:", url, user, password, setup, &why));
    EXPECT_NE(why.find("anderen Ordner"), std::string::npos) << why;
    EXPECT_EQ(fs::read_symlink(drives + "X"), elsewhere.root());
    // The share this call mounted was taken back: a new connection needs the password again.
    EXPECT_FALSE(platform::ConnectDrive("Z:", url, user, password + "x", setup, &why));
    fs::remove(drives + "X");
}

TEST_F(NetdriveEndToEnd, AShareMountedByAnotherProgramStaysMountedAndChecksTheLogin) {
    ASSERT_TRUE(GioMount(url, user, password));
    // The mount is there already, so GVfs asks for no password: the server is asked instead.
    test::TempTree state;
    test::ScriptedServices services;
    const fs::path folder = connectWrongThenRightAndDisconnect(state, services);
    EXPECT_TRUE(Works(folder, shareDir, "noch-da.txt")) << folder;

    // A letter of ours on it again, then gone with the Exit path's disconnect: still the other's mount.
    std::string why;
    ASSERT_TRUE(platform::ConnectDrive("Y:", url, user, password, setup, &why)) << why;
    ASSERT_TRUE(platform::DisconnectDrive("Y:", setup, &why)) << why;
    EXPECT_TRUE(Works(folder, shareDir, "immer-noch.txt"));
}

TEST_F(NetdriveEndToEnd, OurMountGoesWithTheLastLetterOfOursOnIt) {
    std::string why;
    ASSERT_TRUE(platform::ConnectDrive("X:", url, user, password, setup, &why)) << why;
    ASSERT_TRUE(platform::ConnectDrive("Y:", url, user, password, setup, &why)) << why;
    const fs::path folder = fs::read_symlink(drives + "X");
    EXPECT_EQ(fs::read_symlink(drives + "Y"), folder);
    // Our own mount does not stand in for a wrong password either.
    EXPECT_FALSE(platform::ConnectDrive("Z:", url, user, password + "x", setup, &why));
    EXPECT_NE(why.find("abgelehnt"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(fs::symlink_status(drives + "Z")));

    ASSERT_TRUE(platform::DisconnectDrive("X:", setup, &why)) << why;
    EXPECT_FALSE(fs::exists(fs::symlink_status(drives + "X")));
    EXPECT_TRUE(Works(drives + "Y", shareDir, "über-Y.txt"));

    ASSERT_TRUE(platform::DisconnectDrive("Y:", setup, &why)) << why;
    EXPECT_FALSE(fs::exists(folder));
}

// Only the very mount we made is unmounted: not one that another program made again at the same
// folder meanwhile, also when the dialog was made anew in between (a restart), and through Exit.
TEST_F(NetdriveEndToEnd, ADisconnectUnmountsOnlyTheVeryMountWeMade) {
    const struct {
        const char* name;
        bool remountedByAnother;
        bool restart;
    } cases[] = {
        {"ours, the same dialog", false, false},
        {"ours, after a restart", false, true},
        {"mounted again by another program", true, false},
        {"mounted again by another program, then a restart", true, true},
    };
    const fs::path record = drives + ".own-mounts";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempTree state;
        test::ScriptedServices services;
        auto form = openDialog(state, services);
        fill(*form, url, password);
        ASSERT_TRUE(form->connectDrive());
        const fs::path folder = fs::read_symlink(drives + "Z");
        EXPECT_NE(FileText(record).find(folder.string()), std::string::npos);
        if (c.remountedByAnother) {
            GioUnmount(url);
            ASSERT_TRUE(GioMount(url, user, password));
            // The folder of a share mounted again right after its unmount takes a moment to answer.
            for (int i = 0; i < 500 && !Lists(folder); ++i)
                QTest::qWait(10);
            ASSERT_TRUE(Lists(drives + "Z"));
        }
        if (c.restart) {
            form.reset();
            form = openDialog(state, services);
            fill(*form, url, password);
            form->Autoconnect->setChecked(true);
            netdrive::AutoDisconnectDrive(*form, services.prompt);
            EXPECT_TRUE(services.prompt.shown().isEmpty());
        } else {
            ASSERT_TRUE(form->disconnectDrive());
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(drives + "Z")));
        EXPECT_EQ(Lists(folder), c.remountedByAnother);
        if (c.remountedByAnother) {
            EXPECT_TRUE(Works(folder, shareDir, "bleibt.txt"));
        }
        // Unmounted or someone else's: no longer in the record either way.
        EXPECT_EQ(FileText(record), "");
        GioUnmount(url);
    }
}

// A run's automatic connection while the dialog's own connection still waits for a slow server
// waits too, and takes that call's outcome: no message when it connects, the true one when not.
TEST_F(NetdriveEndToEnd, TheAutomaticConnectionTakesTheOutcomeOfTheDialogsPendingCall) {
    SlowProxy slow(std::stoi(url.substr(url.rfind(':') + 1)), std::chrono::milliseconds(800));
    const std::string slowUrl = "smb://127.0.0.1:" + std::to_string(slow.port()) + "/share";
    const struct {
        const char* name;
        std::string password;
        bool connects;
    } cases[] = {
        {"the dialog's call connects", password, true},
        {"the dialog's call is refused", password + "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempTree state;
        test::ScriptedServices services;
        auto form = openDialog(state, services);
        fill(*form, slowUrl, c.password);
        form->Autoconnect->setChecked(true);
        bool ran = false;
        bool pendingMeanwhile = false;
        bool connectedMeanwhile = false;
        QTimer::singleShot(300, form.get(), [&] {
            ran = true;
            pendingMeanwhile = !form->Connectbutton->isEnabled();
            netdrive::AutoConnectDrive(*form, services.prompt);
            connectedMeanwhile = fs::is_directory(drives + "Z");
        });
        EXPECT_EQ(form->connectDrive(), c.connects);
        ASSERT_TRUE(ran);
        EXPECT_TRUE(pendingMeanwhile);
        EXPECT_EQ(connectedMeanwhile, c.connects);
        const QStringList told{
            QStringLiteral("error: Netzwerkressource %1 kann nicht Laufwerk Z: zugeweisen werden!")
                .arg(QString::fromStdString(slowUrl))};
        EXPECT_EQ(shownTexts(services.prompt), c.connects ? QStringList{} : told);
        platform::DisconnectDrive("Z:", setup);
    }
}

TEST_F(NetdriveEndToEnd, TheDialogConnectsOpensAndDisconnects) {
    test::TempTree state;
    test::ScriptedServices services;
    connectWrongThenRightAndDisconnect(state, services);
    EXPECT_EQ(services.opener.opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(drives + "Z"))});
    const QStringList shown = shownTexts(services.prompt);
    EXPECT_FALSE(shown.join('\n').contains(QString::fromStdString(password)));
}

TEST_F(NetdriveEndToEnd, ACopyRunConnectsFirstAndExitDisconnects) {
    test::TempTree files;
    files.folder("state");
    files.file("quelle/Brief.txt", "Hallo");
    files.file("quelle/Bücher/Liste €.txt", "eins, zwei");
    test::ScriptedServices services;
    const QString stateFile = QString::fromStdString(files.path("state/trelvani.ini").string());
    const QString source = QString::fromStdString(files.path("quelle").string());
    const QString dest = QString::fromStdString(drives + "Z/Sicherung");
    {
        app::TTrelvaniMainform window(services.services(),
                                      {QString::fromStdString(files.path("beside.ini").string()), stateFile,
                                       QString::fromStdString(files.rootText())});
        netdrive::TSambaForm form(services.services(), {stateFile, QString::fromStdString(drives)}, &window);
        window.setNetworkDriveDialog(&form);
        window.setAutoConnectDrive([&] { netdrive::AutoConnectDrive(form, services.prompt); });
        window.setAutoDisconnectDrive([&] { netdrive::AutoDisconnectDrive(form, services.prompt); });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        setUpDriveZ(window, form);
        if (HasFatalFailure())
            return;
        ASSERT_FALSE(form.isVisible());
        ASSERT_FALSE(fs::exists(fs::symlink_status(drives + "Z")));

        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.Quelle->setText(source);
        window.Ziel->setText(dest);
        // Two copy runs: the second finds the drive connected already.
        for (int run = 0; run < 2; ++run) {
            services.prompt.answer(true);  // copy: yes
            services.prompt.answer(false); // look at the report: no
            QTest::keyClick(window.Filter, Qt::Key_K, Qt::ControlModifier);
            ASSERT_TRUE(fs::is_directory(drives + "Z"));
        }
        // Exit.
        QTest::keyClick(window.Filter, Qt::Key_W, Qt::ControlModifier);
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(fs::exists(fs::symlink_status(drives + "Z")));
    }
    const QString copy =
        QStringLiteral("confirmation: Kopieren/Synchronisieren vom Pfad %1 nach %2?").arg(source, dest);
    EXPECT_EQ(
        shownTexts(services.prompt),
        (QStringList{copy,
                     "informationYesNo: Kopieren beendet, 2 von 2 Dateien kopiert/überschrieben. Wollen sie "
                     "die Meldungen einsehen?",
                     copy,
                     "informationYesNo: Kopieren beendet, 0 von 2 Dateien kopiert/überschrieben. Wollen sie "
                     "die Meldungen einsehen?"}));

    // On the server: the mirrored source tree and the report.
    const fs::path backup = fs::path(shareDir) / "Sicherung";
    const fs::path mirrored = backup / files.path("quelle").relative_path();
    EXPECT_EQ(FileText(mirrored / "Brief.txt"), "Hallo");
    EXPECT_EQ(FileText(mirrored / "Bücher/Liste €.txt"), "eins, zwei");
    EXPECT_TRUE(fs::is_regular_file(backup / "Tolvrin.txt"));

    // The settings kept, the password not in clear.
    const std::string state = FileText(files.path("state/trelvani.ini"));
    EXPECT_NE(state.find("Connectdrive=Z:"), std::string::npos) << state;
    EXPECT_EQ(state.find(password), std::string::npos);
    netdrive::TSambaForm restarted(services.services(), {stateFile, QString::fromStdString(drives)});
    EXPECT_EQ(restarted.Passwordname->text(), QString::fromStdString(password));
    EXPECT_EQ(restarted.servername->text(), uncName());
    EXPECT_TRUE(restarted.Autoconnect->isChecked());
    EXPECT_EQ(restarted.Drive->text(), "Z:");
}

} // namespace

namespace {

// The modification time on the server, to the nanosecond: a copy through GVfs keeps whole seconds, one
// through the program's own SMB route the source's microseconds.
std::int64_t ModifiedNanoseconds(const fs::path& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0)
        return -1;
    return std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Names, contents and times of every file below folder, by path relative to it.
std::map<std::string, std::pair<std::string, std::int64_t>> TreeOf(const fs::path& folder) {
    std::map<std::string, std::pair<std::string, std::int64_t>> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            out[fs::relative(entry.path(), folder).string()] = {FileText(entry.path()),
                                                                ModifiedNanoseconds(entry.path())};
    return out;
}

// The report's lines without its time stamps, and with folder written as FOLDER.
std::vector<std::string> ReportLines(const fs::path& report, const std::string& folder) {
    std::vector<std::string> out;
    std::istringstream text(FileText(report));
    for (std::string line; std::getline(text, line);) {
        for (std::size_t at; (at = line.find(folder)) != std::string::npos;)
            line.replace(at, folder.size(), "FOLDER");
        if (line.find("FOLDER") != std::string::npos || line.rfind("Fehler", 0) == 0)
            out.push_back(line);
    }
    return out;
}

} // namespace

// A copy run into the dialog's drive speaks SMB to the server itself: the server keeps the source's
// microseconds, which GVfs would round to seconds; a replaced file is the whole new one, a name the server
// refuses is an error line, and no temporary file stays.
TEST_F(NetdriveEndToEnd, ACopyRunOntoTheDialogsDriveWritesThroughItsOwnConnections) {
    test::TempTree files;
    files.folder("state");
    const std::int64_t twoDaysAgo =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() -
        2 * 86400;
    SetModified(files.file("quelle/Brief.txt", "Hallo"), twoDaysAgo, 123'456'000);
    SetModified(files.file("quelle/Bücher/Liste €.txt", std::string(300'000, 'l')), twoDaysAgo, 654'321'000);
    SetModified(files.file("quelle/Frage?.txt", "?"), twoDaysAgo, 0);
    test::ScriptedServices services;
    const QString stateFile = QString::fromStdString(files.path("state/trelvani.ini").string());
    const QString dest = QString::fromStdString(drives + "Z/Sicherung");
    const fs::path mirrored = fs::path(shareDir) / "Sicherung" / files.path("quelle").relative_path();
    {
        app::TTrelvaniMainform window(services.services(),
                                      {QString::fromStdString(files.path("beside.ini").string()), stateFile,
                                       QString::fromStdString(files.rootText())});
        netdrive::TSambaForm form(services.services(), {stateFile, QString::fromStdString(drives)}, &window);
        window.setNetworkDriveDialog(&form);
        window.setAutoConnectDrive([&] { netdrive::AutoConnectDrive(form, services.prompt); });
        window.setShareOpener(
            [&](const std::string& destination) { return netdrive::ShareOpener(form, destination); });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        setUpDriveZ(window, form);
        if (HasFatalFailure())
            return;

        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.Quelle->setText(QString::fromStdString(files.path("quelle").string()));
        window.Ziel->setText(dest);
        const auto copyRun = [&] {
            services.prompt.answer(true);  // copy: yes
            services.prompt.answer(false); // look at the report: no
            QTest::keyClick(window.Filter, Qt::Key_K, Qt::ControlModifier);
        };
        copyRun();
        EXPECT_EQ(FileText(mirrored / "Brief.txt"), "Hallo");
        EXPECT_EQ(ModifiedNanoseconds(mirrored / "Brief.txt"), twoDaysAgo * 1'000'000'000 + 123'456'000);
        EXPECT_EQ(ModifiedNanoseconds(mirrored / "Bücher/Liste €.txt"),
                  twoDaysAgo * 1'000'000'000 + 654'321'000);
        EXPECT_FALSE(fs::exists(mirrored / "Frage?.txt"));
        const std::string report = FileText(fs::path(shareDir) / "Sicherung/Tolvrin.txt");
        EXPECT_NE(report.find("Frage?.txt"), std::string::npos) << report;

        // Nothing changed: nothing copied. Then one file is replaced, whole.
        copyRun();
        SetModified(files.file("quelle/Bücher/Liste €.txt", "kurz"), twoDaysAgo + 60, 5'000);
        copyRun();
        EXPECT_EQ(FileText(mirrored / "Bücher/Liste €.txt"), "kurz");
        EXPECT_EQ(ModifiedNanoseconds(mirrored / "Bücher/Liste €.txt"),
                  (twoDaysAgo + 60) * 1'000'000'000 + 5'000);
    }
    const QStringList shown = shownTexts(services.prompt);
    ASSERT_EQ(shown.size(), 6) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[1].contains("2 von 3 Dateien")) << shown[1].toStdString();
    EXPECT_TRUE(shown[3].contains("0 von 3 Dateien")) << shown[3].toStdString();
    EXPECT_TRUE(shown[5].contains("1 von 3 Dateien")) << shown[5].toStdString();
    EXPECT_EQ(test::TempLeftovers(fs::path(shareDir)), std::vector<std::string>{});
}

// trelvani-cli --share, its password on standard input: one file at a time and four in flight write the
// same files, times and report lines on the server.
TEST_F(NetdriveEndToEnd, TheCommandLineSpeaksToTheShareItselfTheSameWithFilesInFlight) {
    ASSERT_TRUE(GioMount(url, user, password));
    // This process's GIO learns of another program's mount from its main context.
    std::string mount;
    for (int i = 0; i < 100 && mount.empty(); ++i) {
        QTest::qWait(50);
        mount = platform::ShareMountFolder(url);
    }
    ASSERT_FALSE(mount.empty());
    test::TempTree files;
    const std::int64_t twoDaysAgo =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() -
        2 * 86400;
    for (int i = 0; i < 40; ++i)
        SetModified(files.file("quelle/" + std::to_string(i % 5) + "/ä datei" + std::to_string(i) + ".txt",
                               std::string(static_cast<std::size_t>(i * 1000), char('a' + i % 26))),
                    twoDaysAgo - i, 1000 * i);
    const std::string source = files.path("quelle").string();
    std::map<std::string, std::vector<std::string>> reports;
    std::map<std::string, std::map<std::string, std::pair<std::string, std::int64_t>>> trees;
    for (const char* workers : {"1", "4"}) {
        const std::string folder = std::string("cli") + workers;
        const std::string command = "TRELVANI_COPY_WORKERS=" + std::string(workers) + " '" + TRELVANI_CLI +
                                    "' copy --quiet --source '" + source + "' --dest '" + mount + "/" +
                                    folder + "' --share '" + url + "' --share-user '" + user + "' 2>" +
                                    files.path(folder + ".err").string();
        FILE* cli = popen(command.c_str(), "w");
        ASSERT_TRUE(cli);
        std::fprintf(cli, "%s\n", password.c_str());
        EXPECT_EQ(pclose(cli), 0) << FileText(files.path(folder + ".err"));
        // Nothing said about the route: it was taken.
        EXPECT_EQ(FileText(files.path(folder + ".err")), "");
        trees[workers] = TreeOf(fs::path(shareDir) / folder / files.path("quelle").relative_path());
        reports[workers] = ReportLines(fs::path(shareDir) / folder / "Tolvrin.txt", mount + "/" + folder);
    }
    EXPECT_EQ(trees["1"].size(), 40u);
    EXPECT_EQ(trees["1"], trees["4"]);
    EXPECT_EQ(reports["1"].size(), 40u);
    EXPECT_EQ(reports["1"], reports["4"]);
    // The source's microseconds reached the server.
    EXPECT_EQ(trees["1"]["1/ä datei1.txt"].second, (twoDaysAgo - 1) * 1'000'000'000 + 1000);
    EXPECT_EQ(test::TempLeftovers(fs::path(shareDir)), std::vector<std::string>{});
}
