// Version information and build facts fixed when the program is built, and
// the machine facts and About text built from them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/konstatyapremenne.h"

namespace sysinfo {

// The version information the program carries: four 16-bit numbers and
// texts by key ("FileDescription", "CompanyName", "LegalCopyright", ...).
struct VersionInfo {
    bool present = false;
    std::uint16_t numbers[4] = {0, 0, 0, 0};
    std::vector<std::pair<std::string, std::string>> values;
};

// The program's own version information (from the build).
const VersionInfo& ProgramVersionInfo();

// Text under key; "N/A" when there is no version information or no such key.
std::string GetVersionValue(const std::string& key, const VersionInfo& info = ProgramVersionInfo());
// "%d.%d.%d.%d" of the four numbers; "Not available" without version information.
std::string GetVersionText(const VersionInfo& info = ProgramVersionInfo());
// The program's version as files and the command line name it, "1.0.0"
// (the About box keeps the four numbers of the version information).
std::string ProgramVersion();
// "ORVEX 1.0.0": the program fact of every exported file.
std::string ProgramNameAndVersion();
// "yyyy-mm-dd at hh:mm:ss" of the build.
std::string GetBuildDate();

// The program's web page address (menu item "Open ORVEX web page" and the About box).
const char* WebPageAddress();

// Facts fixed at build time.
struct BuildFacts {
    std::string toolkit;         // e.g. "Qt 5.15.8"
    std::string libc;            // C library of the build machine, e.g. "2.36"
    std::string platformLayer;   // under the toolkit, e.g. "xcb"
    std::string compiler;        // e.g. "GNU 12.2.0"
    std::string target;          // e.g. "x86_64 - Linux"
    std::string processorWords;  // each with a leading blank, e.g. " 64b x86_64 AMD64 x86-64 SSE64"
};
BuildFacts ProgramBuildFacts();

// Trims leading and trailing blanks and control characters (NUL included).
std::string TrimIdentity(const std::string& raw);

// Fills st.cpuVendor (CPUID leaf 0) and st.cpuBrand (leaves
// 0x80000002..4); both empty where the processor cannot say.
void ReadCpuIdentity(kp::State& st);

// Distribution name from <root>/etc/os-release (PRETTY_NAME) or else the first
// line of <root>/etc/issue plus a blank, without "\n", "\l", CR and LF.
std::string GetOsName(const std::string& root = "/");

// Everything the About box shows.
struct AboutFacts {
    VersionInfo version;
    std::string buildDate;
    BuildFacts build;
    std::string osName, machine, kernelRelease;  // uname: sysname, machine, release
    std::string cpuVendor, cpuBrand;
    std::string distribution;  // GetOsName
    std::string runtimeLibc;
    std::string desktop, sessionType;  // XDG_CURRENT_DESKTOP, XDG_SESSION_TYPE ("" when unset)
};

// Refreshes st.cpuVendor / st.cpuBrand and reads the machine facts now.
AboutFacts GatherAboutFacts(kp::State& st, const std::string& root = "/");

// The About text, lines separated by line feeds.
std::string AboutText(const AboutFacts& facts);

}  // namespace sysinfo
