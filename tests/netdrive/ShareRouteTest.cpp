// The share route against a real smbd on 127.0.0.1, through the program's own libsmbclient
// connections (ShareRouteSupport.h); in one case the route covers the share's GVfs folder.
#include "tests/netdrive/ShareRouteSupport.h"

#include "platform/Reasons.h"

#include <arpa/inet.h>
#include <atomic>
#include <barrier>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>

using namespace trelvani;
using namespace trelvani::test::route;

namespace {

// The established connections to the server's port (this process's and anyone's on loopback).
int ConnectionsTo(int port) {
    // Reads the kernel's IPv4 socket table. A loopback connection stands in it twice, once from
    // each end; only the client's end has the server's port in the remote column, so matching that
    // column counts each connection once.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first line holds the column titles, not a socket.
    std::getline(table, line);
    // The table writes addresses and ports in upper-case hex, the port as four digits after a
    // colon: port 4450 becomes ":1162". Colon, four digits and the terminator need six of the
    // eight bytes.
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State 01 is an established connection, so listening sockets and those closing down are
        // not counted. The last five characters of the remote column are the colon and the port,
        // whatever address stands before them.
        if (state == "01" && remote.size() > 5 && remote.substr(remote.size() - 5) == wanted)
            ++count;
    }
    return count;
}

// A loopback relay in front of the server that can be stopped (its connections cut, its port closed,
// as a server that went away) and started again on the same port.
class Relay {
public:
    // The relay accepts connections as soon as it is constructed. port_ is still 0 at that point,
    // which lets the system choose a free port; callers ask port() for it afterwards.
    explicit Relay(int serverPort)
        : serverPort_(serverPort) {
        start();
    }
    // Does nothing more if the test has already stopped the relay, since stop() returns at once
    // without a running thread.
    ~Relay() { stop(); }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    int port() const { return port_; }

    // Holds what the clients send until that many connections have sent something the server has not
    // seen yet, then lets it all go. Gives up holding after a few seconds, so that calls that come one
    // at a time are only late.
    void holdUntilBusy(int connections) {
        // Starts a new count under the lock that passGate() takes. Call it after the route is open
        // and before the calls to be measured: what opening sent has then passed already and does
        // not count towards the wanted number.
        const std::lock_guard<std::mutex> lock(gateMutex_);
        wanted_ = connections;
        waiting_ = 0;
        mostWaiting_ = 0;
        holding_ = true;
    }
    // The most connections that were held at once.
    int busyAtOnce() const {
        // The gate's counters are changed by the relay threads, so even this read takes the lock;
        // that is why the mutex is mutable.
        const std::lock_guard<std::mutex> lock(gateMutex_);
        return mostWaiting_;
    }

    // Needs a relay that is not running: assigning to thread_ while it still holds a live thread
    // would end the process. A stop() in between makes it ready to start again.
    void start() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        // Without this, binding the same port again shortly after stop() could fail, because
        // connections that were just cut can linger in the system for a while.
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // 0 the first time, so the system picks a port; on a restart it is the port kept from
        // before, so a route opened with the old address reaches the relay again.
        address.sin_port = htons(uint16_t(port_));
        socklen_t size = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 16) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot open the relay's port");
        // Keeps the port that was really bound. Both port() and the next start() depend on it.
        port_ = ntohs(address.sin_port);
        // Must be cleared before the thread starts: after a stop() it is still true, and
        // acceptLoop() would leave its loop at once.
        stop_ = false;
        thread_ = std::thread([this] { acceptLoop(); });
    }
    void stop() {
        // Makes a second stop harmless, as when a test stops the relay and the destructor follows.
        if (!thread_.joinable())
            return;
        stop_ = true;
        // Joining comes before closing the listener, because the accept loop still polls that
        // descriptor until it has ended. The loop in turn joins the relay threads, so once stop()
        // returns the connections are cut and the port is closed.
        thread_.join();
        close(listener_);
    }

private:
    // Every wait here is a bounded poll that looks at stop_.
    void acceptLoop() {
        // One thread for each accepted client. They are kept until the relay stops, even when
        // their connection has long ended, so that each can be joined.
        std::vector<std::thread> relays;
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The 20 ms limit is how long a stop can go unnoticed while no client comes.
            if (poll(&p, 1, 20) == 1)
                if (const int client = accept(listener_, nullptr, nullptr); client >= 0)
                    relays.emplace_back([this, client] { relay(client); });
        }
        // The relay threads see stop_ themselves and close their sockets. Waiting for them here
        // keeps the Relay's members alive for as long as a thread uses them.
        for (auto& r : relays)
            r.join();
    }
    // Gives the client a connection of its own to the server, so the number of clients here is the
    // number of connections the server sees. If the server cannot be reached, the client's socket
    // is simply closed.
    void relay(int client) {
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(serverPort_));
        if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // Index 0 is the client and 1 the server, so 1 - i below is the other end: what is
            // read from one goes to the other, with one buffer for both directions.
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            std::vector<char> buffer(1 << 16);
            for (bool open = true; open && !stop_;) {
                // A timeout (0) only leads back to the loop condition, which looks at stop_ again.
                if (poll(p, 2, 20) <= 0)
                    continue;
                for (int i = 0; i < 2 && open; ++i) {
                    // Any event counts, not just readable data: a hang-up or an error is then seen
                    // by the read, which returns 0 or -1 and ends the loop.
                    if (!p[i].revents)
                        continue;
                    // Only the client's side is gated, and before its data is read. The server
                    // therefore knows nothing of a held request, while its answers to others pass
                    // freely.
                    if (i == 0)
                        passGate();
                    const ssize_t n = read(p[i].fd, buffer.data(), buffer.size());
                    // End of stream, an error or a short write ends the relay for both directions;
                    // both sockets are then closed below, so each side learns that the other is
                    // gone.
                    open = n > 0 && write(p[1 - i].fd, buffer.data(), std::size_t(n)) == n;
                }
            }
        }
        if (server >= 0)
            close(server);
        close(client);
    }

    // A client has something to send: while the gate holds, it waits for the others.
    void passGate() {
        // A connection's thread stays in here until the gate opens, so it adds to the count only
        // once per hold. With eight wanted, seven threads wait and the eighth clears holding_ and
        // wakes them all.
        std::unique_lock<std::mutex> lock(gateMutex_);
        if (!holding_)
            return;
        mostWaiting_ = std::max(mostWaiting_, ++waiting_);
        if (waiting_ >= wanted_)
            holding_ = false;
        // Also called when the number is not reached yet; the threads it wakes then find holding_
        // still true and go on waiting.
        gateOpened_.notify_all();
        // The wait gives up the mutex, which is what lets the other connections enter and be
        // counted.
        gateOpened_.wait_for(lock, std::chrono::seconds(5), [this] { return !holding_; });
        // After a normal opening this changes nothing. After a timeout it opens the gate for
        // everyone, so the first thread to run out of patience frees the rest, and mostWaiting_
        // keeps the lower number that was reached.
        holding_ = false;
        gateOpened_.notify_all();
    }

    int serverPort_;
    int port_ = 0;
    // Guards holding_, wanted_, waiting_ and mostWaiting_. The gate is kept apart from stop_,
    // which the threads read without a lock.
    mutable std::mutex gateMutex_;
    std::condition_variable gateOpened_;
    bool holding_ = false;
    int wanted_ = 0;
    int waiting_ = 0;
    int mostWaiting_ = 0;
    int listener_ = -1;
    // Atomic because the accept loop and the relay threads read it while the test's thread sets
    // it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Takes one file through the steps the fixture's copy() makes, checking the state on the server's
// disk between them. The order matters: fill, read back, set the time, finish, rename.
TEST_F(ShareRoute, WritesReadsBackSetsTheTimeAndRenamesIntoPlace) {
    serverFolder("Ordner");
    const auto folder = route->folder(target("Ordner/Datei.txt"));
    ASSERT_FALSE(folder->error());
    EXPECT_EQ(folder->leaf(), "Datei.txt");
    const std::string temp = platform::CopyTempName("Datei.txt", Tag);
    std::unique_ptr<TargetFile> file;
    ASSERT_FALSE(folder->create(temp, true, file));
    std::unique_ptr<TargetFile> again;
    // The name is taken by the first create, so the second must fail and must not hand out a file.
    EXPECT_EQ(folder->create(temp, true, again), std::errc::file_exists);
    EXPECT_FALSE(again);

    // Writes at offsets, read back on the same handle in small pieces.
    ASSERT_FALSE(file->write("Hallo ", 6, 0));
    ASSERT_FALSE(file->write("Welt", 4, 6));
    ASSERT_FALSE(file->write("h", 1, 0));
    FileState state;
    ASSERT_FALSE(file->state(state));
    EXPECT_EQ(state.size, 10);
    EXPECT_TRUE(state.plain);
    EXPECT_FALSE(file->flushForReadBack());
    // Ten bytes in pieces of at most 3 need several reads, so the read position must advance by
    // itself and start at 0 after the writes.
    EXPECT_EQ(readBack(*file, 3), "hallo Welt");

    // What a share does not offer.
    platform::native::File none;
    std::error_code error;
    // A caller must be able to tell "not offered" from a failed copy: -1 together with
    // not_supported, and no system file to work on directly. A plain flush succeeds nevertheless.
    EXPECT_EQ(file->copyFrom(none, 0, 10, error), -1);
    EXPECT_EQ(error, std::errc::not_supported);
    EXPECT_EQ(file->setModes(state), std::errc::not_supported);
    EXPECT_EQ(file->systemFile(), nullptr);
    EXPECT_FALSE(file->flush());

    // A fill again starts from nothing.
    ASSERT_FALSE(file->truncate());
    ASSERT_FALSE(file->state(state));
    EXPECT_EQ(state.size, 0);
    const std::string content = Pattern(300000, 1);
    // 300000 bytes are four pieces of 65536 and a last one of 37856, which is what std::min yields
    // at offset 262144.
    for (std::size_t at = 0; at < content.size(); at += 65536)
        ASSERT_FALSE(file->write(content.data() + at, std::min<std::size_t>(65536, content.size() - at),
                                 static_cast<std::int64_t>(at)));
    EXPECT_EQ(readBack(*file, 65536), content);

    // The time is set once the handle is closed, and the file is read back by a new one after that.
    const FileState source = SourceTimes(1500000000);
    ASSERT_FALSE(file->setTimes(source));
    ASSERT_FALSE(file->finishBeforeRename());
    const fs::path onServer = fs::path(shareDir) / "Ordner" / temp;
    // The source's 123456789 ns arrive as 123456000: the fraction survives down to the
    // microsecond. Checked under the temporary name, so the time is in place before any rename.
    EXPECT_EQ(TimeOf(onServer), Micro(source.modified));
    EXPECT_EQ(readBack(*file, 100000), content);
    // A commit tried again finishes again: the reading handle goes, the time stays.
    ASSERT_FALSE(file->finishBeforeRename());
    EXPECT_EQ(TimeOf(onServer), Micro(source.modified));

    // No rename that keeps a name here: both names stay as they are.
    EXPECT_EQ(folder->renameKeeping(temp, "Datei.txt"), std::errc::not_supported);
    // The whole folder is compared, not just one name, so a stray file or a half-made target would
    // show as well.
    EXPECT_EQ(Held(fs::path(shareDir) / "Ordner"), (std::map<std::string, std::string>{{temp, content}}));
    ASSERT_FALSE(folder->renameOver(temp, "Datei.txt"));
    // Closing twice is allowed: the second call finds nothing left to do and reports no error.
    EXPECT_FALSE(file->close());
    EXPECT_FALSE(file->close());
    EXPECT_EQ(Held(fs::path(shareDir) / "Ordner"),
              (std::map<std::string, std::string>{{"Datei.txt", content}}));
    // Kept tells the caller that the time set before the rename is still there after it; the next
    // line checks this on the server's disk.
    EXPECT_EQ(folder->renameTimes(), platform::CopyMemo::State::RenameTimes::Kept);
    EXPECT_EQ(TimeOf(fs::path(shareDir) / "Ordner/Datei.txt"), Micro(source.modified));

    // The state by name, sub-second, as the server keeps it; a folder; nothing.
    FileState there;
    ASSERT_FALSE(folder->stateOf("Datei.txt", there));
    EXPECT_EQ(there.size, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(there.modified, Micro(source.modified));
    EXPECT_TRUE(there.plain);
    EXPECT_FALSE(there.folder);
    EXPECT_EQ(folder->stateOf("fehlt", there), std::errc::no_such_file_or_directory);
    // folder() takes the path of an entry and stands for the folder that holds it. This one is
    // therefore the top of the share, with "Ordner" as the entry to ask about.
    const auto top = route->folder(target("Ordner"));
    ASSERT_FALSE(top->stateOf("Ordner", there));
    EXPECT_TRUE(there.folder);
    EXPECT_FALSE(there.plain);

    // A time set by name.
    const FileState later = SourceTimes(1600000000);
    ASSERT_FALSE(folder->setTimes("Datei.txt", later));
    EXPECT_EQ(TimeOf(fs::path(shareDir) / "Ordner/Datei.txt"), Micro(later.modified));
    platform::CopyMemo memo;
    // The route has no path of the server's own to offer, and says so with an empty string.
    EXPECT_EQ(folder->serverPath(memo.state(), "Datei.txt"), "");

    // remove() answers whether it took something away, so the second call for the same name gives
    // false.
    EXPECT_TRUE(folder->remove("Datei.txt"));
    EXPECT_FALSE(folder->remove("Datei.txt"));
    EXPECT_TRUE(Held(fs::path(shareDir) / "Ordner").empty());
}

TEST_F(ShareRoute, ReplacesAFileWholeAndNeverAFolderOrAFileInUse) {
    const std::string old = Pattern(200000, 2);
    { std::ofstream(fs::path(shareDir) / "alt.txt", std::ios::binary) << old; }
    const std::string fresh = Pattern(700000, 3);
    // The new content is longer than the old (700000 against 200000 bytes) and goes over in seven
    // pieces of 100000. Comparing the whole share afterwards also shows that the temporary file is
    // gone.
    ASSERT_FALSE(copy(*route, target("alt.txt"), fresh, SourceTimes(1500000000)));
    EXPECT_EQ(Held(shareDir), (std::map<std::string, std::string>{{"alt.txt", fresh}}));

    // A folder of the name, empty or not, stays; so does the copy, for its caller to remove.
    serverFolder("leer");
    serverFolder("voll/drin");
    for (const std::string name : {"leer", "voll"}) {
        SCOPED_TRACE(name);
        const auto folder = route->folder(target(name));
        const std::string temp = platform::CopyTempName(name, Tag);
        std::unique_ptr<TargetFile> file;
        ASSERT_FALSE(folder->create(temp, true, file));
        ASSERT_FALSE(file->write("neu", 3, 0));
        ASSERT_FALSE(file->finishBeforeRename());
        // The error names the real obstacle, and the temporary file keeps its content, so the
        // caller can still decide what to do with it.
        EXPECT_EQ(folder->renameOver(temp, name), std::errc::is_a_directory);
        EXPECT_TRUE(fs::is_directory(fs::path(shareDir) / name));
        EXPECT_EQ(test::ReadFile(fs::path(shareDir) / temp), "neu");
        EXPECT_TRUE(folder->remove(temp));
    }
    EXPECT_TRUE(fs::is_directory(fs::path(shareDir) / "voll/drin"));

    // A file of the name that is open (without delete sharing) cannot be taken away: both stay.
    const auto folder = route->folder(target("offen.txt"));
    std::unique_ptr<TargetFile> holder;
    // Opened under the final name itself and left open through the rename below; this handle is
    // what makes the file one in use.
    ASSERT_FALSE(folder->create("offen.txt", false, holder));
    ASSERT_FALSE(holder->write("alt", 3, 0));
    const std::string temp = platform::CopyTempName("offen.txt", Tag);
    std::unique_ptr<TargetFile> file;
    ASSERT_FALSE(folder->create(temp, true, file));
    ASSERT_FALSE(file->write("neu", 3, 0));
    ASSERT_FALSE(file->finishBeforeRename());
    EXPECT_EQ(folder->renameOver(temp, "offen.txt"), std::errc::device_or_resource_busy);
    EXPECT_EQ(test::ReadFile(fs::path(shareDir) / "offen.txt"), "alt");
    EXPECT_EQ(test::ReadFile(fs::path(shareDir) / temp), "neu");
    // Once it is closed, the rename replaces it.
    ASSERT_FALSE(holder->close());
    // The same temporary file is used again without a new fill: the refused rename has left it
    // ready for another try.
    ASSERT_FALSE(folder->renameOver(temp, "offen.txt"));
    EXPECT_EQ(test::ReadFile(fs::path(shareDir) / "offen.txt"), "neu");
    EXPECT_FALSE(fs::exists(fs::path(shareDir) / temp));
}

TEST_F(ShareRoute, NamesThatTheServerTakesRoundTrip) {
    // Each must arrive as itself in the server's folder, in a folder whose own name is no easier.
    const std::string folderName = "Ordner #1 %2F ü";
    serverFolder(folderName);
    const std::vector<std::string> names = {
        "mit Leerzeichen",
        "100% sicher",
        "%41%42",
        "Nummer #7",
        "Grüße €",
        "日本語",
        "Emoji 😀",
        "Punkt am Ende.",
        "Leer am Ende ",
        " vorn leer",
        "a+b=c&d",
        "[1] (2) {3}",
        "Apostroph's",
        "Semikolon;Komma,",
        "~Tilde@at$",
        "^Dach`Gravis",
        "ÄÖÜäöüß",
        "%",
        "#",
        "...",
        "CON",
    };
    // One file at a time, removed again at the end of its round, so the folder's listing must
    // consist of exactly the name under test. "%41%42" would show up as "AB" if it were decoded.
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = target(folderName + "/" + name);
        ASSERT_FALSE(copy(*route, path, "Inhalt von " + name, SourceTimes(1500000000)));
        EXPECT_EQ(Held(fs::path(shareDir) / test::FromUtf8(folderName)),
                  (std::map<std::string, std::string>{{name, "Inhalt von " + name}}));
        const auto folder = route->folder(path);
        FileState there;
        ASSERT_FALSE(folder->stateOf(name, there));
        // "Inhalt von " has 11 bytes, and size() counts the UTF-8 bytes of the name: "Grüße €" has
        // 11 of them, so its file has 22.
        EXPECT_EQ(there.size, static_cast<std::int64_t>(name.size() + 11));
        EXPECT_TRUE(folder->remove(name));
        EXPECT_TRUE(Held(fs::path(shareDir) / test::FromUtf8(folderName)).empty());
    }
}

TEST_F(ShareRoute, NamesThatTheServerRefusesGiveAClearErrorAndLeaveNothing) {
    // Samba refuses wildcards, ":" (a stream's name) and control characters, so these never
    // round-trip; a backslash would be the server's separator, so the route refuses it itself.
    const std::vector<std::string> refused = {"Frage?",       "Zeilen\numbruch", "Tab\tulator",
                                              "Doppel:punkt", "Stern*",          "Senk|recht",
                                              "<spitz>",      "\"zitiert\"",     "Back\\slash"};
    const auto illegal = std::make_error_code(std::errc::illegal_byte_sequence);
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        const auto folder = route->folder(target(name));
        // Only the backslash is found by looking at the path. For the other names folder()
        // succeeds, and the refusal comes with the first create.
        if (name.find('\\') != std::string::npos)
            EXPECT_EQ(folder->error(), illegal) << "refused before anything reaches the server";
        else
            EXPECT_FALSE(folder->error());
        std::unique_ptr<TargetFile> file;
        EXPECT_EQ(folder->create(name, true, file), illegal);
        // The temporary name is made from the target's name and carries the refused character with
        // it, so a copy fails at its first step and not only at the rename.
        EXPECT_EQ(folder->create(platform::CopyTempName(name, Tag), true, file), illegal);
        EXPECT_FALSE(file);
        EXPECT_TRUE(Held(shareDir).empty());
    }
    // The rule holds for the folders in the path as well, not only for the last name.
    EXPECT_EQ(route->folder(target("a\\b/Datei"))->error(), illegal);

    // Names longer than the server's file system keeps (255 bytes): the copy's temporary name is cut
    // and taken, the rename to the name is refused, and the copy stays for its caller to remove.
    std::string umlauts;
    // 200 characters, but 400 bytes in UTF-8: the limit is one of bytes, and a check that counted
    // characters would let this name pass.
    for (int i = 0; i < 200; ++i)
        umlauts += "ü";
    for (const std::string& name : {std::string(256, 'a'), umlauts}) {
        SCOPED_TRACE(name.size());
        const auto folder = route->folder(target(name));
        ASSERT_FALSE(folder->error());
        std::unique_ptr<TargetFile> file;
        // The file pointer must be usable after this failure, because the next create fills the
        // same one.
        EXPECT_EQ(folder->create(name, true, file), illegal);
        const std::string temp = platform::CopyTempName(name, Tag);
        ASSERT_FALSE(folder->create(temp, true, file));
        ASSERT_FALSE(file->write("x", 1, 0));
        ASSERT_FALSE(file->finishBeforeRename());
        EXPECT_EQ(folder->renameOver(temp, name), illegal);
        EXPECT_EQ(Held(shareDir), (std::map<std::string, std::string>{{temp, "x"}}));
        EXPECT_TRUE(folder->remove(temp));
        EXPECT_TRUE(Held(shareDir).empty());
    }
}

TEST_F(ShareRoute, CoversItsFoldersByTextAndMapsBelowThem) {
    std::string why;
    // Both folders are given with a trailing "/", which must make no difference to what is
    // covered. The first one need not exist here, as paths are compared as text only.
    const auto two = platform::OpenShareRoute(url, user, password,
                                              {"/media/nutzer/Freigabe/", shareDir + "/"}, Timeout, &why);
    ASSERT_TRUE(two) << why;
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/media/nutzer/Freigabe", true},
        {"/media/nutzer/Freigabe/", true},
        {"/media/nutzer/Freigabe/a/b", true},
        {"/media/nutzer/Freigabe2", false},
        {"/media/nutzer/Freigab", false},
        {"/media/nutzer", false},
        {"media/nutzer/Freigabe/a", false},
        {"", false},
        {shareDir + "/x", true},
        {shareDir + "x", false},
    };
    // A folder covers itself and what follows after a separator: "Freigabe2" begins with the same
    // letters but is another folder, and a path without the leading "/" does not match.
    for (const auto& [path, covered] : cases)
        EXPECT_EQ(two->covers(path), covered) << path;

    // Both folders lead to the same files; empty names between separators are none.
    serverFolder("Unter");
    const std::string content = "über den einen";
    // Written through one folder with a doubled separator and looked up through the other, so both
    // must lead to the same place on the share.
    ASSERT_FALSE(copy(*two, "/media/nutzer/Freigabe//Unter/Datei", content, SourceTimes(1500000000)));
    EXPECT_EQ(test::ReadFile(fs::path(shareDir) / "Unter/Datei"), content);
    FileState there;
    ASSERT_FALSE(two->folder(shareDir + "/Unter/Datei")->stateOf("Datei", there));
    EXPECT_EQ(there.size, static_cast<std::int64_t>(content.size()));

    // Paths that name no file below a folder of the route.
    const auto invalid = std::make_error_code(std::errc::invalid_argument);
    // The route's own folder has no name to give a file, a trailing "/" leaves that name empty,
    // and "." and ".." are refused instead of being resolved, since ".." could lead out of the
    // route.
    for (const std::string path :
         {"/media/nutzer/Freigabe", "/media/nutzer/Freigabe/", "/media/nutzer/Freigabe/a/",
          "/media/nutzer/Freigabe/../x", "/media/nutzer/Freigabe/./x", "/anderswo/x"})
        EXPECT_EQ(two->folder(path)->error(), invalid) << path;
}

TEST_F(ShareRoute, RefusesAWrongPasswordAndAServerThatIsNotThereWithoutThePassword) {
    // Contains the right password as its beginning, so the search below also finds a message that
    // quotes the wrong one.
    const std::string wrong = password + "x";
    int closedPort;
    {
        // Lives only for this block: its destructor closes the port, which leaves a number where
        // most likely nothing listens.
        Relay relay(PortOf(url));
        closedPort = relay.port();
    }
    struct Case {
        std::string address, secret;
        std::vector<std::string> folders;
    };
    const std::vector<Case> cases = {
        {url, wrong, {shareDir}},
        {"smb://127.0.0.1:" + std::to_string(closedPort) + "/share", password, {shareDir}},
        {url + "/fehlt", password, {shareDir}},
        {"smb://" + user + ":" + password + "@127.0.0.1/share", password, {shareDir}},
        {"kein Name", password, {shareDir}},
        {url, password, {}},
        {url, password, {"relativ/ordner"}},
    };
    // Each failure must give a null route and a reason to show, and the reason must not hold the
    // password, even where the address itself carries it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::string why;
        EXPECT_FALSE(platform::OpenShareRoute(c.address, user, c.secret, c.folders, Timeout, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(why.find(password), std::string::npos) << why;
    }
    std::string why;
    EXPECT_FALSE(platform::OpenShareRoute(url, user, wrong, {shareDir}, Timeout, &why));
    // A refused login has a text of its own, distinct from a server that cannot be reached.
    EXPECT_EQ(why, "der Server hat Benutzername oder Passwort abgelehnt");
    // The right one, in the domain form.
    EXPECT_TRUE(platform::OpenShareRoute(url, "WORKGROUP\\" + user, password, {shareDir}, Timeout, &why))
        << why;
}

TEST_F(ShareRoute, ThreadsWithConnectionsOfTheirOwnCallAtOnceAndWriteWhatOneAtATimeWrites) {
    constexpr int Threads = 8;
    constexpr int FilesEach = 6;
    struct Job {
        std::string name, content;
        FileState times;
    };
    std::vector<std::vector<Job>> jobs(Threads);
    for (int t = 0; t < Threads; ++t)
        for (int f = 0; f < FilesEach; ++f) {
            // Runs from 0 to 47, a different number for each file. It sets content, size and time:
            // the sizes go from 20000 to 392193 bytes, the times lie a day apart, so a mix-up
            // between threads shows in at least one of them.
            const unsigned seed = unsigned(t * FilesEach + f);
            jobs[t].push_back({"Datei " + std::to_string(t) + "-" + std::to_string(f),
                               Pattern(20000 + seed * 7919, seed), SourceTimes(1400000000 + seed * 86400)});
        }
    serverFolder("nacheinander");
    serverFolder("gleichzeitig");
    // The reference: the same jobs through the direct route, one after another on this thread.
    for (const auto& each : jobs)
        for (const Job& job : each)
            ASSERT_FALSE(copy(*route, target("nacheinander/" + job.name), job.content, job.times));

    // All threads hold a file open at once, then copy the rest. The server sees their first calls
    // at the same time: each has reached it before any is answered.
    Relay relay(PortOf(url));
    const auto relayed = open("smb://127.0.0.1:" + std::to_string(relay.port()) + "/share");
    ASSERT_TRUE(relayed);
    // Comes after open(), so that only the threads' own calls are held. If the calls were made one
    // at a time, only one connection would wait and busyAtOnce() would stay below Threads.
    relay.holdUntilBusy(Threads);
    std::atomic<int> connections{0};
    // The barrier runs this once, after the last thread has arrived and before any goes on, so all
    // the files are still open while the connections are counted. std::barrier requires the
    // function to be noexcept.
    std::barrier allOpen(Threads, [&]() noexcept { connections = ConnectionsTo(PortOf(url)); });
    std::vector<std::error_code> errors(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            const auto folder = relayed->folder(target("gleichzeitig/" + jobs[t][0].name));
            std::unique_ptr<TargetFile> held;
            // Each thread writes only its own element of errors, and the main thread reads them
            // after the joins, so no lock is needed.
            errors[t] = folder->create("." + jobs[t][0].name + ".offen", true, held);
            // Reached even when the create failed: a thread that stayed away would leave the
            // others waiting here forever.
            allOpen.arrive_and_wait();
            if (!errors[t])
                errors[t] = held->close();
            // The extra file must go, or the two folders could not be compared as wholes at the
            // end.
            if (!errors[t] && !folder->remove("." + jobs[t][0].name + ".offen"))
                errors[t] = std::make_error_code(std::errc::io_error);
            for (const Job& job : jobs[t])
                if (!errors[t])
                    errors[t] = copy(*relayed, target("gleichzeitig/" + job.name), job.content, job.times);
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < Threads; ++t)
        EXPECT_FALSE(errors[t]) << t << ": " << errors[t].message();
    // The relay opens one connection to the server's port for each client. "At least", because the
    // fixture's direct route may hold one to the same port as well.
    EXPECT_GE(connections.load(), Threads);
    EXPECT_EQ(relay.busyAtOnce(), Threads);

    const auto serial = Held(fs::path(shareDir) / "nacheinander");
    EXPECT_EQ(serial.size(), std::size_t(Threads * FilesEach));
    // Compares names and contents of all 48 files at once; the times are not part of it and follow
    // below.
    EXPECT_EQ(Held(fs::path(shareDir) / "gleichzeitig"), serial);
    for (const auto& each : jobs)
        for (const Job& job : each) {
            EXPECT_EQ(TimeOf(fs::path(shareDir) / "gleichzeitig" / job.name), Micro(job.times.modified));
            EXPECT_EQ(TimeOf(fs::path(shareDir) / "nacheinander" / job.name), Micro(job.times.modified));
        }
}

// Another program's mount of the share, made and removed by GIO's own command-line tool.
bool GioMount(const std::string& url, const std::string& user, const std::string& password) {
    // The tool asks its questions on standard input, so the pipe is opened for writing. The
    // password goes through it and does not appear among the command's arguments.
    FILE* gio = popen(("gio mount '" + url + "' >/dev/null 2>&1").c_str(), "w");
    if (!gio)
        return false;
    // User, domain, password.
    std::fprintf(gio, "%s\n\n%s\n", user.c_str(), password.c_str());
    // pclose() waits for the tool to end, so the mount is there when this returns true.
    return pclose(gio) == 0;
}

TEST_F(ShareRoute, FindsTheMountFolderOfAShareAndWritesBelowIt) {
    // Without a mount the answer is an empty string, not an error, and the same goes for text that
    // is no address.
    EXPECT_EQ(platform::ShareMountFolder(url), "");
    EXPECT_EQ(platform::ShareMountFolder("kein Name"), "");
    serverFolder("Sicherung");
    ASSERT_TRUE(GioMount(url, user, password));
    const std::string mount = platform::ShareMountFolder(url);
    const std::string below = platform::ShareMountFolder(url + "/Sicherung");
    std::string why;
    // The route only takes the mount's path as the name of its folder; the copy itself goes
    // through the route's own connection.
    const auto viaMount = platform::OpenShareRoute(url, user, password, {mount}, Timeout, &why);
    const std::string content = "über den Ordner der Einhängung";
    const auto copied =
        viaMount ? copy(*viaMount, mount + "/Sicherung/Datei.txt", content, SourceTimes(1500000000))
                 : std::make_error_code(std::errc::not_connected);
    // Looks through the mount, so it must be asked before the unmount below.
    const bool seen = fs::exists(fs::path(below) / "Datei.txt");
    // Unmounts before the first check that can end the test, so a failure does not leave the mount
    // to the tests that follow. The results above were only collected for this reason.
    [[maybe_unused]] const int rc = std::system(("gio mount -u '" + url + "' >/dev/null 2>&1").c_str());

    ASSERT_FALSE(mount.empty());
    EXPECT_TRUE(fs::is_directory(mount));
    EXPECT_EQ(below, mount + "/Sicherung");
    ASSERT_TRUE(viaMount) << why;
    EXPECT_FALSE(copied) << copied.message();
    EXPECT_EQ(test::ReadFile(fs::path(shareDir) / "Sicherung/Datei.txt"), content);
    EXPECT_TRUE(seen);
}

TEST_F(ShareRoute, RemovesWhatALostConnectionLeftOnceTheServerAnswersAgain) {
    Relay relay(PortOf(url));
    const auto relayed = open("smb://127.0.0.1:" + std::to_string(relay.port()) + "/share");
    ASSERT_TRUE(relayed);
    const auto folder = relayed->folder(target("weg.txt"));
    const std::string temp = platform::CopyTempName("weg.txt", Tag);
    std::unique_ptr<TargetFile> file;
    ASSERT_FALSE(folder->create(temp, true, file));
    const std::string content = Pattern(1 << 20, 4);
    ASSERT_FALSE(file->write(content.data(), content.size(), 0));

    // From here on the route's connection is cut and a new one is refused, while the server itself
    // runs on and its folder can still be inspected.
    relay.stop();
    EXPECT_TRUE(file->write(content.data(), content.size(), std::int64_t(content.size())));
    file->close();
    // The removal cannot reach the server, so the temporary file stays, as the listing below
    // confirms.
    EXPECT_FALSE(folder->remove(temp));
    FileState there;
    EXPECT_TRUE(folder->stateOf(temp, there));
    EXPECT_EQ(Held(shareDir).count(temp), 1u);

    relay.start();
    // The next copy through the route finds the server again, and first takes the leftover away.
    ASSERT_FALSE(copy(*relayed, target("danach.txt"), "wieder da", SourceTimes(1500000000)));
    // Only the new file is left. The test does not remove the old temporary file itself, so the
    // route must have remembered it from the failed removal.
    EXPECT_EQ(Held(shareDir), (std::map<std::string, std::string>{{"danach.txt", "wieder da"}}));
}

TEST_F(ShareRouteCopy, ANewFileLandsWholeWithItsTime) {
    for (const bool lookedAt : {true, false}) {
        SCOPED_TRACE(lookedAt);
        const std::string name = lookedAt ? "neu.bin" : "neu im neuen Ordner.bin";
        const std::string content = Pattern(3 << 20, lookedAt ? 5 : 6);
        const std::string from = source(name, content, 1500000000);
        auto c = control(*route);
        // Says whether the run has checked what stands at the target. A new file must land the
        // same way in both cases, as nothing is in its way.
        c.lookedAt = lookedAt;
        {
            platform::SafeCopy copy(from, target(name), c);
            ASSERT_FALSE(copyWhole(copy, content));
        }
        EXPECT_EQ(test::ReadFile(fs::path(shareDir) / name), content);
        // The source has 987654321 ns; the share keeps microseconds, hence 987654000.
        EXPECT_EQ(TimeOf(fs::path(shareDir) / name), (FileTime{1500000000, 987654000}));
    }
    EXPECT_EQ(Held(shareDir).size(), 2u);
    EXPECT_TRUE(test::TempLeftovers(shareDir).empty());
    // The memo is shared by the copies of this test and now records that the share has no rename
    // that spares an existing name.
    EXPECT_FALSE(memo.renameKeepsExistingNames());
}

// What a copy pass makes before a file's turn: the file closed and its time set, so that the turn
// holds only the rename; what failed then is the commit's answer.
TEST_F(ShareRouteCopy, TheStepsBeforeTheRenameAreMadeAheadAndTheCommitAnswersTheirError) {
    const std::string content = Pattern(1 << 20, 13);
    const FileTime time{1400000000, 987654000};
    {
        platform::SafeCopy copy(source("vorab.bin", content, 1400000000), target("vorab.bin"),
                                control(*route));
        bool changed = false;
        ASSERT_FALSE(copy.fill(changed));
        // Returns nothing, whatever happens; an error in these steps is kept for commit(), as the
        // second half of the test shows.
        copy.finishAhead();
        // Closed: a close after the time was set would have stamped the file with the present.
        const auto temps = test::TempLeftovers(shareDir);
        ASSERT_EQ(temps.size(), 1u);
        // The temporary file already has its final time, so commit() has only the rename left.
        EXPECT_EQ(TimeOf(temps[0]), time);
        ASSERT_FALSE(copy.commit());
    }
    EXPECT_EQ(Held(shareDir), (std::map<std::string, std::string>{{"vorab.bin", content}}));
    EXPECT_EQ(TimeOf(fs::path(shareDir) / "vorab.bin"), time);

    Relay relay(PortOf(url));
    const auto relayed = open("smb://127.0.0.1:" + std::to_string(relay.port()) + "/share");
    ASSERT_TRUE(relayed);
    {
        platform::SafeCopy copy(source("weg.bin", content, 1400000000), target("weg.bin"), control(*relayed));
        bool changed = false;
        ASSERT_FALSE(copy.fill(changed));
        // The fill has succeeded, so the lost server is first met by finishAhead().
        relay.stop();
        copy.finishAhead();
        const std::error_code error = copy.commit();
        EXPECT_EQ(platform::ReasonText(error), "Verbindung zum Server unterbrochen") << error.message();
    }
    relay.start();
    {
        platform::SafeCopy copy(source("danach.bin", "wieder da", 1400000000), target("danach.bin"),
                                control(*relayed));
        // Goes through the same route after the loss, which must connect again. The listing below
        // has no trace of "weg.bin" or its temporary file.
        ASSERT_FALSE(copyWhole(copy, "wieder da"));
    }
    EXPECT_EQ(Held(shareDir),
              (std::map<std::string, std::string>{{"vorab.bin", content}, {"danach.bin", "wieder da"}}));
}

TEST_F(ShareRouteCopy, AReplacedFileIsTheWholeNewOneAndOneTheRunDidNotLookAtWaits) {
    { std::ofstream(fs::path(shareDir) / "alt.bin", std::ios::binary) << Pattern(2 << 20, 7); }
    const std::string content = Pattern(5 << 20, 8);
    const std::string from = source("alt.bin", content, 1400000000);
    auto c = control(*route);
    // Allows the existing file to be replaced. Without such leave an existing target makes the
    // commit fail, as the second half shows.
    c.replaces = true;
    {
        platform::SafeCopy copy(from, target("alt.bin"), c);
        ASSERT_FALSE(copyWhole(copy, content));
    }
    EXPECT_EQ(Held(shareDir), (std::map<std::string, std::string>{{"alt.bin", content}}));
    EXPECT_EQ(TimeOf(fs::path(shareDir) / "alt.bin"), (FileTime{1400000000, 987654000}));

    // A file that came where the run expected none is not replaced until the run says so.
    const std::string other = Pattern(1 << 20, 9);
    { std::ofstream(fs::path(shareDir) / "gekommen.bin", std::ios::binary) << "von anderswo"; }
    auto unseen = control(*route);
    unseen.lookedAt = false;
    platform::SafeCopy copy(source("gekommen.bin", other, 1400000000), target("gekommen.bin"), unseen);
    // The content has been filled and compared by then; only the commit refuses, since a failed
    // comparison would give io_error.
    EXPECT_EQ(copyWhole(copy, other), std::errc::file_exists);
    EXPECT_EQ(test::ReadFile(fs::path(shareDir) / "gekommen.bin"), "von anderswo");
    copy.replaceExisting();
    // Commits the same copy again without a new fill: the first refusal has kept the temporary
    // file.
    ASSERT_FALSE(copy.commit());
    EXPECT_EQ(test::ReadFile(fs::path(shareDir) / "gekommen.bin"), other);
    EXPECT_TRUE(test::TempLeftovers(shareDir).empty());
}

TEST_F(ShareRouteCopy, AFolderInTheWayStaysAndSoDoesNothingElse) {
    serverFolder("Ordner");
    serverFolder("Voll/drin");
    for (const std::string name : {"Ordner", "Voll"}) {
        SCOPED_TRACE(name);
        auto c = control(*route);
        // The leave to replace is meant for files; a folder of that name stops the commit all the
        // same.
        c.replaces = true;
        {
            platform::SafeCopy copy(source(name, "Inhalt", 1400000000), target(name), c);
            EXPECT_EQ(copyWhole(copy, "Inhalt"), std::errc::is_a_directory);
        }
        EXPECT_TRUE(fs::is_directory(fs::path(shareDir) / name));
    }
    // Looked at after the copies have gone out of scope. An entry beyond the two folders would be
    // a temporary file left behind.
    EXPECT_EQ(Held(shareDir), (std::map<std::string, std::string>{{"Ordner/", ""}, {"Voll/", ""}}));
    EXPECT_TRUE(fs::is_directory(fs::path(shareDir) / "Voll/drin"));
}

TEST_F(ShareRouteCopy, ANameTheServerRefusesFailsTheCopyAndLeavesNothing) {
    // The last name has 255 characters but 256 bytes, as "ä" takes two: one byte more than the
    // server's file system keeps.
    const std::vector<std::string> names = {"Frage?", "Doppel:punkt", "Back\\slash",
                                            std::string(250, 'l') + "änger"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        {
            // The local file has a plain name, so the refusal can only come from the target. Which
            // step reports it differs by name, but copyWhole() hands on the first error it meets.
            platform::SafeCopy copy(source("quelle", "Inhalt", 1400000000), target(name), control(*route));
            EXPECT_EQ(copyWhole(copy, "Inhalt"), std::errc::illegal_byte_sequence);
        }
        EXPECT_TRUE(Held(shareDir).empty());
    }
}

TEST_F(ShareRouteCopy, AServerThatStopsLeavesAnErrorAndNoCopyOnceItIsBack) {
    enum class Stop { BeforeTheCopy, WhileFilling, BeforeTheCommit };
    for (const Stop stop : {Stop::BeforeTheCopy, Stop::WhileFilling, Stop::BeforeTheCommit}) {
        SCOPED_TRACE(int(stop));
        // The three rounds share one fixture, so each begins by emptying the share; otherwise the
        // exact listing at the end would include the round before.
        for (const auto& entry : fs::directory_iterator(shareDir))
            fs::remove_all(entry.path());
        Relay relay(PortOf(url));
        const auto relayed = open("smb://127.0.0.1:" + std::to_string(relay.port()) + "/share");
        ASSERT_TRUE(relayed);
        // Large enough, at 16 MiB, that there is still much to send when the first progress call
        // stops the relay.
        const std::string content = Pattern(16 << 20, 10);
        auto c = control(*relayed);
        bool stopped = false;
        if (stop == Stop::WhileFilling)
            c.moved = [&](std::int64_t) {
                // Progress may be reported many times, but only the first call finds stopped false
                // and cuts the connection.
                if (!std::exchange(stopped, true))
                    relay.stop();
            };
        if (stop == Stop::BeforeTheCopy)
            relay.stop();
        {
            platform::SafeCopy copy(source("gross.bin", content, 1400000000), target("gross.bin"), c);
            std::error_code error = copy.error();
            // The constructor already needs the server, so only the round stopped before it has an
            // error here.
            EXPECT_EQ(bool(error), stop == Stop::BeforeTheCopy);
            bool changed = false;
            if (!error)
                error = copy.fill(changed);
            // By now two of the three rounds must have failed, at construction or during the fill;
            // the third fills completely and loses the server just before its commit.
            EXPECT_EQ(bool(error), stop != Stop::BeforeTheCommit) << error.message();
            if (!error) {
                relay.stop();
                error = copy.commit();
            }
            // What the user reads: a server that is gone, not that of a file.
            EXPECT_EQ(platform::ReasonText(error), stop == Stop::BeforeTheCopy
                                                       ? "Server nimmt keine Verbindung an"
                                                       : "Verbindung zum Server unterbrochen")
                << error.message();
        }
        // No part of the content may stand under the final name, however far the copy had come.
        EXPECT_EQ(test::ReadFile(fs::path(shareDir) / "gross.bin"), "");
        relay.start();
        // The route's next copy finds the server again; what the lost one left goes first.
        {
            platform::SafeCopy copy(source("danach.bin", "wieder da", 1400000000), target("danach.bin"), c);
            c.moved = nullptr;
            ASSERT_FALSE(copyWhole(copy, "wieder da"));
        }
        // The temporary file of the interrupted copy is gone too, although its own clean-up could
        // not reach the server.
        EXPECT_EQ(Held(shareDir), (std::map<std::string, std::string>{{"danach.bin", "wieder da"}}));
    }
}

} // namespace
