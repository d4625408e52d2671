// Reading the files a user names: only a regular file is read, at once and
// within a size; a FIFO, a device or a folder is refused with what it is,
// and a configuration that holds nothing of one says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "platform/inifile.h"
#include "platform/readfile.h"
#include "storage/config.h"
#include "tests/storage/tempdir.h"

namespace {

std::string Noise(std::size_t n) {
    std::mt19937 random(28);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random() & 0xFF);
    return s;
}

}  // namespace

TEST(ReadRegularFile, OddPathsAreRefusedAtOnceAndConfigurationsSayWhenNothingWasRead) {
    TempDir dir;
    const std::string fifo = dir.path + "/p.cfg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
        std::string bytes;     // written to path unless it exists already
        const char* problem;   // ReadRegularFile's; "" when read
        const char* loadSays;  // part of LoadConfiguration's problem; "" for none
    };
    const std::string f = dir.path + "/f";
    const Case cases[] = {
        {"settings", f + "1.cfg", "[Strip]\nTop=7\n", "", ""},
        {"empty", f + "2.cfg", "", "", ""},
        {"missing", dir.path + "/none.cfg", "", "cannot be opened (No such file or directory)", ""},
        {"FIFO", fifo, "", "is a FIFO (named pipe), not a file", "is a FIFO (named pipe), not a file"},
        {"folder", dir.path, "", "is a folder, not a file", "is a folder, not a file"},
        {"device", "/dev/null", "", "is a device, not a file", "is a device, not a file"},
        {"random bytes", f + "3.cfg", Noise(3000), "", "holds no configuration settings"},
        {"a picture", f + "4.cfg", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + Noise(200), "",
         "nothing was read from it"},
        {"another program's INI", f + "5.cfg", "[Folders]\nReferences=/tmp\n", "", "holds no configuration settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat st {};
        if (::stat(c.path.c_str(), &st) != 0 && std::string(c.name) != "missing") WriteFile(c.path, c.bytes);
        const platform::FileBytes read = platform::ReadRegularFile(c.path, 1 << 20);
        EXPECT_EQ(read.ok, !*c.problem);
        EXPECT_EQ(read.problem, c.problem);
        if (read.ok) {
            EXPECT_EQ(read.bytes, c.bytes);
        }
        EXPECT_EQ(read.missing, std::string(c.name) == "missing");
        if (*c.problem) {
            EXPECT_EQ(platform::FileProblemText(c.path, read), c.path + " " + c.problem);
        }

        storage::ConfigValues v;
        std::string problem = "untouched";
        const bool readable = storage::LoadConfiguration(c.path, v, &problem);
        EXPECT_EQ(readable, read.ok);
        if (*c.loadSays) {
            EXPECT_EQ(problem.rfind(c.path + " ", 0), 0u) << problem;
            EXPECT_NE(problem.find(c.loadSays), std::string::npos) << problem;
            EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
        } else {
            EXPECT_EQ(problem, "");
        }
        EXPECT_EQ(v.topud, std::string(c.name) == "settings" ? 7 : 236);
    }
    // Saving over the FIFO is refused as over any file that cannot be read.
    const storage::SaveResult saved = storage::SaveConfiguration(fifo, storage::ConfigValues{});
    EXPECT_FALSE(saved.ok);
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(ReadRegularFile, ReadsUpToItsLimitWhateverTheSizeTheFileClaims) {
    TempDir dir;
    WriteFile(dir.path + "/four", "1234");
    EXPECT_EQ(platform::ReadRegularFile(dir.path + "/four", 4).bytes, "1234");
    const platform::FileBytes big = platform::ReadRegularFile(dir.path + "/four", 3);
    EXPECT_FALSE(big.ok);
    EXPECT_EQ(big.problem, "is too large (more than 3 bytes)");
    // A kernel file claims a size of 0 and holds more.
    const platform::FileBytes status = platform::ReadRegularFile("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status.ok) << status.problem;
    EXPECT_NE(status.bytes.find("Pid:"), std::string::npos);
    // An INI file beyond its limit is not read (and so not overwritten on save).
    WriteFile(dir.path + "/huge.cfg", std::string(platform::IniFile::MaxFileBytes + 1, ';'));
    std::string problem;
    bool readable = true;
    platform::IniFile::FromFile(dir.path + "/huge.cfg", &readable, &problem);
    EXPECT_FALSE(readable);
    EXPECT_NE(problem.find("is too large"), std::string::npos) << problem;
}
