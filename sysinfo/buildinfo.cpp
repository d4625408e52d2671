/*
 * Collects what the About box shows: version and build facts fixed by the build's macros, and
 * machine facts read at call time from uname, CPUID, the os-release or issue file, the C library
 * and the environment. GatherAboutFacts fills an AboutFacts from all of these, and AboutText
 * renders it as plain lines. The version lookups read ProgramVersionInfo, which is built once.
 * ReadCpuIdentity is the one step that writes kp::State, and GatherAboutFacts copies its result
 * back out.
 */
#include "sysinfo/buildinfo.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "buildinfo_values.h"
#include "core/konstatyapremenne.h"
#include "core/numfmt.h"
#include "sysinfo/sysinfo.h"

// Two steps so that a macro argument is expanded before it is made a string: ORVEX_STR(__GLIBC__)
// gives the library's major number as text, not "__GLIBC__".
#define ORVEX_STR2(x) #x
#define ORVEX_STR(x) ORVEX_STR2(x)

namespace sysinfo {
namespace {

// Processor words of this build, each with its leading blank.
const char* BuildProcessorWords() {
#if defined(__x86_64__)
    return " 64b x86_64 AMD64 x86-64 SSE64";
#elif defined(__i386__)
    return " 32b i386";
#elif defined(__aarch64__)
    return " 64b aarch64";
#elif defined(__arm__)
    return " 32b arm";
#else
    // No known architecture: only the pointer width is told.
    return sizeof(void*) == 8 ? " 64b" : " 32b";
#endif
}

const char* BuildLibc() {
#if defined(__GLIBC__)
    // Adjacent literals join into one, such as "2.36".
    return ORVEX_STR(__GLIBC__) "." ORVEX_STR(__GLIBC_MINOR__);
#else
    return "unknown";
#endif
}

// A uname field up to its first NUL, at most 64 characters.
std::string UtsField(const char* field, std::size_t size) {
    // strnlen stops at the limit, so a field without a NUL within it is still read no further.
    std::size_t limit = size < 64 ? size : 64;
    return std::string(field, strnlen(field, limit));
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

void RemoveAll(std::string& s, const std::string& what) {
    // The search goes on at the erase point, where the text after the removed piece now starts, so
    // back-to-back copies are all removed.
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

std::string Upper(std::string s) {
    // ASCII only, whatever the locale.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// PRETTY_NAME="Debian GNU/Linux 12 (bookworm)" gives the text between the
// quotes; an unquoted value is taken whole.
std::string PrettyNameValue(const std::string& line) {
    constexpr std::size_t kPrefix = 12;  // PRETTY_NAME=
    std::string v = line;
    if (!v.empty() && v.back() == '\r') v.pop_back();  // a file with DOS line ends
    // A line no longer than the prefix has no value, so the result is empty.
    if (v.size() <= kPrefix) return std::string();
    v.erase(0, kPrefix);
    // "X Y" and 'X Y' lose their quotes; a value with unmatched quotes is kept as it stands,
    // quotes and all.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

const VersionInfo& ProgramVersionInfo() {
    // Built on the first call; every later call returns the same object.
    static const VersionInfo info = [] {
        VersionInfo v;
        v.present = true;
        v.numbers[0] = ORVEX_VERSION_0;
        v.numbers[1] = ORVEX_VERSION_1;
        v.numbers[2] = ORVEX_VERSION_2;
        v.numbers[3] = ORVEX_VERSION_3;
        const std::string fileVersion =
            numfmt::Format("%d.%d.%d.%d", ORVEX_VERSION_0, ORVEX_VERSION_1, ORVEX_VERSION_2, ORVEX_VERSION_3);
        v.values = {
            {"CompanyName", ORVEX_COMPANY_NAME},
            {"FileDescription", ORVEX_FILE_DESCRIPTION},
            {"FileVersion", fileVersion},
            {"InternalName", "orvex"},
            {"LegalCopyright", ORVEX_LEGAL_COPYRIGHT},
            {"OriginalFilename", "orvex"},
            {"ProductName", ORVEX_PRODUCT_NAME},
            {"ProductVersion", ORVEX_VERSION_TEXT},
        };
        return v;
    }();
    return info;
}

std::string GetVersionValue(const std::string& key, const VersionInfo& info) {
    // The first pair with the key wins.
    if (!info.present) return "N/A";
    for (const auto& kv : info.values)
        if (kv.first == key) return kv.second;
    return "N/A";
}

std::string GetVersionText(const VersionInfo& info) {
    if (!info.present) return "Not available";
    return numfmt::Format("%d.%d.%d.%d", int(info.numbers[0]), int(info.numbers[1]), int(info.numbers[2]),
                          int(info.numbers[3]));
}

std::string ProgramVersion() { return ORVEX_VERSION_TEXT; }

std::string ProgramNameAndVersion() { return std::string(ORVEX_PRODUCT_NAME) + " " + ProgramVersion(); }

std::string GetBuildDate() {
    std::string date = ORVEX_BUILD_DATE;
    // A date written with slashes gets hyphens.
    for (char& c : date)
        if (c == '/') c = '-';
    return date + " at " + ORVEX_BUILD_TIME;
}

const char* WebPageAddress() { return ORVEX_WEB_PAGE; }

BuildFacts ProgramBuildFacts() {
    BuildFacts f;
    f.toolkit = ORVEX_TOOLKIT;
    f.libc = BuildLibc();
    f.platformLayer = ORVEX_PLATFORM_LAYER;
    f.compiler = ORVEX_COMPILER;
    f.target = ORVEX_TARGET;
    f.processorWords = BuildProcessorWords();
    return f;
}

std::string TrimIdentity(const std::string& raw) {
    // The unsigned cast makes bytes of 128 and above count as kept, so non-ASCII text survives; "
    // X \0\0" trims to "X".
    auto keep = [](char c) { return static_cast<unsigned char>(c) > ' ' && c != 127; };
    std::size_t b = 0, e = raw.size();
    while (b < e && !keep(raw[b])) ++b;
    while (e > b && !keep(raw[e - 1])) --e;
    return raw.substr(b, e - b);
}

void ReadCpuIdentity(kp::State& st) {
    st.cpuVendor.clear();
    st.cpuBrand.clear();
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Leaf 0 gives the twelve-character vendor text in EBX, EDX, ECX, hence the order b, d, c.
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        char vendor[12];
        std::memcpy(vendor, &b, 4);
        std::memcpy(vendor + 4, &d, 4);
        std::memcpy(vendor + 8, &c, 4);
        st.cpuVendor = TrimIdentity(std::string(vendor, sizeof vendor));
    }
    // Without the extended leaves the instruction would answer with the
    // highest basic leaf, which is no brand text.
    if (__get_cpuid_max(0x80000000u, nullptr) >= 0x80000004u) {
        char brand[48];
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            // Each of the three leaves yields 16 bytes in a, b, c, d order, 48 in all; padding
            // blanks and NULs are removed by TrimIdentity.
            __get_cpuid(0x80000002u + leaf, &a, &b, &c, &d);
            std::memcpy(brand + leaf * 16, &a, 4);
            std::memcpy(brand + leaf * 16 + 4, &b, 4);
            std::memcpy(brand + leaf * 16 + 8, &c, 4);
            std::memcpy(brand + leaf * 16 + 12, &d, 4);
        }
        st.cpuBrand = TrimIdentity(std::string(brand, sizeof brand));
    }
#endif
}

std::string GetOsName(const std::string& root) {
    std::string name;
    // Read in binary, so a CR at a line end survives to PrettyNameValue and to the removals below.
    std::ifstream osRelease(UnderRoot(root, "/etc/os-release"), std::ios::binary);
    if (osRelease.is_open()) {
        std::string line;
        // Any line containing PRETTY_NAME in any letter case matches, and the last one read wins.
        while (std::getline(osRelease, line))
            if (Upper(line).find("PRETTY_NAME") != std::string::npos) name = PrettyNameValue(line);
    } else {
        std::ifstream issue(UnderRoot(root, "/etc/issue"), std::ios::binary);
        if (issue.is_open()) {
            std::string line;
            std::getline(issue, line);
            name = line + " ";
        }
    }
    // Drops the two-character texts backslash-n and backslash-l, as well as real CR and LF
    // characters.
    RemoveAll(name, "\\n");
    RemoveAll(name, "\\l");
    RemoveAll(name, "\r");
    RemoveAll(name, "\n");
    return name;
}

AboutFacts GatherAboutFacts(kp::State& st, const std::string& root) {
    AboutFacts f;
    f.version = ProgramVersionInfo();
    f.buildDate = GetBuildDate();
    f.build = ProgramBuildFacts();
    struct utsname u;
    // When uname fails, these three stay empty.
    if (uname(&u) == 0) {
        f.osName = UtsField(u.sysname, sizeof u.sysname);
        f.machine = UtsField(u.machine, sizeof u.machine);
        f.kernelRelease = UtsField(u.release, sizeof u.release);
    }
    // Refreshes st as a side effect before its values are copied.
    ReadCpuIdentity(st);
    f.cpuVendor = st.cpuVendor;
    f.cpuBrand = st.cpuBrand;
    f.distribution = GetOsName(root);
#if defined(__GLIBC__)
    // Without glibc, runtimeLibc stays empty.
    f.runtimeLibc = gnu_get_libc_version();
#endif
    f.desktop = Env("XDG_CURRENT_DESKTOP");
    f.sessionType = Env("XDG_SESSION_TYPE");
    return f;
}

std::string AboutText(const AboutFacts& f) {
    std::string t;
    t += GetVersionValue("FileDescription", f.version) + "\n\n";
    t += "Version:\n";
    t += GetVersionText(f.version) + " compiled " + f.buildDate + "\n";
    t += GetVersionValue("LegalCopyright", f.version) + " / " + GetVersionValue("CompanyName", f.version) + "\n\n";
    t += "Build:\n";
    t += f.build.toolkit + ", libc: " + f.build.libc + ", " + f.build.platformLayer + "  " + f.build.compiler + "\n";
    t += f.build.target + f.build.processorWords + "\n\n";
    t += "Machine: " + f.osName + " " + f.machine + "\n";
    t += f.cpuVendor + " " + f.cpuBrand + "\n";
    t += "Kernel: " + f.kernelRelease + ", " + f.distribution + ", libc: " + f.runtimeLibc + "\n";
    // Empty facts keep their separators: with neither variable set, this line is " @ ".
    t += f.desktop + " @ " + f.sessionType + "\n\n";
    t += "Used code from:\n";
    t += "Qt 5 widget toolkit, The Qt Company and contributors (LGPL 3), https://www.qt.io\n";
    t += "libv4l2 of v4l-utils, the LinuxTV developers (LGPL 2.1), loaded at run time\n";
    t += "Video4Linux2 interface of the Linux kernel (linux/videodev2.h)\n\n";
    t += std::string("Download actual version from: ") + WebPageAddress();
    return t;
}

}  // namespace sysinfo
