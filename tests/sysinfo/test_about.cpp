/*
 * Checks the About text that sysinfo::AboutText builds from an AboutFacts, both line by line and
 * with facts missing. It also checks the readers that fill those facts: the program's version
 * values and build facts, the trimmed CPU identity, and the OS name taken from a fake /etc below a
 * FakeRoot. GatherAboutFacts is checked too; it mixes a state's CPU identity, files below a root
 * and environment variables. Two helpers split text into lines and match digit patterns for values
 * that differ from build to build.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/konstatyapremenne.h"
#include "faketree.h"
#include "sysinfo/buildinfo.h"

namespace {

// True when text has the shape of pattern, where '9' stands for any digit and
// '*' for one or more digits.
bool Shaped(const std::string& text, const std::string& pattern) {
    // t walks the text while each pattern character consumes its share. For "12.3" against "*.*",
    // the first '*' takes 1 and 2, '.' takes the point and the last '*' takes the 3.
    std::size_t t = 0;
    for (char p : pattern) {
        const bool digit = t < text.size() && text[t] >= '0' && text[t] <= '9';
        if (p == '9' || p == '*') {
            if (!digit) return false;
            ++t;
            if (p == '*')
                while (t < text.size() && text[t] >= '0' && text[t] <= '9') ++t;
        } else if (t >= text.size() || text[t++] != p) {
            return false;
        }
    }
    // All of the text must be used up, so "1.2x" does not match "*.*".
    return t == text.size();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    // getline drops each newline, so a trailing one adds no empty last line, while a blank line
    // inside stays as an empty entry.
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

sysinfo::AboutFacts SampleFacts() {
    sysinfo::AboutFacts f;
    f.version.present = true;
    f.version.numbers[0] = 1;
    f.version.numbers[1] = 2;
    f.version.numbers[2] = 3;
    f.version.numbers[3] = 4;
    f.version.values = {{"FileDescription", "Spectro"}, {"LegalCopyright", "(C) Me"}, {"CompanyName", "Co"}};
    f.buildDate = "2026-01-02 at 03:04:05";
    // These six fields show up as two lines. The first four become "Qt 5.15.8, libc: 2.36, xcb
    // GNU 12.2.0". The last two are joined, and the leading space of the last is their only
    // separator.
    f.build = {"Qt 5.15.8", "2.36", "xcb", "GNU 12.2.0", "x86_64 - Linux", " 64b x86_64"};
    f.osName = "Linux";
    f.machine = "x86_64";
    f.kernelRelease = "6.1.0";
    f.cpuVendor = "AuthenticAMD";
    f.cpuBrand = "AMD Ryzen 5";
    f.distribution = "Debian GNU/Linux 12 (bookworm)";
    f.runtimeLibc = "2.36";
    f.desktop = "KDE";
    f.sessionType = "x11";
    return f;
}

TEST(AboutText, LineByLine) {
    const std::vector<std::string> lines = Lines(sysinfo::AboutText(SampleFacts()));
    const std::vector<std::string> head = {
        "Spectro",
        "",
        "Version:",
        "1.2.3.4 compiled 2026-01-02 at 03:04:05",
        "(C) Me / Co",
        "",
        "Build:",
        "Qt 5.15.8, libc: 2.36, xcb  GNU 12.2.0",
        "x86_64 - Linux 64b x86_64",
        "",
        "Machine: Linux x86_64",
        "AuthenticAMD AMD Ryzen 5",
        "Kernel: 6.1.0, Debian GNU/Linux 12 (bookworm), libc: 2.36",
        "KDE @ x11",
        "",
        "Used code from:",
    };
    // After the fixed head come three credit lines, a blank line and the download line, which
    // makes five more.
    ASSERT_EQ(lines.size(), head.size() + 5);
    for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(lines[i], head[i]) << "line " << i;
    for (std::size_t i = head.size(); i < head.size() + 3; ++i) EXPECT_FALSE(lines[i].empty()) << "credit " << i;
    EXPECT_EQ(lines[head.size() + 3], "");
    EXPECT_EQ(lines.back(), std::string("Download actual version from: ") + sysinfo::WebPageAddress());
}

TEST(AboutText, FallbacksWhenFactsAreMissing) {
    sysinfo::AboutFacts f = SampleFacts();
    // An empty VersionInfo gives N/A for the description and for both values, and "Not available"
    // for the version numbers; the build date stays.
    f.version = sysinfo::VersionInfo();
    f.desktop.clear();
    f.sessionType.clear();
    const std::vector<std::string> lines = Lines(sysinfo::AboutText(f));
    EXPECT_EQ(lines[0], "N/A");
    EXPECT_EQ(lines[3], "Not available compiled 2026-01-02 at 03:04:05");
    EXPECT_EQ(lines[4], "N/A / N/A");
    // Empty desktop and session values still keep the separator.
    EXPECT_EQ(lines[13], " @ ");
}

TEST(VersionInfo, ValuesByKey) {
    const struct {
        const char* key;
        bool known;
    } cases[] = {{"FileDescription", true}, {"CompanyName", true}, {"LegalCopyright", true},
                 {"ProductName", true},     {"Comments", false},   {"", false}};
    for (const auto& c : cases) {
        // With one argument the lookup reads this program's own version values. The second check
        // passes an empty VersionInfo, which gives N/A for every key.
        const std::string v = sysinfo::GetVersionValue(c.key);
        EXPECT_EQ(v != "N/A" && !v.empty(), c.known) << c.key;
        EXPECT_EQ(sysinfo::GetVersionValue(c.key, sysinfo::VersionInfo()), "N/A") << c.key;
    }
    EXPECT_EQ(sysinfo::GetVersionText(sysinfo::VersionInfo()), "Not available");
    // Version numbers and build date differ from build to build, so only their shape is checked.
    EXPECT_TRUE(Shaped(sysinfo::GetVersionText(), "*.*.*.*")) << sysinfo::GetVersionText();
    EXPECT_TRUE(Shaped(sysinfo::GetBuildDate(), "9999-99-99 at 99:99:99")) << sysinfo::GetBuildDate();
}

TEST(BuildFacts, ThisBuild) {
    const sysinfo::BuildFacts b = sysinfo::ProgramBuildFacts();
    EXPECT_EQ(b.toolkit.rfind("Qt 5.", 0), 0u) << b.toolkit;
    EXPECT_FALSE(b.compiler.empty());
#if defined(__x86_64__) && defined(__linux__)
    EXPECT_EQ(b.target, "x86_64 - Linux");
    // This is exact on x86_64 Linux only; the leading space is the one the About text relies on
    // after the target.
    EXPECT_EQ(b.processorWords, " 64b x86_64 AMD64 x86-64 SSE64");
#endif
    EXPECT_TRUE(Shaped(b.libc, "*.*")) << b.libc;
}

TEST(CpuIdentity, TrimmedOnBothSides) {
    kp::State st;
    const struct {
        std::string raw, trimmed;
    } cases[] = {
        {std::string("  Intel(R) Core(TM) i5  \0\0", 26), "Intel(R) Core(TM) i5"},
        {"\tGenuineIntel\n", "GenuineIntel"},
        {"AuthenticAMD", "AuthenticAMD"},
        {std::string("\0\0  \x01", 5), ""},
    };
    // In these cases spaces, tabs, newlines, NULs and the byte 0x01 all go from both ends, and a
    // string holding nothing else becomes empty.
    for (const auto& c : cases) EXPECT_EQ(sysinfo::TrimIdentity(c.raw), c.trimmed);

    sysinfo::ReadCpuIdentity(st);
    // ReadCpuIdentity stores both strings already trimmed, so trimming them again changes nothing.
    for (const std::string* s : {&st.cpuVendor, &st.cpuBrand}) EXPECT_EQ(sysinfo::TrimIdentity(*s), *s);
#if defined(__x86_64__)
    // On x86_64 the vendor string from CPUID is twelve characters.
    EXPECT_EQ(st.cpuVendor.size(), 12u) << st.cpuVendor;
#endif
}

// The last PRETTY_NAME in os-release wins, with the key in any case and the CR and quotes removed.
// An os-release without that key gives "" even when an issue file exists. Only when os-release is
// absent is the first line of issue used, and its escapes are not kept.
TEST(OsName, FromOsReleaseOrIssue) {
    const struct {
        const char* what;
        const char* osRelease;  // nullptr: no file
        const char* issue;      // nullptr: no file
        const char* name;
    } cases[] = {
        {"quoted", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n", nullptr,
         "Debian GNU/Linux 12 (bookworm)"},
        {"last of several", "PRETTY_NAME=\"One\"\nPRETTY_NAME=\"Two\"\n", "Other", "Two"},
        {"lower case key", "pretty_name=\"Mixed\"\n", nullptr, "Mixed"},
        {"DOS line ends", "PRETTY_NAME=\"Arch Linux\"\r\n", nullptr, "Arch Linux"},
        {"unquoted value", "PRETTY_NAME=Gentoo\n", nullptr, "Gentoo"},
        {"no pretty name", "NAME=Debian\n", "Ubuntu", ""},
        {"issue escapes", nullptr, "Ubuntu 22.04 LTS \\n \\l\n\nsecond\n", "Ubuntu 22.04 LTS   "},
        {"empty issue", nullptr, "", " "},
        {"neither file", nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh root, so no file from an earlier case is seen.
        FakeRoot fs;
        if (c.osRelease) fs.Write("/etc/os-release", c.osRelease);
        if (c.issue) fs.Write("/etc/issue", c.issue);
        EXPECT_EQ(sysinfo::GetOsName(fs.root()), c.name);
    }
}

TEST(AboutFacts, MachineFactsReadNow) {
    kp::State st;
    FakeRoot fs;
    fs.Write("/etc/os-release", "PRETTY_NAME=\"Test OS\"\n");
    unsetenv("XDG_CURRENT_DESKTOP");
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    // The distribution comes from the fake root, desktop and session from the environment, and the
    // CPU vendor from the state. The OS name and kernel release are filled although the fake root
    // holds only os-release.
    sysinfo::AboutFacts f = sysinfo::GatherAboutFacts(st, fs.root());
    EXPECT_EQ(f.distribution, "Test OS");
    EXPECT_EQ(f.desktop, "");
    EXPECT_EQ(f.sessionType, "wayland");
    EXPECT_EQ(f.osName, "Linux");
    EXPECT_FALSE(f.kernelRelease.empty());
    EXPECT_EQ(f.cpuVendor, st.cpuVendor);
    EXPECT_EQ(Lines(sysinfo::AboutText(f))[13], " @ wayland");
    // The variable is removed again so it does not reach later tests.
    unsetenv("XDG_SESSION_TYPE");
}

}  // namespace
