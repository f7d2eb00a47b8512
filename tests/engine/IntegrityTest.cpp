// Runs on media and sources that misbehave: what the report says must be what happened.
#include "engine/Run.h"
#include "tests/support/FuseMounts.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace trelvani;
using test::TempTree;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file and folder below root with its content, so that two moments can be compared.
std::string Listing(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string line = fs::relative(e.path(), root).string();
        if (e.is_regular_file())
            line += " " + std::to_string(fs::file_size(e.path())) + " " +
                    std::to_string(std::hash<std::string>()(ReadAll(e.path())));
        names.push_back(line);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names)
        out += n + "\n";
    return out;
}

std::vector<std::string> Leftovers(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename().string().find(".trelvani-") != std::string::npos)
            out.push_back(e.path().string());
    return out;
}

class IntegrityTest : public ::testing::Test {
protected:
    void SetUp() override { engine->RecordFolder = tree.path("runs").string(); }
    std::string src() const { return tree.path("Quelle").string(); }

    engine::RunResult run(const std::string& dest, bool verify = false,
                          engine::OverwritePolicy overwrite = engine::OverwritePolicy::OlderByNewer,
                          const engine::RunCallbacks& callbacks = {}) {
        engine = engine::NextRun(*engine);
        engine::RunRequest request;
        request.source = src();
        request.destination = dest;
        request.filter = "*.*";
        request.verify = verify;
        request.overwrite = overwrite;
        return engine::Run(engine, request, callbacks);
    }
    std::string report() const {
        std::string out;
        for (const auto& line : engine->Report.lines())
            out += line + "\n";
        return out;
    }
    bool hasLine(const std::string& line) const {
        const auto lines = engine->Report.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::size_t count(const std::string& prefix) const {
        const auto lines = engine->Report.lines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; }));
    }

    TempTree tree;
    std::shared_ptr<engine::BackupRoutinen> engine = std::make_shared<engine::BackupRoutinen>();
};

// Changes a file while a run copies it onto a slow medium: once (cut short), or all the time.
class Meddler {
public:
    Meddler(const fs::path& file, bool keepChanging)
        : thread_([this, file, keepChanging] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            fs::resize_file(file, 1 << 20);
            while (keepChanging && !stop_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                std::ofstream(file, std::ios::app) << 'x';
            }
        }) {}
    ~Meddler() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

// A file cut short while it is copied is copied once more as it is then; one that keeps changing gets
// an error line and the old copy stays. Never a "Kopiert" for bytes that are no version of the file.
TEST_F(IntegrityTest, ASourceThatChangesWhileItIsCopiedIsNeverReportedAsCopied) {
    tree.folder("langsam");
    test::SlowMount slow(tree.path("langsam"), tree.path("stick"), 20, 0);
    if (!slow.ok())
        GTEST_SKIP() << slow.why();
    const std::string dest = slow.path().string();
    const auto file = tree.file("Quelle/film.mkv", std::string(4 << 20, 'f'));
    const fs::path copy = dest + file.string();

    {
        const Meddler cut(file, false);
        const engine::RunResult r = run(dest);
        EXPECT_EQ(r.copied, 1) << report();
        EXPECT_EQ(r.failed, 0);
    }
    EXPECT_EQ(ReadAll(copy), std::string(1 << 20, 'f')) << "the second copy took the file as it was then";

    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(1));
    tree.file("Quelle/film.mkv", std::string(4 << 20, 'g'));
    {
        const Meddler busy(file, true);
        const engine::RunResult r = run(dest);
        EXPECT_EQ(r.copied, 0) << report();
        EXPECT_EQ(r.failed, 1);
        EXPECT_TRUE(hasLine("Fehler beim Kopieren von " + file.string() + " -> " + copy.string() +
                            ": Quelldatei wurde während des Kopierens verändert, Ziel unverändert"))
            << report();
    }
    EXPECT_EQ(ReadAll(copy), std::string(1 << 20, 'f')) << "the old copy stays";
    EXPECT_EQ(Leftovers(tree.path("langsam")), std::vector<std::string>{});
}

// The source loses its read-only state after a copy, as the system's copy did; but never through a
// link, and never a file outside the source.
TEST_F(IntegrityTest, ClearingTheSourcesReadOnlyStateNeverFollowsALink) {
    TempTree outside;
    const auto foreign = outside.file("fremd.txt", "fremd");
    const auto foreignFolder = outside.file("ordner/auch.txt", "auch fremd");
    fs::permissions(foreign, fs::perms::owner_read);
    fs::permissions(foreignFolder, fs::perms::owner_read);
    const auto own = tree.file("Quelle/eigen.txt", "eigen");
    fs::permissions(own, fs::perms::owner_read);
    tree.link("Quelle/verweis.txt", foreign);
    tree.link("Quelle/ordner", outside.path("ordner"));

    const engine::RunResult r = run(tree.path("Ziel").string());
    EXPECT_EQ(r.copied, 3) << report();
    EXPECT_EQ(ReadAll(tree.path("Ziel").string() + src() + "/ordner/auch.txt"), "auch fremd");
    EXPECT_EQ(fs::status(foreign).permissions(), fs::perms::owner_read);
    EXPECT_EQ(fs::status(foreignFolder).permissions(), fs::perms::owner_read);
    EXPECT_NE(fs::status(own).permissions() & fs::perms::owner_write, fs::perms::none);
}
