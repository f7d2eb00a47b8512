/*
 * Runs the built command-line program as a child process and checks what its caller can observe:
 * exit status, both output streams, the files left in source and destination, and the schedule
 * records. The fixture gives each test its own temporary tree and an environment map for the
 * children. Short runs go through a helper that blocks until both pipes have ended and the child
 * is reaped. Tests that must act during a run fork by hand or keep a pid, watch the medium or an
 * output file, send a signal and reap the child themselves. Many expectations are exact German
 * texts, so a changed wording shows up here.
 */
#include "common/ScheduleRecords.h"
#include "tests/support/Files.h"
#include "tests/support/FuseMounts.h"
#include "tests/support/NotificationServer.h"
#include "tests/support/ResultTexts.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using trelvani::test::TempTree;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// What one finished child left behind. The two streams are kept apart so that a test can demand
// that one of them is empty.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program with arguments and extra environment, collecting both outputs. When
// interruptAfterFirstErrLine is set, SIGINT is sent as soon as the first status line arrives.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {},
                   bool interruptAfterFirstErrLine = false) {
    // One pipe per stream. Index 0 is the end to read from, index 1 the end to write to.
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        // Only the child runs the lines down to _exit. Its outputs become the write ends of the
        // pipes, after which the four original descriptors are no longer needed. Standard input
        // stays that of the test process.
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]), close(errPipe[0]), close(outPipe[1]), close(errPipe[1]);
        // Added to the inherited environment. The last argument 1 replaces a variable that is
        // already set, so the tree's HOME wins over the one of the machine's user.
        for (const auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        // execv takes pointers to mutable characters but does not write through them, hence the
        // casts. The strings belong to the caller and live until the call. The list must end with
        // a null pointer.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails. _exit leaves out the exit handlers and stream buffers
        // copied from the test process, and 127 is the shell's status for a command that could not
        // be found.
        _exit(127);
    }
    // The parent has to give up its write ends: a read reports the end only when no writer is
    // left, so the loop below would otherwise never finish.
    close(outPipe[1]), close(errPipe[1]);
    Outcome o;
    // Both pipes are watched at once. Reading one to its end first could block for good when the
    // child fills the buffer of the other and waits for a reader.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    bool interrupted = false;
    // Counts the streams that have not ended yet; the loop runs until both have.
    for (int open = 2; open > 0;) {
        // Waits without a time limit, so a child that neither writes nor ends holds the test here.
        poll(fds, 2, -1);
        for (int i = 0; i < 2; ++i) {
            // A hang-up counts like data: when the writer has gone and nothing is left to read,
            // POLLHUP may come alone, and the read must still run to see the end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            // 0 is the end of the stream, a negative value an error; both retire it. poll ignores
            // entries with a negative descriptor, so the other stream goes on alone.
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? o.out : o.err).append(buf, static_cast<std::size_t>(n));
        }
        // The first complete line on standard error shows that the run is under way. The line
        // stays in o.err, so without the flag a further SIGINT would follow after each later poll.
        if (interruptAfterFirstErrLine && !interrupted && o.err.find('\n') != std::string::npos) {
            kill(pid, SIGINT);
            interrupted = true;
        }
    }
    int status = 0;
    // Closed streams do not mean that the process has gone. waitpid waits for its end and leaves
    // no zombie.
    waitpid(pid, &status, 0);
    // The shell's convention: exit(3) gives 3, an end by SIGKILL (9) gives 128 + 9 = 137. 130 can
    // therefore stand for exit(130) as well as for an end by SIGINT (2).
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return o;
}

// Reads the bytes untranslated. A file that cannot be opened gives an empty string and no error,
// which lets waiting loops call this before the file exists; a test that must tell missing from
// empty needs fs::exists.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits a report at CR LF, the line end it has to use. Text after the last CR LF is kept with a
// marker, so a report cut short or written with bare LF fails a comparison: "a\r\nb" gives "a" and
// "(unterminated) b". Empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start != text.size())
        lines.push_back("(unterminated) " + text.substr(start));
    return lines;
}

// A tree as comparable text: one line per entry with its relative path, and for regular files also
// the content and the modification time. Two listings differ when a file was added, removed,
// changed or given another time. Folder times and permissions are not part of it.
std::string Listing(const fs::path& root) {
    std::string out;
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string line = fs::relative(e.path(), root).string();
        // Other kinds are listed by path alone. Opening a named pipe that has no writer would
        // block the test.
        if (e.is_regular_file())
            line += " " + ReadAll(e.path()) + " " +
                    std::to_string(fs::last_write_time(e.path()).time_since_epoch().count());
        names.push_back(line);
    }
    // Directory iteration has no fixed order; sorting makes two listings comparable as strings.
    std::sort(names.begin(), names.end());
    for (const auto& n : names)
        out += n + "\n";
    return out;
}

// gtest builds a new fixture for each test, so neither the tree nor a changed environment carries
// over to the next one.
class CliTest : public ::testing::Test {
protected:
    // Two files, one of them in a folder with a non-ASCII name, so plain runs count 2 files and
    // pass UTF-8 paths along the way. The contents have 5 and 7 bytes, and later tests rely on
    // these sizes.
    void SetUp() override {
        tree.file("Quelle/brief.txt", "Hallo");
        tree.file("Quelle/Ärger/b.doc", "Bericht");
        tree.folder("Ziel");
        // A home of its own, so no settings of the machine's user come in.
        env = {{"HOME", tree.path("home").string()},
               {"XDG_CONFIG_HOME", tree.path("home/.config").string()},
               {"LC_ALL", "C.UTF-8"},
               {"TZ", "UTC"}};
    }
    // Passes env as it stands at the time of the call, so a test may change it between runs.
    Outcome cli(std::vector<std::string> args) { return RunProgram(TRELVANI_CLI, args, env); }
    std::string src() const { return tree.path("Quelle").string(); }
    std::string dst() const { return tree.path("Ziel").string(); }
    // Where a copy puts a source path: the whole absolute path is rebuilt below the destination.
    // substr(1) drops the leading slash, so in a tree at /t the file Quelle/brief.txt goes to
    // /t/Ziel/t/Quelle/brief.txt. The argument is relative to the tree, not to the source folder.
    fs::path mirrored(const std::string& relative) const {
        return tree.path("Ziel/" + tree.path(relative).string().substr(1));
    }

    TempTree tree;
    std::map<std::string, std::string> env;
};

// The time stamp that some report lines begin with. It has 8 characters of date, a blank, 8 of
// time, a colon and a blank, 19 in all, which is why the tests cut such lines with substr(19).
const std::regex NowPrefix(R"(^\d\d/\d\d/\d\d \d\d:\d\d:\d\d: )");

} // namespace

// The first run has everything to copy. The second finds the destination up to date: it still
// counts both files but copies none of them.
TEST_F(CliTest, CopyWritesTreeAndReportAndASecondRunCopiesNothing) {
    const Outcome first = cli({"copy", "--source", src(), "--dest", dst(), "--quiet"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "Kopieren beendet, 2 von 2 Dateien kopiert/überschrieben.\n");
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(ReadAll(mirrored("Quelle/brief.txt")), "Hallo");
    EXPECT_EQ(ReadAll(mirrored("Quelle/Ärger/b.doc")), "Bericht");

    // Five lines: the search, the start, one line for each of the two files, and the end.
    const auto report = Lines(ReadAll(tree.path("Ziel/Tolvrin.txt")));
    ASSERT_EQ(report.size(), 5u);
    // These three carry a time stamp. The two lines per file are compared whole below and so must
    // have none.
    for (std::size_t i : {0u, 1u, 4u})
        EXPECT_TRUE(std::regex_search(report[i], NowPrefix)) << report[i];
    EXPECT_EQ(report[0].substr(19), "Suche Dateien mit Filter: *.* für Backup/Synchronisieren in " + src());
    EXPECT_EQ(report[1].substr(19), "Start Backup/Synchronisieren");
    // The order in which the files are copied is left open, so both lines are sorted. Strings
    // compare by bytes, and the b of brief.txt (0x62) comes before the first UTF-8 byte of Ä
    // (0xC3), which fixes the order of the expected list.
    std::vector<std::string> copied{report[2], report[3]};
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied,
              (std::vector<std::string>{
                  "Kopiert: " + src() + "/brief.txt -> " + mirrored("Quelle/brief.txt").string(),
                  "Kopiert: " + src() + "/Ärger/b.doc -> " + mirrored("Quelle/Ärger/b.doc").string()}));
    EXPECT_EQ(report[4].substr(19), "Kopieren beendet, 2 Dateien kopiert");

    // Without --quiet the progress of the search appears on standard error, while standard output
    // still holds nothing but the result.
    const Outcome second = cli({"copy", "--source", src(), "--dest", dst()});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, "Kopieren beendet, 0 von 2 Dateien kopiert/überschrieben.\n");
    EXPECT_EQ(second.err, "Suche nach Dateien...\n2 Dateien gefunden\n2 Dateien gefunden.\n");
}

// (The program's own state folder in the home may get its record of the run.)
TEST_F(CliTest, TestRunChangesNothingButTheReport) {
    // Both trees in one string. Called before and after the run, it reads them anew each time.
    const auto trees = [this] { return Listing(tree.path("Quelle")) + "--\n" + Listing(tree.path("Ziel")); };
    const std::string before = trees();
    const Outcome o = cli({"test", "--source", src(), "--dest", dst(), "--quiet"});
    EXPECT_EQ(o.status, 0);
    // The result of a test run also states sizes, as the recover tests below check. Here only the
    // count of files matters, so the text is compared after the helper has been over it.
    EXPECT_EQ(trelvani::test::WithoutSizeSentence(o.out),
              "Verleich beendet, 2 von 2 Dateien sind unterschiedlich.\n");
    // The report is the one file a test run may add to the destination, so it goes before the
    // comparison.
    fs::remove(tree.path("Ziel/Tolvrin.txt"));
    EXPECT_EQ(trees(), before);
}

// Restore reads from the --dest folder and writes into the --source folder, so the one file in
// Ziel is all there is to copy.
TEST_F(CliTest, RestoreSwapsFoldersAndReportsIntoTheDestinationField) {
    tree.file("Ziel/zurück.txt", "z");
    const Outcome o = cli({"restore", "--source", src(), "--dest", dst(), "--quiet"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Kopieren beendet, 1 von 1 Dateien kopiert/überschrieben.\n");
    // The layout of a copy with the roles exchanged: the full path of the file below Ziel, without
    // its leading slash, is rebuilt below Quelle.
    EXPECT_EQ(ReadAll(tree.path("Quelle/" + tree.path("Ziel/zurück.txt").string().substr(1))), "z");
    // The report goes where --dest points, although that is the side being read.
    EXPECT_TRUE(fs::exists(tree.path("Ziel/Tolvrin.txt")));
    EXPECT_FALSE(fs::exists(tree.path("Quelle/Tolvrin.txt")));
}

TEST_F(CliTest, SettingsFromConfigFileWithOptionsOverriding) {
    tree.file("Quelle/weg.tmp", "t");
    // The file puts the reader to several tests at once: a UTF-8 byte order mark, a Quelle in
    // another section that must not win, section and key names in varying case, and blanks around
    // an equals sign.
    const auto config = tree.file(
        "lauf.ini", "\xEF\xBB\xBF[Allgemein]\nQuelle=/falsch\n\n[konfiguration]\nquelle = " + src() +
                        "\nZiel=" + dst() + "\nFilter=*.tmp\nOption=1\nPruefen=2\nAusschluss=1\n");
    // Exclusion from the file: everything but the *.tmp files.
    Outcome o = cli({"test", "--config", config.string(), "--quiet"});
    // Three files are in the source. The filter *.tmp, used as an exclusion, takes out weg.tmp and
    // leaves two.
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(trelvani::test::WithoutSizeSentence(o.out),
              "Verleich beendet, 2 von 2 Dateien sind unterschiedlich.\n");
    // Options override single settings.
    o = cli({"test", "--config", config.string(), "--no-exclude", "--filter=*.doc;*.tmp", "--quiet"});
    // Two of three again, but a different pair: --no-exclude turns the filter into a selection,
    // and its new patterns match b.doc and weg.tmp. The count alone cannot tell the two cases
    // apart, so the report is searched below.
    EXPECT_EQ(trelvani::test::WithoutSizeSentence(o.out),
              "Verleich beendet, 2 von 2 Dateien sind unterschiedlich.\n");
    // weg.tmp must be in the report now and brief.txt must not, the reverse of the run before.
    const auto report = ReadAll(tree.path("Ziel/Tolvrin.txt"));
    EXPECT_NE(report.find("Verändert: " + src() + "/weg.tmp"), std::string::npos);
    EXPECT_EQ(report.find("brief.txt"), std::string::npos);
}

TEST_F(CliTest, WindowProgramsFilesAreTheDefault) {
    // The program looks beside itself for the window program's file, so it runs from a copy here.
    tree.folder("bin");
    const fs::path program = tree.path("bin/trelvani-cli");
    // copy_file takes the permissions along, so the copy can be executed.
    fs::copy_file(TRELVANI_CLI, program);
    // The filters of the two settings files differ, so the count of files shows which one was
    // used: *.doc gives 1, *.* gives 2.
    const auto state = tree.file("home/.config/Halvoren/trelvani/trelvani.ini",
                                 "[Konfiguration]\nQuelle=" + src() + "\nZiel=" + dst() + "\nFilter=*.doc\n");
    // No --config and no folders on the command line. With nothing beside the program, the file in
    // the home's state folder supplies them.
    Outcome o = RunProgram(program.string(), {"test", "--quiet"}, env);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(trelvani::test::WithoutSizeSentence(o.out),
              "Verleich beendet, 1 von 1 Dateien sind unterschiedlich.\n");

    // Now both files exist, and the one beside the program must win: 2 files, where the home's
    // filter would give 1.
    tree.file("bin/trelvani.ini", "[Konfiguration]\nQuelle=" + src() + "\nZiel=" + dst() + "\nFilter=*.*\n");
    o = RunProgram(program.string(), {"test", "--quiet"}, env);
    EXPECT_EQ(trelvani::test::WithoutSizeSentence(o.out),
              "Verleich beendet, 2 von 2 Dateien sind unterschiedlich.\n");
}

TEST_F(CliTest, BadInputIsRefusedWithOneLineAndTouchesNothing) {
    // The obstacles are set up before the listing further down is taken, so they belong to the
    // state that has to stay unchanged.
    tree.folder("kein-ini.ini");
    // Neither may hold the program up: a pipe without a writer, and /dev/zero, which never ends.
    ASSERT_EQ(mkfifo(tree.path("pipe.ini").c_str(), 0600), 0);
    // The length 16 is given because the text contains zero bytes; without it the string would end
    // at the first of them.
    tree.file("bild.ini", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    // The section header is a proper one, so it is the size that gets the file refused: 1 << 20
    // characters, 1 MiB, after the first line.
    tree.file("riesig.ini", "[Konfiguration]\n" + std::string(1 << 20, ';'));
    // The messages about unreadable configurations share this frame and differ in the file and the
    // reason.
    const auto unreadable = [&](const std::string& file, const std::string& why) {
        return "trelvani-cli: Konfigurationsdatei nicht lesbar: " + file + ": " + why;
    };
    // message is the first line expected on standard error, without its line end.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The wrong calls beside their messages: unknown words, values out of range, missing values,
    // files that are no configuration, and options given to the wrong command. An empty argument
    // list stands for a call without a command. The last row is well formed and fails because no
    // copy has been made into Ziel yet.
    const std::vector<Case> cases = {
        {{"kopieren"}, "trelvani-cli: unbekannter Befehl: kopieren"},
        {{"copy", "--source", src(), "--dest", dst(), "--schnell"},
         "trelvani-cli: unbekannte Option: --schnell"},
        {{"copy", "--source", src(), "--dest", dst(), "--mode", "3"},
         "trelvani-cli: --mode erwartet 0, 1 oder 2, nicht: 3"},
        {{"copy", "--source", src(), "--dest", dst(), "--mode", "-1"},
         "trelvani-cli: --mode erwartet 0, 1 oder 2, nicht: -1"},
        {{"copy", "--source", tree.path("fehlt").string(), "--dest", dst()},
         "trelvani-cli: Quellordner nicht gefunden: " + tree.path("fehlt").string()},
        {{"copy", "--config", tree.path("fehlt.ini").string()},
         unreadable(tree.path("fehlt.ini").string(), "Datei oder Ordner nicht gefunden")},
        {{"copy", "--config", tree.path("kein-ini.ini").string()},
         unreadable(tree.path("kein-ini.ini").string(), "keine gewöhnliche Datei")},
        {{"copy", "--config", tree.path("pipe.ini").string()},
         unreadable(tree.path("pipe.ini").string(), "keine gewöhnliche Datei")},
        {{"copy", "--config", "/dev/zero"}, unreadable("/dev/zero", "keine gewöhnliche Datei")},
        {{"copy", "--config", tree.path("bild.ini").string()},
         unreadable(tree.path("bild.ini").string(), "keine Konfigurationsdatei (kein INI-Text)")},
        {{"copy", "--config", tree.path("riesig.ini").string()},
         unreadable(tree.path("riesig.ini").string(), "zu groß für eine Konfigurationsdatei")},
        {{"copy", "--source"}, "trelvani-cli: Option --source braucht einen Wert"},
        {{}, "trelvani-cli: kein Befehl angegeben (test, copy, restore, recover, checksum oder schedule)"},
        {{"recover", "--source", src(), "--dest", dst(), "--filter", "*.txt"},
         "trelvani-cli: --filter gilt nicht für recover"},
        {{"copy", "--source", src(), "--dest", dst(), "--only", src()},
         "trelvani-cli: --only gilt nur für recover"},
        {{"test", "--source", src(), "--dest", dst(), "--test"}, "trelvani-cli: --test gilt nur für recover"},
        {{"recover", "--source", src(), "--dest", dst(), "--only", "/etc"},
         "trelvani-cli: /etc: liegt weder in der Sicherung noch im Quellordner"},
        {{"recover", "--source", src(), "--dest", dst(), "--to", dst() + "/zurück"},
         "trelvani-cli: das Ziel liegt im Zielverzeichnis der Sicherung"},
        {{"recover", "--source", src(), "--dest", dst()},
         "trelvani-cli: keine Sicherung von " + src() + " gefunden: " + mirrored("Quelle").string() + "/"},
    };
    // Taken over the whole tree, the home included, so a refused call may not leave so much as a
    // record in the state folder. One comparison after the loop covers all the cases.
    const std::string before = Listing(tree.root());
    for (const auto& c : cases) {
        const Outcome o = cli(c.args);
        EXPECT_EQ(o.status, 2) << c.message;
        // Compares the first line and leaves open what may follow. If there is no line end, find
        // gives npos and substr takes the whole text.
        EXPECT_EQ(o.err.substr(0, o.err.find('\n')), c.message);
        EXPECT_EQ(o.out, "");
    }
    EXPECT_EQ(Listing(tree.root()), before);
}

TEST_F(CliTest, ExitStatuses) {
    // A folder where a file should go: that file fails, the report says so.
    tree.folder(fs::relative(mirrored("Quelle/brief.txt"), tree.root()).string() + "/drin");
    // A folder with a subfolder in it stands where brief.txt should go, so that file cannot be put
    // in place. b.doc still goes through: 1 of 2, and status 1.
    Outcome o = cli({"copy", "--source", src(), "--dest", dst(), "--quiet"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(ReadAll(tree.path("Ziel/Tolvrin.txt")).find("Fehler beim Kopieren von " + src() + "/brief.txt"),
              std::string::npos);
    // A run with a failure never reads as a clean one.
    EXPECT_EQ(o.out, "Kopieren beendet, 1 von 2 Dateien kopiert/überschrieben. Achtung: 1 Datei oder Ordner "
                     "konnte nicht gelesen oder kopiert werden (siehe Bericht).\n");

    // A folder on a medium that is not mounted. This has a status of its own, 3, so that a caller
    // can tell it from failed files (1) and bad usage (2).
    o = cli({"copy", "--source", src(), "--dest", "/media/niemand/KEINSTICK/Sicherung", "--quiet"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "Ziellaufwerk nicht verbunden!\n");
    // Creating the path would put the backup on the machine's own disk in place of the absent
    // medium.
    EXPECT_FALSE(fs::exists("/media/niemand/KEINSTICK"));

    // A test run creates no folder, so its report has nowhere to go; its result still counts.
    o = cli({"test", "--source", src(), "--dest", tree.path("neu").string(), "--quiet"});
    // 4 says that the report could not be written. The comparison itself succeeded, so its result
    // is still printed.
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.err, "trelvani-cli: Bericht nicht geschrieben: " + tree.path("neu/Tolvrin.txt").string() +
                         ": der Zielordner existiert noch nicht (ein Test legt nichts an)\n");
    EXPECT_EQ(trelvani::test::WithoutSizeSentence(o.out),
              "Verleich beendet, 2 von 2 Dateien sind unterschiedlich.\n");
    EXPECT_FALSE(fs::exists(tree.path("neu")));
}

TEST_F(CliTest, InterruptCancelsCleanlyAndStillWritesTheReport) {
    // Enough small files that the copy is still at work when the signal arrives.
    for (int i = 0; i < 3000; ++i)
        tree.file("Quelle/viele/f" + std::to_string(i), std::string(1000, 'x'));
    // Not quiet, because RunProgram waits for the first line on standard error before it sends
    // SIGINT.
    const Outcome o = RunProgram(TRELVANI_CLI, {"copy", "--source", src(), "--dest", dst()}, env, true);
    // 128 + SIGINT (2). RunProgram gives the same number for a process that the signal itself
    // ended, so it is the printed result below that shows an orderly end.
    EXPECT_EQ(o.status, 130) << o.out;
    // How far the run got depends on timing, so both numbers are left open; the wording is not.
    EXPECT_TRUE(std::regex_match(
        o.out, std::regex("Kopieren abgebrochen, \\d+ von \\d+ Dateien kopiert/überschrieben\\.\n")))
        << o.out;
    const auto report = Lines(ReadAll(tree.path("Ziel/Tolvrin.txt")));
    ASSERT_FALSE(report.empty());
    // The last line may not claim a finished copy.
    EXPECT_EQ(report.back().find("Kopieren beendet"), std::string::npos);
    // No temporary file is left where the pass stopped.
    for (const auto& e : fs::recursive_directory_iterator(tree.path("Ziel")))
        EXPECT_EQ(e.path().filename().string().find(".trelvani-"), std::string::npos) << e.path();
}

TEST_F(CliTest, APipeInTheSourceIsSkippedAndTheRunEnds) {
    // Nobody writes to this pipe, so opening it for reading would block: a run that treated it as
    // a file would not come back.
    ASSERT_EQ(mkfifo(tree.path("Quelle/pipe").c_str(), 0644), 0);
    const Outcome o = cli({"copy", "--source", src(), "--dest", dst(), "--quiet"});
    EXPECT_EQ(o.status, 0) << o.err;
    // The pipe is no part of the count and does not make the run fail. Its line in the report is
    // the only trace of it.
    EXPECT_EQ(o.out, "Kopieren beendet, 2 von 2 Dateien kopiert/überschrieben.\n");
    const auto report = Lines(ReadAll(tree.path("Ziel/Tolvrin.txt")));
    EXPECT_NE(std::find(report.begin(), report.end(),
                        "Übersprungen: " + src() + "/pipe -> " + mirrored("Quelle/pipe").string() +
                            ": übersprungen, benannte Pipe"),
              report.end());
}

// A medium whose open of one file does not come back for 8 s, as a hung share does: a termination
// request still ends the run at once, with its report. (The process itself can only go once the
// kernel gives the waiting call back: a FUSE request the daemon holds is waited out even by SIGKILL.)
TEST_F(CliTest, TerminationDuringABlockedOpenEndsTheRunWithItsReport) {
    tree.folder("hinten");
    // The first folder is the one behind the mount, the second the mount point. What is done in
    // the first goes past the delays of the second.
    trelvani::test::SlowMount slow(tree.path("hinten"), tree.path("haengt"), 0, 8'000);
    // Where the mount cannot be set up the test is skipped with the reason, not failed. The other
    // mount tests do the same.
    if (!slow.ok())
        GTEST_SKIP() << slow.why();
    // Written behind the mount, so that creating the file is not held up; the run then reads it
    // through the mount.
    std::ofstream(tree.path("hinten/block-film.mkv")) << "Film";
    const fs::path out = tree.path("out.txt");
    // Forked by hand, because RunProgram returns only when the child has gone. Here the output has
    // to be read while the process still hangs in the open, so it goes to a file that can be
    // polled.
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        for (const auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        // execl takes a variable number of arguments, so its end marker is cast to the pointer
        // type it reads.
        execl(TRELVANI_CLI, TRELVANI_CLI, "copy", "--source", slow.path().c_str(), "--dest", dst().c_str(),
              "--quiet", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Gives the run time to get as far as the blocked open before it is asked to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto asked = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    const std::string expected = "Kopieren abgebrochen, 0 von 1 Dateien kopiert/überschrieben.\n";
    // Gives up 6 s after the request, about 6.7 s after the start and so before an open of 8 s can
    // return. The expected text cannot come about by simply outlasting the open.
    while (ReadAll(out) != expected && std::chrono::steady_clock::now() - asked < std::chrono::seconds(6))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(ReadAll(out), expected);
    // Measured up to the printed result, not up to the end of the process, which may have to wait
    // for the open.
    EXPECT_LT(took, std::chrono::milliseconds(2500)) << "the open holds its thread for 8 s";
    const auto report = Lines(ReadAll(tree.path("Ziel/Tolvrin.txt")));
    ASSERT_GE(report.size(), 2u);
    EXPECT_NE(report[1].find("Start Backup/Synchronisieren"), std::string::npos);
    int status = 0;
    // Last of all, since this may block until the kernel gives the open back. The status 130 is a
    // real exit code here: the assertion on WIFEXITED rules out an end by the signal.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
}

// Runs of ours start one another with a pid, as a scheduler and the window do.
pid_t StartCli(const std::map<std::string, std::string>& env, const std::vector<std::string>& args) {
    // Returns at once, unlike RunProgram. The caller owns the pid and has to hand it to Wait, or
    // the ended child stays behind as a zombie.
    const pid_t pid = fork();
    if (pid == 0) {
        // Both outputs are dropped. There is no pipe that someone would have to empty, so the
        // child cannot block on a full one.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        for (const auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(TRELVANI_CLI)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TRELVANI_CLI, argv.data());
        _exit(127);
    }
    return pid;
}

// Blocks until the child has ended and gives its status in the form RunProgram uses. To be called
// once per pid: a second call finds no child, leaves status at 0 and would read as success.
int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A scheduled run and a second one into the same slow destination: the second is refused at once and
// touches nothing; a run that was killed blocks no later one, which removes what the killed one left.
TEST_F(CliTest, OneRunPerDestinationAndAKilledRunBlocksNothing) {
    tree.folder("langsam");
    trelvani::test::SlowMount slow(tree.path("langsam"), tree.path("stick"), 20, 0);
    if (!slow.ok())
        GTEST_SKIP() << slow.why();
    // 2 MiB each, to keep the slow medium busy for a while. Each file is filled with a letter of
    // its own, so a mix-up would show in the contents.
    for (int i = 0; i < 3; ++i)
        tree.file("Quelle/gross" + std::to_string(i) + ".bin", std::string(2 << 20, char('a' + i)));
    const std::string dest = slow.path().string();
    // Mode 1 also replaces files that are up to date, so the same command has work to do again
    // when it is repeated further down.
    const std::vector<std::string> copy = {"copy", "--source", src(), "--dest",
                                           dest,   "--mode",   "1",   "--quiet"};
    // A temporary file behind the mount is the outward sign that a copy is being written at this
    // moment.
    const auto writing = [&] { return !trelvani::test::TempLeftovers(tree.path("langsam")).empty(); };

    const pid_t first = StartCli(env, copy);
    // Only now is the first run sure to have begun, so the calls that follow meet it at work.
    ASSERT_TRUE(trelvani::test::WaitUntil(writing, std::chrono::seconds(5)));
    // The slash at the end spells the same folder differently. It must still count as the same
    // destination, and the message repeats it as it was typed.
    const Outcome second = cli({"copy", "--source", src(), "--dest", dest + "/", "--quiet"});
    EXPECT_EQ(second.status, 5);
    EXPECT_EQ(second.err,
              "trelvani-cli: In das Ziel " + dest +
                  "/ schreibt gerade ein anderer Kopiervorgang. Bitte warten Sie, bis er beendet ist.\n");
    // A test writes its report there too: it is kept out the same way, and the copy's report stays whole.
    const Outcome test = cli({"test", "--source", src(), "--dest", dest, "--quiet"});
    EXPECT_EQ(test.status, 5);
    EXPECT_EQ(test.err,
              "trelvani-cli: In das Ziel " + dest +
                  " schreibt gerade ein anderer Kopiervorgang. Bitte warten Sie, bis er beendet ist.\n");
    // A recover from that medium reads what is being written and reports there: kept out as well.
    const Outcome recover = cli({"recover", "--source", src(), "--dest", dest, "--quiet"});
    EXPECT_EQ(recover.status, 5) << recover.err;
    // Reaped after the three refused runs: the first one has to finish as if they had never been
    // started.
    EXPECT_EQ(Wait(first), 0);
    // src() begins with a slash, so joining the strings gives the mirrored path below the mount,
    // as mirrored() does for Ziel.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadAll(dest + src() + "/gross" + std::to_string(i) + ".bin"),
                  std::string(2 << 20, char('a' + i)));
    EXPECT_EQ(trelvani::test::TempLeftovers(tree.path("langsam")), std::vector<std::string>{});
    const auto report = Lines(ReadAll(dest + "/Tolvrin.txt"));
    EXPECT_EQ(std::count_if(report.begin(), report.end(),
                            [](const auto& l) { return l.find("Verändert: ") != std::string::npos; }),
              0)
        << "the test's lines in the copy's report";
    // The three files and the two of every tree here.
    EXPECT_EQ(std::count_if(report.begin(), report.end(),
                            [](const auto& l) { return l.rfind("Kopiert: ", 0) == 0; }),
              5);

    // Killed in the middle of a file: its temporary file stays until the next run.
    const pid_t killed = StartCli(env, copy);
    ASSERT_TRUE(trelvani::test::WaitUntil(writing, std::chrono::seconds(5)));
    // SIGKILL cannot be caught, so the program gets no chance to clean up.
    kill(killed, SIGKILL);
    EXPECT_EQ(Wait(killed), 128 + SIGKILL);
    // Makes sure that there is something to remove; without it the last check could pass on a
    // folder that was clean anyway.
    ASSERT_FALSE(trelvani::test::TempLeftovers(tree.path("langsam")).empty());
    // The same arguments again. Status 5 here would mean that the dead run still blocks the
    // destination.
    const Outcome next = cli(copy);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(trelvani::test::TempLeftovers(tree.path("langsam")), std::vector<std::string>{});
}

// Killed after a group of replacements was flushed, while its first rename is held: each destination
// holds its old copy or its whole new one, and the next run removes what the killed one left.
TEST_F(CliTest, AKillBetweenAGroupsFlushAndItsRenamesLeavesOldOrWholeNewCopies) {
    tree.folder("langsam");
    // The hold file lets the test stop chosen calls and let them go again; the call log shows
    // which ones have reached the medium.
    trelvani::test::SlowMount slow(tree.path("langsam"), tree.path("stick"),
                                   {.holdFile = tree.path("halten"), .callLog = tree.path("calls.log")});
    if (!slow.ok())
        GTEST_SKIP() << slow.why();
    // Keyed by the absolute source path, so dest + key is the place of the copy.
    std::map<std::string, std::pair<std::string, std::string>> files; // source -> old, new content
    files[src() + "/brief.txt"] = {"alter Brief", "Hallo"};
    files[src() + "/Ärger/b.doc"] = {"alter Bericht", "Bericht"};
    // With the two files of the fixture this makes 102, more than the 64 of one group, so a first
    // group fills up. The new contents have different lengths and share nothing with the old ones,
    // so a partial or swapped copy is recognised.
    for (int i = 0; i < 100; ++i) {
        const std::string name = "Quelle/neu/datei" + std::to_string(i) + ".txt";
        files[tree.path(name).string()] = {"alt " + std::to_string(i), std::string(5000 + i, 'n')};
        tree.file(name, files[tree.path(name).string()].second);
    }
    const std::string dest = slow.path().string();
    // The old copies are laid out through the mount before the hold is set, in the layout a copy
    // would use.
    for (const auto& [source, contents] : files) {
        fs::create_directories(fs::path(dest + source).parent_path());
        std::ofstream(dest + source, std::ios::binary) << contents.first;
    }
    const std::vector<std::string> copy = {"copy", "--source", src(), "--dest",
                                           dest,   "--mode",   "1",   "--quiet"};
    // Set before the run starts, so that its very first rename is the one that hangs.
    ASSERT_TRUE(slow.hold({"rename"}));
    const pid_t killed = StartCli(env, copy);
    // The first group is 64 copies: all flushed, its first rename waits.
    const auto flushed = [&] {
        // Reads the log afresh on each call and counts the fsync lines that name a temporary file.
        // rfind with position 0 matches at the start of the line only.
        std::istringstream calls(ReadAll(tree.path("calls.log")));
        int n = 0;
        for (std::string line; std::getline(calls, line);)
            n += line.rfind("fsync\t", 0) == 0 && line.find(".trelvani-") != std::string::npos ? 1 : 0;
        return n >= 64;
    };
    // The answer is kept and asserted only after the hold is released and the child reaped. An
    // assertion here would leave the test with both still pending.
    const bool waited = trelvani::test::WaitUntil(flushed, std::chrono::seconds(20));
    // Killed first, released second. In the other order the live run would go on with the rest of
    // its renames.
    kill(killed, SIGKILL);
    ASSERT_TRUE(slow.release());
    EXPECT_EQ(Wait(killed), 128 + SIGKILL);
    ASSERT_TRUE(waited) << ReadAll(tree.path("calls.log"));
    // Counts the destinations that already have the new content. Any content that is neither the
    // old nor the whole new one fails the check in the loop.
    int landed = 0;
    for (const auto& [source, contents] : files) {
        const std::string there = ReadAll(dest + source);
        EXPECT_TRUE(there == contents.first || there == contents.second) << source << ": " << there.size();
        landed += there == contents.second ? 1 : 0;
    }
    // The rename that was already with the medium may still be carried out on release, so 0 and 1
    // are both right.
    EXPECT_LE(landed, 1) << "only the held rename may have landed";
    // 64 flushed copies less the one that may have landed leave 63.
    EXPECT_GE(trelvani::test::TempLeftovers(tree.path("langsam")).size(), 63u)
        << "the group's flushed copies wait for their renames";

    const Outcome next = cli(copy);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(trelvani::test::TempLeftovers(tree.path("langsam")), std::vector<std::string>{});
    // After the undisturbed run each destination has the new content, including those the killed
    // run never got to.
    for (const auto& [source, contents] : files)
        EXPECT_EQ(ReadAll(dest + source), contents.second) << source;
}

// A destination that holds every rename (a share gone away): SIGTERM still ends the run, with the
// result printed and the report given up in time, within about two seconds.
TEST_F(CliTest, TerminationWhileTheDestinationHoldsARenameEndsWithinTwoSeconds) {
    tree.folder("hinten");
    trelvani::test::SlowMount share(tree.path("hinten"), tree.path("share"),
                                    {.holdFile = tree.path("halten")});
    if (!share.ok())
        GTEST_SKIP() << share.why();
    ASSERT_TRUE(share.hold({"rename"}));
    const fs::path out = tree.path("out.txt");
    const fs::path errors = tree.path("err.txt");
    // Forked by hand with both outputs in files, since the process stays stuck after it has said
    // all it has to say, and the texts must be readable until then.
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        for (const auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        execl(TRELVANI_CLI, TRELVANI_CLI, "copy", "--source", src().c_str(), "--dest", share.path().c_str(),
              "--quiet", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The first rename is held by then.
    const bool held =
        trelvani::test::WaitUntil([&] { return !trelvani::test::TempLeftovers(tree.path("hinten")).empty(); },
                                  std::chrono::seconds(15));
    // The hold is lifted before Wait, because the process may be unable to end while the medium
    // keeps one of its calls. The outputs are added to the failure for the diagnosis.
    if (!held) {
        share.release();
        ADD_FAILURE() << "no rename held; the run said: " << ReadAll(errors) << ReadAll(out) << " exit "
                      << Wait(pid);
        return;
    }
    // The temporary file exists before its rename begins. The pause lets the run get from writing
    // it to the held call.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto asked = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    const std::string expected = "trelvani-cli: Bericht nicht geschrieben: " + share.path().string() +
                                 "/Tolvrin.txt: der Datenträger antwortet nicht, der Bericht kann noch "
                                 "verspätet erscheinen\n";
    // The whole of standard error is compared, so the message about the report must be the only
    // one.
    ASSERT_TRUE(
        trelvani::test::WaitUntil([&] { return ReadAll(errors) == expected; }, std::chrono::seconds(6)))
        << ReadAll(errors);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(2500));
    // Without the report, the result is all the user has: the held file counts as failed.
    EXPECT_EQ(ReadAll(out), "Kopieren abgebrochen, 0 von 2 Dateien kopiert/überschrieben. Achtung: 1 Datei "
                            "oder Ordner konnte nicht gelesen oder kopiert werden (siehe Bericht).\n");
    // The process itself goes once the medium gives its calls back.
    ASSERT_TRUE(share.release());
    // The report that was not written decides the status: 4, not the 130 of a cancelled run.
    EXPECT_EQ(Wait(pid), 4);
}

// On a terminal the status line shows the bytes, the percentage, the time left and the file while one
// large file is copied (the terminal is a pseudo-terminal from script(1)).
TEST_F(CliTest, OnATerminalTheStatusLineShowsTheProgressOfOneLargeFile) {
    tree.folder("langsam");
    trelvani::test::SlowMount slow(tree.path("langsam"), tree.path("stick"), 20, 0);
    if (!slow.ok())
        GTEST_SKIP() << slow.why();
    // 8 << 20 bytes are shown as 8,0 MB, so the program counts 1 MB as 2^20 bytes; in decimal
    // megabytes it would read 8,4.
    tree.file("Quelle/film.mkv", std::string(8 << 20, 'f'));
    // script takes the command as one shell string, hence the quotes around the paths. The filter
    // leaves a single file, so the total shown is the size of that file.
    const std::string command = std::string(TRELVANI_CLI) + " copy --source '" + src() + "' --dest '" +
                                slow.path().string() + "' --filter film.mkv";
    // -e hands on the exit status of the command, -c gives the command, -f flushes at each write
    // and -q drops script's own messages; the typescript goes to /dev/null. On the pseudo-terminal
    // both streams of the program run together, so the status line arrives in o.out.
    const Outcome o = RunProgram("/usr/bin/script", {"-qfec", command, "/dev/null"}, env);
    EXPECT_EQ(o.status, 0) << o.out;
    // The status line is redrawn after a carriage return. [^\r]* keeps the match within one
    // drawing, so all its parts must stand in the same line. The time left has to be under ten
    // seconds.
    EXPECT_TRUE(std::regex_search(
        o.out,
        std::regex(R"(MB von 8,0 MB \([0-9]+ %\), [0-9,]+ [KM]B/s, noch 0:0[0-9] – …[^\r]*/film\.mkv)")))
        << o.out;
    EXPECT_NE(o.out.find("Kopieren beendet, 1 von 1 Dateien kopiert/überschrieben."), std::string::npos);
}

// After a copy, a lost folder and a file changed since: the recover brings the folder back where it
// was, keeps the newer file, writes nothing else into the source, and tells first what it would write.
TEST_F(CliTest, RecoverBringsALostFolderBackWhereItWas) {
    ASSERT_EQ(cli({"copy", "--source", src(), "--dest", dst(), "--quiet"}).status, 0);
    fs::remove_all(tree.path("Quelle/Ärger"));
    std::ofstream(tree.path("Quelle/brief.txt"), std::ios::binary) << "Hallo, seither ergänzt";
    // Set to a full minute after the backup, so that the outcome does not hang on how finely the
    // file system keeps time.
    fs::last_write_time(tree.path("Quelle/brief.txt"),
                        fs::last_write_time(mirrored("Quelle/brief.txt")) + std::chrono::minutes(1));
    const std::string before = Listing(tree.path("Quelle"));

    Outcome o = cli({"recover", "--source", src(), "--dest", dst(), "--test", "--quiet"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(trelvani::test::WithoutSizeSentence(o.out),
              "Verleich beendet, 1 von 2 Dateien sind unterschiedlich.\n");
    // Only the lost b.doc with its 7 bytes. brief.txt is found as well, but it is newer than its
    // backup and would not be written.
    EXPECT_NE(o.out.find("Ein Kopieren würde 7 Bytes schreiben"), std::string::npos) << o.out;
    EXPECT_EQ(Listing(tree.path("Quelle")), before);

    o = cli({"recover", "--source", src(), "--dest", dst()});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Kopieren beendet, 1 von 2 Dateien kopiert/überschrieben.\n");
    EXPECT_EQ(o.err, "Suche nach Dateien...\n2 Dateien gefunden\n2 Dateien gefunden.\n");
    EXPECT_EQ(ReadAll(tree.path("Quelle/Ärger/b.doc")), "Bericht");
    EXPECT_EQ(ReadAll(tree.path("Quelle/brief.txt")), "Hallo, seither ergänzt");
    // The listing is spelled out in full to show that nothing else arrived in the source, not even
    // a report. It also demands that the recovered file has the modification time of its backup.
    EXPECT_EQ(
        Listing(tree.path("Quelle")),
        "brief.txt Hallo, seither ergänzt " +
            std::to_string(fs::last_write_time(tree.path("Quelle/brief.txt")).time_since_epoch().count()) +
            "\nÄrger\nÄrger/b.doc Bericht " +
            std::to_string(fs::last_write_time(mirrored("Quelle/Ärger/b.doc")).time_since_epoch().count()) +
            "\n");
    // The report goes to the backup's folder. Its lines run from the backup to the source, the
    // reverse of a copy.
    const std::string report = ReadAll(tree.path("Ziel/Tolvrin.txt"));
    EXPECT_NE(report.find("Kopiert: " + mirrored("Quelle/Ärger/b.doc").string() + " -> " + src() +
                          "/Ärger/b.doc\r\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Übersprungen: " + mirrored("Quelle/brief.txt").string() + " -> " + src() +
                          "/brief.txt: übersprungen, vorhandene Datei ist neuer als die Sicherung\r\n"),
              std::string::npos)
        << report;

    // Only what is asked for, by its original path relative to the working folder, into another
    // folder; the newer file too when the mode says always.
    fs::remove_all(tree.path("Quelle/Ärger"));
    // A shell changes the folder first, since RunProgram starts its child in the folder of the
    // test. The word sh after the script becomes $0, the tree's root $1 and the program $2. With
    // exec the program takes the shell's place, so its own status is the one collected.
    o = RunProgram("/bin/sh",
                   {"-c",
                    "cd \"$1\" && exec \"$2\" recover --source Quelle --dest Ziel --only Quelle/Ärger "
                    "--only Quelle/brief.txt --to Zurück --mode 1 --quiet",
                    "sh", tree.root().string(), TRELVANI_CLI},
                   env);
    EXPECT_EQ(o.status, 0) << o.err;
    // Mode 1 also brings brief.txt, which the recover before had kept back: 2 of 2.
    EXPECT_EQ(o.out, "Kopieren beendet, 2 von 2 Dateien kopiert/überschrieben.\n");
    // Below --to the paths are relative to the source folder: Quelle/Ärger/b.doc arrives as
    // Zurück/Ärger/b.doc, without the absolute path that a backup has.
    EXPECT_EQ(ReadAll(tree.path("Zurück/Ärger/b.doc")), "Bericht");
    EXPECT_EQ(ReadAll(tree.path("Zurück/brief.txt")), "Hallo");
    // With --to the original place is left alone, so the folder removed above is still gone.
    EXPECT_FALSE(fs::exists(tree.path("Quelle/Ärger")));
    EXPECT_TRUE(trelvani::test::TempLeftovers(tree.root()).empty());

    // The medium missing: as every run, exit 3.
    o = cli({"recover", "--source", src(), "--dest", "/media/niemand/KEINSTICK/Sicherung", "--quiet"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "Ziellaufwerk nicht verbunden!\n");
}

TEST_F(CliTest, ChecksumPrintsReferenceValues) {
    const auto empty = tree.file("leer", "");
    const auto abc = tree.file("abc", "abc");
    const auto one = tree.file("ein€", "A");
    Outcome o = cli({"checksum", empty.string(), abc.string(), one.string()});
    EXPECT_EQ(o.status, 0);
    // Each line has 8 hex digits and a blank (9 characters), then the path as it was given, then a
    // line end: 3 * 9, the three paths, and 3.
    ASSERT_EQ(o.out.size(), 3 * 9 + empty.string().size() + abc.string().size() + one.string().size() + 3);
    EXPECT_EQ(o.out.substr(0, o.out.find('\n')), "ffffffff " + empty.string());
    EXPECT_NE(o.out.find("000017f6 " + abc.string() + "\n"), std::string::npos);
    EXPECT_NE(o.out.find("\n00ff"), std::string::npos); // one byte leaves the upper half at 0x00FF
}

TEST_F(CliTest, ChecksumOfWhatIsNoPlainFileIsAnErrorAndTheOthersAreStillSummed) {
    const auto abc = tree.file("abc", "abc");
    tree.folder("ordner");
    ASSERT_EQ(mkfifo(tree.path("pipe").c_str(), 0600), 0);
    struct Case {
        std::string file, reason;
    };
    const Case cases[] = {
        {tree.path("fehlt").string(), "Datei oder Ordner nicht gefunden"},
        {tree.path("ordner").string(), "ist ein Ordner"},
        {tree.path("pipe").string(), "ungültiger Wert oder keine gewöhnliche Datei"},
        {"/dev/zero", "ungültiger Wert oder keine gewöhnliche Datei"},
    };
    // The bad file comes first and a good one after it. The sum of the good one must appear all
    // the same, alone on standard output, while the reason goes to standard error and the status
    // becomes 1.
    for (const auto& c : cases) {
        const Outcome o = cli({"checksum", c.file, abc.string()});
        EXPECT_EQ(o.status, 1) << c.file;
        EXPECT_EQ(o.out, "000017f6 " + abc.string() + "\n") << c.file;
        EXPECT_EQ(o.err, "trelvani-cli: " + c.file + ": " + c.reason + "\n");
    }
    // Bad usage stays 2.
    EXPECT_EQ(cli({"checksum"}).status, 2);
}

// A file spoiled in the source and copied over its good backup in mode 1: the copy kept the good one,
// and recover --version brings it back byte for byte where it was; the options that set versions, and
// the names of runs that are not there, are told apart.
TEST_F(CliTest, RecoverVersionBringsTheGoodOldFileBack) {
    ASSERT_EQ(cli({"copy", "--source", src(), "--dest", dst(), "--quiet"}).status, 0);
    const std::string good = ReadAll(tree.path("Quelle/Ärger/b.doc"));
    // The suffix s makes a string that knows its length; a plain literal would end at the zero
    // byte and write only B. The spoiled text has 7 bytes like the good one, so the size does not
    // give it away.
    std::ofstream(tree.path("Quelle/Ärger/b.doc"), std::ios::binary | std::ios::trunc) << "B\0richt"s;
    Outcome o = cli({"copy", "--source", src(), "--dest", dst(), "--mode", "1", "--quiet"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> runs;
    for (const auto& e : fs::directory_iterator(tree.path("Ziel/Trelvani-Versionen")))
        runs.push_back(e.path().filename().string());
    // One folder for each run that kept something. The first copy found nothing to replace and
    // made none, so the one folder belongs to the second, and its name is what --version takes.
    ASSERT_EQ(runs.size(), 1u);
    const std::string stamp = runs[0];
    // Kept files are laid out like the backup itself: the folder of the run, then the full path of
    // the source.
    const fs::path kept = tree.path("Ziel/Trelvani-Versionen/" + stamp + src() + "/Ärger/b.doc");
    EXPECT_EQ(ReadAll(kept), good);

    // A test says what the versions take, after the size.
    o = cli({"test", "--source", src(), "--dest", dst(), "--quiet"});
    EXPECT_EQ(o.status, 0) << o.err;
    // 12 bytes are the 7 of b.doc and the 5 of brief.txt: mode 1 also replaced the unchanged file
    // and kept its former copy.
    EXPECT_NE(
        o.out.find(" frei. Die aufbewahrten Versionen ersetzter Dateien belegen auf dem Ziel 12 Bytes.\n"),
        std::string::npos)
        << o.out;

    const std::string before = Listing(tree.path("Quelle"));
    o = cli({"recover", "--source", src(), "--dest", dst(), "--version", stamp, "--only",
             src() + "/Ärger/b.doc", "--test", "--quiet"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(trelvani::test::WithoutSizeSentence(o.out),
              "Verleich beendet, 1 von 1 Dateien sind unterschiedlich.\n");
    EXPECT_EQ(Listing(tree.path("Quelle")), before);
    // The same file as before, now named by its place in the backup instead of its original path,
    // and with the stamp attached by an equals sign. Both spellings must be understood.
    o = cli({"recover", "--source", src(), "--dest", dst(), "--version=" + stamp, "--only",
             mirrored("Quelle/Ärger/b.doc").string(), "--quiet"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Kopieren beendet, 1 von 1 Dateien kopiert/überschrieben.\n");
    EXPECT_EQ(ReadAll(tree.path("Quelle/Ärger/b.doc")), good);
    EXPECT_EQ(ReadAll(tree.path("Quelle/brief.txt")), "Hallo");
    // The report names the kept version as the origin, not the current backup, which holds the
    // spoiled file.
    EXPECT_NE(ReadAll(tree.path("Ziel/Tolvrin.txt"))
                  .find("Kopiert: " + kept.string() + " -> " + src() + "/Ärger/b.doc\r\n"),
              std::string::npos);
    // Without --only: all that run kept, here into another folder.
    o = cli({"recover", "--source", src(), "--dest", dst(), "--version", stamp, "--to",
             tree.path("Alt").string(), "--quiet"});
    EXPECT_EQ(o.status, 0) << o.err;
    // --to drops the absolute path here as well. Both files replaced by that run come back.
    EXPECT_EQ(ReadAll(tree.path("Alt/Ärger/b.doc")), good);
    EXPECT_EQ(ReadAll(tree.path("Alt/brief.txt")), "Hallo");

    // --no-versions: replaced without a version; --versions keeps them for as many days.
    tree.file("Quelle/brief.txt", "Hallo, dritte Fassung");
    o = cli({"copy", "--source", src(), "--dest", dst(), "--mode", "1", "--no-versions", "--quiet"});
    EXPECT_EQ(o.status, 0) << o.err;
    // Still the one folder from before, although this run replaced both files.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(tree.path("Ziel/Trelvani-Versionen")), fs::directory_iterator()),
        1);
    o = cli({"copy", "--source", src(), "--dest", dst(), "--mode", "1", "--versions", "2", "--quiet"});
    EXPECT_EQ(o.status, 0) << o.err;
    // Mode 1 replaces the files again, this time keeping them, so a second folder appears.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(tree.path("Ziel/Trelvani-Versionen")), fs::directory_iterator()),
        2);

    // err is the beginning of the expected text, not all of it: the first message goes on with a
    // list.
    struct Refused {
        std::vector<std::string> args;
        std::string err;
    };
    const Refused refused[] = {
        {{"recover", "--source", src(), "--dest", dst(), "--version", "2020-01-01 00.00.00"},
         "trelvani-cli: keine Versionen vom 2020-01-01 00.00.00 in " + dst() +
             "/Trelvani-Versionen/ (vorhanden: "},
        {{"recover", "--source", src(), "--dest", dst(), "--version", "gestern"},
         "trelvani-cli: --version erwartet den Beginn eines Kopiervorgangs wie \"2027-01-03 17.05.09\", "
         "nicht: gestern\n"},
        {{"recover", "--source", src(), "--dest", dst(), "--versions", "5"},
         "trelvani-cli: --versions gilt nicht für recover\n"},
        {{"recover", "--source", src(), "--dest", dst(), "--no-versions"},
         "trelvani-cli: --no-versions gilt nicht für recover\n"},
        {{"copy", "--source", src(), "--dest", dst(), "--version", stamp},
         "trelvani-cli: --version gilt nur für recover\n"},
        {{"copy", "--source", src(), "--dest", dst(), "--versions", "0"},
         "trelvani-cli: --versions erwartet eine Zahl von Tagen von 1 bis 36500, nicht: 0\n"},
        {{"copy", "--source", src(), "--dest", dst(), "--versions", "+3"},
         "trelvani-cli: --versions erwartet eine Zahl von Tagen von 1 bis 36500, nicht: +3\n"},
        {{"copy", "--source", src(), "--dest", dst(), "--versions", "36501"},
         "trelvani-cli: --versions erwartet eine Zahl von Tagen von 1 bis 36500, nicht: 36501\n"},
    };
    // Refused calls must leave the report of the last real run alone, so it is compared after each
    // one.
    const std::string report = ReadAll(tree.path("Ziel/Tolvrin.txt"));
    for (const Refused& r : refused) {
        // Adds the last argument to any failure message, which tells which row was at fault.
        SCOPED_TRACE(r.args.back());
        o = cli(r.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err.substr(0, r.err.size()), r.err) << o.err;
        EXPECT_TRUE(o.out.empty());
        EXPECT_EQ(ReadAll(tree.path("Ziel/Tolvrin.txt")), report);
    }
    // The first row asks for a run that does not exist. Its message lists those that do, so the
    // real stamp has to be in it.
    EXPECT_NE(cli(refused[0].args).err.find(stamp), std::string::npos);
}

TEST_F(CliTest, EveryCopyForAConfigurationLeavesItsEndForItsSchedule) {
    using namespace trelvani::common;
    const std::string records = tree.path("home/.config/Halvoren/trelvani/schedules").string();
    // Writes a configuration and returns its path, which is the key under which the record of its
    // runs is found.
    const auto config = [this](const std::string& name, const std::string& ziel) {
        return tree.file(name, "[Konfiguration]\nQuelle=" + src() + "\nZiel=" + ziel + "\n").string();
    };
    const std::string good = config("gut.ini", dst());
    const std::string missing = config("Stick.ini", "/media/niemand/KEINSTICK/Sicherung");
    // Only this configuration has a schedule on record. The other one has none, and its copy must
    // leave a record just the same.
    ASSERT_TRUE(RecordSchedule(records, missing, "Stick", "daily 06:30"));

    Outcome o = cli({"copy", "--config", good, "--quiet"});
    ASSERT_EQ(o.status, 0) << o.err;
    // Read again after each run: the record is a copy of what was on disk at that moment.
    ScheduleRecord record = ReadScheduleRecord(records, good);
    ASSERT_TRUE(record.lastRun);
    EXPECT_FALSE(record.lastRun->failedRun());
    EXPECT_EQ(record.lastRun->copied, 2);
    EXPECT_EQ(record.lastRun->reportFile, tree.path("Ziel/Tolvrin.txt").string());
    EXPECT_TRUE(std::regex_match(record.lastRun->ended, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << record.lastRun->ended;

    // The medium missing: no report, the reason as the user reads it, not told yet.
    o = cli({"copy", "--config", missing, "--quiet"});
    ASSERT_EQ(o.status, 3);
    record = ReadScheduleRecord(records, missing);
    // The end of a run is added to the record and must not wipe out the name that the schedule
    // gave it.
    EXPECT_EQ(record.name, "Stick");
    ASSERT_TRUE(record.lastRun);
    EXPECT_EQ(record.lastRun->exitStatus, 3);
    EXPECT_EQ(record.lastRun->reason, "Ziellaufwerk nicht verbunden!");
    EXPECT_EQ(record.lastRun->reportFile, "");
    EXPECT_FALSE(record.lastRun->told);

    // A file that fails: the report is named, and so is the failure.
    tree.file("Quelle/neu.txt", "neu");
    // A folder in the place of the new file, as in the test of the exit statuses, so this one copy
    // fails and the others do not.
    tree.folder(fs::relative(mirrored("Quelle/neu.txt"), tree.root()).string() + "/drin");
    o = cli({"copy", "--config", good, "--quiet"});
    ASSERT_EQ(o.status, 1);
    record = ReadScheduleRecord(records, good);
    EXPECT_EQ(record.lastRun->failed, 1);
    EXPECT_EQ(record.lastRun->reason,
              "1 Datei oder Ordner konnte nicht gelesen oder kopiert werden (siehe Bericht).");
    EXPECT_EQ(record.lastRun->reportFile, tree.path("Ziel/Tolvrin.txt").string());

    // A configuration gone since the schedule was made is a failure of its own.
    fs::remove(missing);
    o = cli({"copy", "--config", missing, "--quiet"});
    ASSERT_EQ(o.status, 2);
    // The record is still found by the path, although the file itself is gone. Only the start of
    // the reason is compared.
    EXPECT_EQ(ReadScheduleRecord(records, missing)
                  .lastRun->reason.rfind("Konfigurationsdatei nicht lesbar: " + missing, 0),
              0u);

    // Only copies for a configuration count: tests, restores and runs from the command line leave nothing.
    const auto before = ReadScheduleRecords(records).size();
    EXPECT_EQ(cli({"test", "--config", good, "--quiet"}).status, 0);
    EXPECT_EQ(cli({"copy", "--source", src(), "--dest", tree.path("anders").string(), "--quiet"}).status, 0);
    // Neither run may add a record: the first was only a test, the second had no configuration.
    EXPECT_EQ(ReadScheduleRecords(records).size(), before);
    // The successful test in between must not have replaced the 1 of the last copy.
    EXPECT_EQ(ReadScheduleRecord(records, good).lastRun->exitStatus, 1);
}

TEST_F(CliTest, ScheduleRefusesWhatItCannotRun) {
    const std::string config = tree.file("lauf.ini", "[Konfiguration]\nQuelle=" + src() + "\n").string();
    // err holds the beginning of the expected text, in some rows only up to the point where the
    // kind of refusal is clear.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } refused[] = {
        {{"schedule"}, "trelvani-cli: schedule braucht den Namen des Zeitplans\n"},
        {{"schedule", "a/b", "daily", "06:00"}, "trelvani-cli: Der Name darf keines der Zeichen"},
        {{"schedule", ".versteckt", "logon"}, "trelvani-cli: Der Name darf nicht mit einem Punkt"},
        {{"schedule", std::string(65, 'x'), "logon"}, "trelvani-cli: Der Name ist zu lang"},
        {{"schedule", "Lauf", "daily", "24:00"}, "trelvani-cli: die Uhrzeit muss HH:MM sein"},
        {{"schedule", "Lauf", "weekly", "Feiertag", "06:00"}, "trelvani-cli: der Wochentag muss"},
        {{"schedule", "Lauf", "hourly"},
         "trelvani-cli: Zeitplan: daily HH:MM, weekly TAG HH:MM, logon oder off\n"},
        {{"schedule", "Lauf", "daily", "06:00", "--quiet"},
         "trelvani-cli: schedule nimmt nur --config, nicht: --quiet\n"},
        {{"schedule", "Lauf", "daily", "06:00", "--config"},
         "trelvani-cli: Option --config braucht einen Wert\n"},
        // Without --config the configuration of that name in the state folder, which is not there.
        {{"schedule", "Lauf", "daily", "06:00"},
         "trelvani-cli: Konfigurationsdatei nicht lesbar: " +
             tree.path("home/.config/Halvoren/trelvani/Lauf.ini").string()},
        {{"schedule", "Lauf", "logon", "--config", tree.path("fehlt.ini").string()},
         "trelvani-cli: Konfigurationsdatei nicht lesbar: " + tree.path("fehlt.ini").string()},
    };
    for (const auto& r : refused) {
        // The first row has no second argument, so it falls back to the command.
        SCOPED_TRACE(r.args.size() > 1 ? r.args[1] : r.args[0]);
        const Outcome o = cli(r.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err.substr(0, r.err.size()), r.err) << o.err;
        EXPECT_TRUE(o.out.empty());
    }
    // A readable configuration, but no scheduler answers: its own status, and the reason.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + tree.path("kein-bus").string();
    // Together with the bus address above, this points the program to places where nothing
    // answers, so the test cannot set a timer in the session of whoever runs it.
    env["XDG_RUNTIME_DIR"] = tree.folder("runtime").string();
    const Outcome o = cli({"schedule", "Lauf", "daily", "06:00", "--config", config});
    EXPECT_EQ(o.status, 6);
    EXPECT_EQ(o.err.rfind("trelvani-cli: ", 0), 0u) << o.err;
    // Longer than the prefix and a line end together, so some reason must follow. Its wording is
    // left open.
    EXPECT_GT(o.err.size(), std::string("trelvani-cli: \n").size());
    // A schedule that could not be set may not leave a name on record, or it would later be shown
    // as if it existed.
    EXPECT_TRUE(trelvani::common::ReadScheduleRecord(
                    tree.path("home/.config/Halvoren/trelvani/schedules").string(), config)
                    .name.empty());
}

// The whole road of a schedule on Linux, with the user's systemd manager of the test's own (run by
// tests/platform/user-manager.sh) and a notification server on its bus: schedule sets the timer, the
// timer's service runs the copy, which finds its drive missing, records the end and tells the desktop;
// schedule shows it, and off takes the timer away again.
TEST_F(CliTest, AScheduleRunsThroughTheUserManagerAndItsFailureReachesTheDesktop) {
    if (!std::getenv("TRELVANI_USER_MANAGER"))
        GTEST_SKIP() << "runs beside a user manager (tests/platform/user-manager.sh)";
    // The manager's own home and bus, as a scheduled run has them.
    env = {{"LC_ALL", "C.UTF-8"}};
    // The HOME of the test process, not the tree's. The service gets its environment from the
    // manager and looks for the configuration there.
    const fs::path state = fs::path(std::getenv("HOME")) / ".config/Halvoren/trelvani";
    fs::create_directories(state);
    // The umlaut and the blank in the name have to survive the way into the unit names and back.
    const fs::path config = state / "Büro Stick.ini";
    std::ofstream(config) << "[Konfiguration]\nQuelle=" << src()
                          << "\nZiel=/media/niemand/KEINSTICK/Sicherung\n";
    // Has to be on the bus before the service runs, or the message would find no receiver.
    trelvani::test::NotificationServer desktop;
    ASSERT_TRUE(desktop.running());

    // Without --config the name alone leads to the file of that name in the state folder.
    Outcome o = cli({"schedule", "Büro Stick", "weekly", "mon", "18:30"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(std::regex_match(o.out, std::regex("Zeitplan „Büro Stick“: jeden Montag um 18:30\n"
                                                   "Konfiguration: " +
                                                   config.string() +
                                                   "\nNächster Lauf: \\d\\d\\.\\d\\d\\.\\d{4} 18:30\n"
                                                   "Letzter Lauf: noch nicht gelaufen\n")))
        << o.out;

    // The service of the timer, started as the timer starts it.
    const std::string service = "trelvani-backup@B\\xc3\\xbcro\\x20Stick.service";
    // The copy ends with a status other than 0 because the medium is missing, and the unit has to
    // show that as a failure.
    o = RunProgram("/usr/bin/systemctl", {"--user", "start", service}, env);
    EXPECT_NE(o.status, 0) << "the run failed, so the unit must";
    EXPECT_EQ(RunProgram("/usr/bin/systemctl", {"--user", "is-failed", service}, env).out, "failed\n");
    // The message comes from another process and may take a moment: up to 200 tries 50 ms apart,
    // 10 s in all. The lambda lets the loop stand inside the assertion.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 200 && desktop.notices().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return !desktop.notices().empty();
    }());
    const auto notice = desktop.notices().front();
    EXPECT_EQ(notice.summary, "Trelvani: Sicherung fehlgeschlagen");
    EXPECT_TRUE(std::regex_match(notice.body, std::regex("Die geplante Sicherung „Büro Stick“ vom "
                                                         "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d ist "
                                                         "fehlgeschlagen: Ziellaufwerk nicht verbunden!")))
        << notice.body;

    // The name without a time only shows the schedule. The last run now comes from the record that
    // the service left.
    o = cli({"schedule", "Büro Stick"});
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(std::regex_search(o.out, std::regex("\nLetzter Lauf: \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d: "
                                                    "fehlgeschlagen: Ziellaufwerk nicht verbunden!\n$")))
        << o.out;

    o = cli({"schedule", "Büro Stick", "off"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Zeitplan „Büro Stick“: aus\n");
    // Only the text is compared: is-enabled itself ends with a status other than 0 for a disabled
    // unit.
    EXPECT_EQ(RunProgram("/usr/bin/systemctl",
                         {"--user", "is-enabled", "trelvani-backup@B\\xc3\\xbcro\\x20Stick.timer"}, env)
                  .out,
              "disabled\n");
    // off takes the name out of the record but keeps how the last run ended, the 3 of the missing
    // medium.
    const auto record = trelvani::common::ReadScheduleRecord((state / "schedules").string(), config.string());
    EXPECT_EQ(record.name, "");
    ASSERT_TRUE(record.lastRun);
    EXPECT_EQ(record.lastRun->exitStatus, 3);
}
