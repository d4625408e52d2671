// INI files: reading by type, updating in place, writing in one step.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/inifile.h"
#include "tests/storage/tempdir.h"

using platform::IniFile;

// Section and key names are matched without regard to case, and blanks around names and values are
// trimmed, so "[ camera ]" is found as "Camera" and "  Top = 12 " reads as 12; lines ending in
// "\r\n" parse like those ending in "\n".
TEST(IniFile, NamesMatchWithoutCaseAndBlanksAreIgnored) {
    const IniFile ini = IniFile::FromText("[Strip]\r\n  Top = 12 \r\nLEFT=3\n[ camera ]\nName=2 cam\n");
    EXPECT_EQ(ini.ReadInteger("strip", "top", 0), 12);
    EXPECT_EQ(ini.ReadInteger("STRIP", "Left", 0), 3);
    EXPECT_EQ(ini.ReadString("Camera", "NAME", ""), "2 cam");
    // A key is looked up only within its own section, so "Name" under Camera does not show up
    // under Strip.
    EXPECT_FALSE(ini.ValueExists("Strip", "Name"));
    EXPECT_FALSE(ini.ValueExists("Nothing", "Top"));
}

// Each row gives one stored value and what the integer, boolean and string reads return with the
// defaults 99, true and "d".
TEST(IniFile, TypedReads) {
    struct Case {
        // A null value builds a section without the key, so every read should fall back to its
        // default.
        const char* value;  // nullptr: key missing
        std::int32_t integer;
        bool boolean;
        const char* string;
    } cases[] = {
        // value        Integer(def 99)  Boolean(def true)  String(def "d")
        {nullptr, 99, true, "d"},
        {"", 99, true, ""},
        {"42", 42, false, "42"},
        {"-7", -7, false, "-7"},
        {"+5", 5, false, "+5"},
        {"1x", 99, true, "1x"},
        {"yes", 99, false, "yes"},
        {"1", 1, true, "1"},
        {"abc", 99, false, "abc"},
        {"12 3", 99, true, "12 3"},
        {"0x10", 99, false, "0x10"},
        {"2147483647", 2147483647, false, "2147483647"},
        {"-2147483648", INT32_MIN, false, "-2147483648"},
        {"2147483648", 99, false, "2147483648"},
        {"99999999999999999999999", 99, false, "99999999999999999999999"},
        {"-", 99, false, "-"},
        {"\"quoted\"", 99, false, "quoted"},
        {"'single'", 99, false, "single"},
        {"'mixed\"", 99, false, "'mixed\""},
        {"\"", 99, false, "\""},
        {"''", 99, false, ""},
    };
    // The integer column shows the rule: the whole text must be decimal with an optional sign and
    // fit in 32 bits, so "1x", "0x10" and "2147483648" give the default. The string column shows
    // that a matching pair of double or single quotes is stripped, while a lone or mismatched
    // quote stays.
    for (const Case& c : cases) {
        const std::string text = c.value ? std::string("[S]\nK=") + c.value + "\n" : "[S]\n";
        const IniFile ini = IniFile::FromText(text);
        // Failures are labelled with the stored value, or "(missing)".
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        EXPECT_EQ(ini.ReadInteger("S", "K", 99), c.integer);
        EXPECT_EQ(ini.ReadBool("S", "K", true), c.boolean);
        EXPECT_EQ(ini.ReadString("S", "K", "d"), c.string);
    }
    // ReadInt64 keeps values beyond 32 bits. ParseInteger accepts INT64_MIN exactly and returns
    // nullopt one past INT64_MAX rather than wrapping.
    EXPECT_EQ(IniFile::FromText("[S]\nK=9000000000000\n").ReadInt64("S", "K", 0), 9000000000000);
    EXPECT_EQ(IniFile::ParseInteger("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(IniFile::ParseInteger("9223372036854775808"), std::nullopt);
}

// Edits must leave comments, blank lines, lines without "=" and the order of keys and sections as
// they were.
TEST(IniFile, UpdateKeepsEverythingElseInOrder) {
    IniFile ini = IniFile::FromText(
        "; made by hand\n"
        "[Strip]\n"
        "top=1\n"
        "# a comment\n"
        "Custom=keep me\n"
        "\n"
        "[Mine]\n"
        "a=1\n"
        "no equals sign here\n"
        "[CalTable]\n"
        "PX1=5\n");
    // The key is found without regard to case, so it keeps its place and its spelling "top", and
    // only the value changes.
    ini.WriteInteger("STRIP", "Top", 236);   // existing key keeps its place and spelling
    // A new key goes after the section's last key, ahead of the blank line that closes the
    // section.
    ini.WriteInteger("Strip", "Left", 219);  // new key after the last key
    // A section not yet present is appended at the end, preceded by one blank line.
    ini.WriteBool("Program", "AutoConnect", true);
    // The section is erased with all its keys, so the write below recreates CalTable at the end,
    // after Program.
    ini.EraseSection("caltable");
    // A value cannot span lines: the newline becomes a space and the trailing carriage return is
    // dropped, giving "line break".
    ini.WriteString("CalTable", "PX1", "line\nbreak\r");
    EXPECT_EQ(ini.ToText(),
              "; made by hand\n"
              "[Strip]\n"
              "top=236\n"
              "# a comment\n"
              "Custom=keep me\n"
              "Left=219\n"
              "\n"
              "[Mine]\n"
              "a=1\n"
              "no equals sign here\n"
              "\n"
              "[Program]\n"
              "AutoConnect=1\n"
              "\n"
              "[CalTable]\n"
              "PX1=line break\n");
    const std::vector<std::string> expectedSections = {"Strip", "Mine", "Program", "CalTable"};
    EXPECT_EQ(ini.Sections(), expectedSections);
}

// For reads, the first copy of a key wins, and "[a]" merges into "A", so m=4 is found there. When
// the text is written out, the later k=2 and K=3 are dropped, and m moves under the first header.
TEST(IniFile, RepeatedSectionsAndKeysReadAsTheFirst) {
    IniFile ini = IniFile::FromText("[A]\nk=1\nk=2\n[B]\nx=0\n[a]\nK=3\nm=4\n");
    EXPECT_EQ(ini.ReadInteger("A", "k", 0), 1);
    EXPECT_EQ(ini.ReadInteger("A", "m", 0), 4);
    EXPECT_EQ(ini.ToText(), "[A]\nk=1\nm=4\n\n[B]\nx=0\n");
}

// The UTF-8 byte order mark is skipped only at the very start of the text and is not written back.
TEST(IniFile, ByteOrderMarkIsSkipped) {
    const IniFile ini = IniFile::FromText("\xEF\xBB\xBF[A]\nk=1\n");
    EXPECT_EQ(ini.Sections(), std::vector<std::string>{"A"});
    EXPECT_EQ(ini.ReadInteger("a", "K", 0), 1);
    EXPECT_EQ(ini.ToText(), "[A]\nk=1\n");
    // Only in front: elsewhere the bytes are text like any other.
    EXPECT_EQ(IniFile::FromText("[A]\nk=\xEF\xBB\xBF\n").ReadString("A", "k", ""), "\xEF\xBB\xBF");
}

TEST(IniFile, SaveReplacesTheFileInOneStep) {
    TempDir dir;
    const std::string path = dir.path + "/a.ini";
    IniFile ini;
    ini.WriteString("S", "K", "v");
    std::string error;
    ASSERT_TRUE(ini.SaveToFile(path, &error)) << error;
    EXPECT_EQ(ReadFile(path), "[S]\nK=v\n");
    EXPECT_EQ(IniFile::FromFile(path).ReadString("s", "k", ""), "v");

    // A folder that does not exist, and a target that is a folder: the error
    // is reported and nothing is left behind.
    EXPECT_FALSE(ini.SaveToFile(dir.path + "/missing/a.ini", &error));
    // The error string is the system's text for ENOENT.
    EXPECT_EQ(error, "No such file or directory");
    std::filesystem::create_directory(dir.path + "/sub");
    // The listing proves that neither failed save left a temporary file beside the target.
    EXPECT_FALSE(ini.SaveToFile(dir.path + "/sub", &error));
    EXPECT_EQ(DirEntries(dir.path), (std::vector<std::string>{"a.ini", "sub"}));

    // A file that cannot be opened reads as empty and clears the flag.
    bool readable = true;
    EXPECT_TRUE(IniFile::FromFile(dir.path + "/none.ini", &readable).Sections().empty());
    EXPECT_FALSE(readable);
}

TEST(IniFile, SaveIntoReadOnlyFolderKeepsTheOldFile) {
    AsUnprivilegedUser([] {
        TempDir dir;
        const std::string path = dir.path + "/a.ini";
        WriteFile(path, "[S]\nK=old\n");
        ::chmod(dir.path.c_str(), 0555);
        IniFile ini = IniFile::FromFile(path);
        ini.WriteString("S", "K", "new");
        std::string error;
        EXPECT_FALSE(ini.SaveToFile(path, &error));
        EXPECT_EQ(error, "Permission denied");
        ::chmod(dir.path.c_str(), 0755);
        EXPECT_EQ(ReadFile(path), "[S]\nK=old\n");
        EXPECT_EQ(DirEntries(dir.path), std::vector<std::string>{"a.ini"});

        // A file without write permission is refused, not replaced.
        ::chmod(path.c_str(), 0444);
        // WriteFileAtomically reports the stage that failed along with the errno. A file with mode
        // 0444 in a writable folder is refused at the Create stage with EACCES.
        platform::FileWriteError e;
        EXPECT_FALSE(platform::WriteFileAtomically(path, "new", &e));
        EXPECT_EQ(e.stage, platform::FileWriteError::Create);
        EXPECT_EQ(e.error, EACCES);
        EXPECT_EQ(ReadFile(path), "[S]\nK=old\n");
    });
}

// Damaged files: binary bytes, long lines, broken brackets, keys without
// "=". Parsing never fails, reads stay in bounds, and a written file reads
// back the same values.
TEST(IniFile, RandomDamagedTextNeverBreaksReading) {
    // The fixed seed makes all 300 runs repeat identically.
    std::mt19937 rng(7);
    const std::string pieces[] = {"[",
                                  "]",
                                  "=",
                                  "\n",
                                  "\r\n",
                                  "[Strip]",
                                  "Top",
                                  "=12",
                                  "\"",
                                  "'",
                                  ";",
                                  "#",
                                  " ",
                                  "\t",
                                  std::string(1, '\0'),
                                  "\xff\xfe",
                                  "99999999999",
                                  "-",
                                  "[CalTable]\nPX1"};
    for (int iter = 0; iter < 300; ++iter) {
        std::string text;
        // Each run has up to 199 pieces, and about one in ten of them is a random byte instead of
        // a fragment.
        const int n = static_cast<int>(rng() % 200);
        for (int i = 0; i < n; ++i) {
            if (rng() % 10 == 0)
                text += static_cast<char>(rng() % 256);
            else
                text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        }
        // Runs 0, 50 and so on up to 250 append a Width of 100000 digits, far too large for an
        // integer read.
        if (iter % 50 == 0) text += "[Strip]\nWidth=" + std::string(100000, '7') + "\n";
        IniFile ini = IniFile::FromText(text);
        (void)ini.ReadInteger("Strip", "Top", 0);
        (void)ini.ReadBool("Strip", "Width", false);
        // A result other than the default of 5 is allowed only when Width exists.
        EXPECT_EQ(ini.ReadInteger("Strip", "Width", 5) == 5 || ini.ValueExists("Strip", "Width"), true);
        ini.WriteInteger("Strip", "Top", 3);
        // The written text is parsed again. The loop below checks that every key's raw value
        // survives this round trip.
        const IniFile again = IniFile::FromText(ini.ToText());
        EXPECT_EQ(again.ReadInteger("Strip", "Top", 0), 3);
        for (const std::string& s : ini.Sections())
            for (const std::string& k : ini.Keys(s)) EXPECT_EQ(again.ReadRaw(s, k), ini.ReadRaw(s, k)) << s << "/" << k;
    }
}
