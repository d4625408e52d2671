// Every file the program writes is replaced in one step: the configuration
// save, the text export and the image export, on a disk that fills up, through
// symbolic links, killed half-way, and two at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <random>
#include <thread>

#include "core/konstatyapremenne.h"
#include "platform/atomicfile.h"
#include "platform/inifile.h"
#include "storage/config.h"
#include "storage/spectrumfile.h"
#include "tests/storage/tempdir.h"

namespace fs = std::filesystem;
using namespace storage;

namespace {

// Far more than the 1000 bytes the "part fits" cases let through.
ConfigValues SomeConfig() {
    ConfigValues v;
    v.name = "0 USB Camera";
    v.stripWidth = 640;
    for (int j = 0; j <= 640; ++j) v.calibratedNm[static_cast<std::size_t>(j)] = 400 + j * 0.7;
    return v;
}

std::string SomeSpectrumText() {
    kp::xdata s(201);
    for (int c = 0; c <= 200; ++c) s[static_cast<std::size_t>(c)] = {c * 0.5, 1, 2, 3, 4, 5, 6};
    return SpectrumText(SpectrumHeader{"0 USB Camera", 640, 480, 200, 5}, s, [](int c) { return 400 + c * 2.0; });
}

QImage NoisyPicture() {
    QImage picture(160, 120, QImage::Format_RGB32);
    std::mt19937 rng(5);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, rng());
    return picture;
}

struct Writer {
    const char* name;
    std::function<WriteResult(const std::string& path)> write;
};

const std::vector<Writer>& Writers() {
    static const std::vector<Writer> writers = {
        {"configuration",
         [](const std::string& path) {
             const SaveResult r = SaveConfiguration(path, SomeConfig());
             return WriteResult{r.ok, r.message};
         }},
        {"text export", [](const std::string& path) { return WriteTextFile(path, SomeSpectrumText()); }},
        {"image export", [](const std::string& path) { return WritePngImage(NoisyPicture(), path); }},
    };
    return writers;
}

// What a writer puts into a new file.
std::string FreshContent(const Writer& w) {
    TempDir dir;
    const WriteResult r = w.write(dir.path + "/fresh");
    EXPECT_TRUE(r.ok) << w.name << ": " << r.message;
    return ReadFile(dir.path + "/fresh");
}

// An earlier file every writer may replace (the configuration reads it first).
const std::string Earlier = "[Strip]\nTop=3\n";

}  // namespace

TEST(AtomicFile, WritersProduceCompleteFiles) {
    for (const Writer& w : Writers()) {
        const std::string content = FreshContent(w);
        EXPECT_GT(content.size(), 4000u) << w.name;
    }
    const std::string png = FreshContent(Writers()[2]);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
    QImage back;
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"));
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), NoisyPicture());
}

// A full disk, simulated with a file-size limit in a child process: nothing
// fits, or only a part. The write is reported with the system's message, an
// earlier file stays byte for byte, and no temporary file is left.
TEST(AtomicFile, FullDiskIsReportedAndKeepsTheEarlierFile) {
    for (const Writer& w : Writers()) {
        for (const bool earlier : {false, true}) {
            for (const rlim_t limit : {rlim_t{0}, rlim_t{1000}}) {
                const std::string where = std::string(w.name) + (earlier ? ", earlier file" : ", no earlier file") +
                                          ", limit " + std::to_string(limit);
                TempDir dir;
                const std::string path = dir.path + "/out.x";
                if (earlier) WriteFile(path, Earlier);
                const std::string out = InChildWithFileSizeLimit(limit, [&] {
                    const WriteResult r = w.write(path);
                    return (r.ok ? "saved|" : "failed|") + r.message;
                });
                ASSERT_EQ(out.rfind("failed|", 0), 0u) << where << ": " << out;
                EXPECT_NE(out.find("File too large"), std::string::npos) << where << ": " << out;
                if (std::string(w.name) == "image export") {
                    EXPECT_EQ(out, "failed|Unable to save the spectrum image to \"" + path + "\": File too large");
                }
                if (earlier)
                    EXPECT_EQ(ReadFile(path), Earlier) << where;
                else
                    EXPECT_FALSE(fs::exists(path)) << where;
                EXPECT_EQ(DirEntries(dir.path),
                          earlier ? std::vector<std::string>{"out.x"} : std::vector<std::string>{})
                    << where;
            }
        }
    }
}

// A path that is a symbolic link is written through: the link stays, the
// file it names gets the content, in one step in that file's folder.
TEST(AtomicFile, SymbolicLinksAreWrittenThrough) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link -> what it holds
        bool targetExists;
        std::string target;  // the file written, relative to the test folder; empty: the write fails
        std::string error;
    } cases[] = {
        {"absolute link", {{"l", "@/real/t.x"}}, true, "real/t.x", ""},
        {"relative link", {{"l", "real/t.x"}}, true, "real/t.x", ""},
        {"chain of links", {{"l", "m"}, {"m", "real/t.x"}}, true, "real/t.x", ""},
        {"link into the same folder", {{"l", "t.x"}}, true, "t.x", ""},
        {"dangling link", {{"l", "real/new.x"}}, false, "real/new.x", ""},
        {"dangling link, folder missing", {{"l", "nofolder/new.x"}}, false, "", "No such file or directory"},
        {"loop", {{"l", "m"}, {"m", "l"}}, false, "", "Too many levels of symbolic links"},
        {"link to itself", {{"l", "l"}}, false, "", "Too many levels of symbolic links"},
    };
    for (const Writer& w : Writers()) {
        const std::string fresh = FreshContent(w);
        for (const Case& c : cases) {
            const std::string where = std::string(w.name) + ", " + c.name;
            TempDir dir;
            fs::create_directory(dir.path + "/real");
            if (c.targetExists) WriteFile(dir.path + "/" + c.target, Earlier);
            for (const auto& [link, to] : c.links)
                fs::create_symlink(to[0] == '@' ? dir.path + to.substr(1) : to, dir.path + "/" + link);
            auto tree = [&] {
                std::vector<std::string> names = DirEntries(dir.path);
                for (const std::string& n : DirEntries(dir.path + "/real")) names.push_back("real/" + n);
                return names;
            };
            std::vector<std::string> before = tree();
            if (!c.target.empty() && !c.targetExists) {
                before.push_back(c.target);
                std::sort(before.begin(), before.end());
            }

            const WriteResult r = w.write(dir.path + "/l");
            if (c.target.empty()) {
                EXPECT_FALSE(r.ok) << where;
                EXPECT_NE(r.message.find(c.error), std::string::npos) << where << ": " << r.message;
            } else {
                ASSERT_TRUE(r.ok) << where << ": " << r.message;
                EXPECT_EQ(ReadFile(dir.path + "/" + c.target), fresh) << where;
            }
            for (const auto& [link, to] : c.links) {
                EXPECT_TRUE(fs::is_symlink(dir.path + "/" + link)) << where;
                EXPECT_EQ(fs::read_symlink(dir.path + "/" + link).string(), to[0] == '@' ? dir.path + to.substr(1) : to)
                    << where;
            }
            EXPECT_EQ(tree(), before) << where;  // nothing else appeared, no temporary file is left
        }
    }
}

TEST(AtomicFile, OneTemporaryNamePerTarget) {
    EXPECT_EQ(platform::TemporaryPathFor("/home/ann/.config/fernwick/orvex/Default.orvex"),
              "/home/ann/.config/fernwick/orvex/.Default.orvex.orvex-tmp");
    EXPECT_EQ(platform::TemporaryPathFor("blue-led.cfg"), ".blue-led.cfg.orvex-tmp");  // never listed as "*.cfg"
    // Names near the limit of a file name stay within it and apart.
    const std::string a = "/d/" + std::string(250, 'a') + "1.cfg", b = "/d/" + std::string(250, 'a') + "2.cfg";
    const std::string ta = platform::TemporaryPathFor(a), tb = platform::TemporaryPathFor(b);
    EXPECT_NE(ta, tb);
    EXPECT_LE(ta.size() - 3, 255u);
    EXPECT_EQ(ta.rfind("/d/.", 0), 0u);
}

// Saves killed at random moments leave at most the one temporary file of the
// target, which the next save takes over; files of the user that look like
// temporary files are never touched, and the configuration is always whole.
TEST(AtomicFile, KilledSavesLeaveNoLitter) {
    TempDir dir;
    const std::string path = dir.path + "/Default.orvex";
    const std::vector<std::string> users = {"Default.orvex.Ab12Cd", "Default.orvex.backup"};
    for (const std::string& u : users) WriteFile(dir.path + "/" + u, "mine");
    // A save over an earlier save moves the rewritten table section to the
    // end, so a whole file is one of two texts.
    const std::string fresh = FreshContent(Writers()[0]);
    std::string steady;
    {
        TempDir twice;
        ASSERT_TRUE(SaveConfiguration(twice.path + "/c", SomeConfig()).ok);
        ASSERT_TRUE(SaveConfiguration(twice.path + "/c", SomeConfig()).ok);
        steady = ReadFile(twice.path + "/c");
    }
    const auto whole = [&](const std::string& text) { return text == fresh || text == steady; };
    std::mt19937 rng(11);
    for (int kill = 0; kill < 60; ++kill) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (;;) SaveConfiguration(path, SomeConfig());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 4000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        if (fs::exists(path)) {
            ASSERT_TRUE(whole(ReadFile(path))) << "kill " << kill;
        }
        std::vector<std::string> names = DirEntries(dir.path);
        names.erase(std::remove(names.begin(), names.end(), ".Default.orvex.orvex-tmp"), names.end());
        names.erase(std::remove(names.begin(), names.end(), "Default.orvex"), names.end());
        ASSERT_EQ(names, users) << "kill " << kill;
    }
    ASSERT_TRUE(SaveConfiguration(path, SomeConfig()).ok);
    EXPECT_TRUE(whole(ReadFile(path)));
    EXPECT_EQ(DirEntries(dir.path), (std::vector<std::string>{"Default.orvex", users[0], users[1]}));
}

// Two programs saving the same file at once take turns: a reader only ever
// sees one whole version, and both succeed.
TEST(AtomicFile, ConcurrentSavesNeverTear) {
    TempDir dir;
    const std::string path = dir.path + "/Default.orvex";
    const std::string versions[2] = {std::string(64 * 1024, 'a') + "\n", std::string(48 * 1024, 'b') + "\n"};
    WriteFile(path, versions[0]);
    pid_t pids[2];
    for (int k = 0; k < 2; ++k) {
        pids[k] = ::fork();
        ASSERT_GE(pids[k], 0);
        if (pids[k] == 0) {
            // Saves a few milliseconds apart, as two programs' saves come;
            // back to back, one program could keep the other waiting.
            std::mt19937 rng(static_cast<unsigned>(k));
            int failures = 0;
            for (int i = 0; i < 100; ++i) {
                if (!platform::WriteFileAtomically(path, versions[k], nullptr)) ++failures;
                std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 2500));
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    int torn = 0, reads = 0;
    int status[2] = {-1, -1};
    for (int running = 2; running > 0;) {
        for (int k = 0; k < 2; ++k) {
            int st = 0;
            if (status[k] == -1 && ::waitpid(pids[k], &st, WNOHANG) == pids[k]) {
                status[k] = st;
                --running;
            }
        }
        const std::string now = ReadFile(path);
        ++reads;
        if (now != versions[0] && now != versions[1]) ++torn;
    }
    for (const int s : status) EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0) << s;
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(DirEntries(dir.path), std::vector<std::string>{"Default.orvex"});
}
