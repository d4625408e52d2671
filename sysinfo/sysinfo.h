// CPU temperature and load from the kernel's sysfs and procfs text files.
//
// Every function that reads a system file takes the root folder under which
// "/sys", "/proc" and "/etc" are looked up ("/" on a running system), so tests
// can point them at a fake tree. Nothing here writes to those files.
//
// Threading: the thread that owns the state passed in.
#pragma once

#include <cstdint>
#include <string>

#include "core/konstatyapremenne.h"

namespace sysinfo {

// root + absolute path, without doubling the slash ("/" + "/proc/stat" is "/proc/stat").
std::string UnderRoot(const std::string& root, const std::string& absolutePath);

// First line of the text file at path (no line end) with every NUL removed;
// empty when the file cannot be opened or read.
std::string ReadFirstLine(const std::string& path);

// Decimal integer with optional sign and surrounding blanks, 32-bit; false otherwise.
bool ParseInt32(const std::string& text, std::int32_t& value);

// "name code;" entries for hwmon0..20 (code n), thermal_zone0..20 (256 + n)
// and hwmon<n>/device/name (512 + n), in that order within each n.
std::string BuildSensorList(const std::string& root = "/");

// Code that follows the first occurrence of name in list (plain substring
// match); -1 when name does not occur, -2 when no number follows it.
int FindSensor(const std::string& name, const std::string& list);

// The temperature source code (negative when none was found); sets
// st.temperatureSensor to the driver name that matched (empty when none).
int DiscoverTemperatureSource(kp::State& st, const std::string& root = "/");

// Path of the temperature file for a source code (see ReadTemperature).
std::string TemperaturePath(int code, const std::string& root = "/");

// Temperature in degrees Celsius; -301.0 when the file cannot be opened,
// -300.0 when its first line is not an integer. Sets st.temperaturePath.
double ReadTemperature(kp::State& st, int code, const std::string& root = "/");

// Counters of the previous load reading; both 0 before the first one.
// Read 64 bits wide so large counters of long-running machines stay exact.
struct CpuCounters {
    std::int64_t prevTotal = 0;
    std::int64_t prevIdle = 0;
};

// CPU load in percent since the previous call with the same counters;
// -99.0 (counters unchanged) when <root>/proc/stat cannot be opened.
// Equal readings give 100.0: a zero busy or total difference counts as 1.
double CpuLoad(CpuCounters& counters, const std::string& root = "/");

// ---- Helpers for the main window ----

// The start-up line: "Temperature: <code> : <%5.2f temperature> <sensor> <path>\n".
std::string StartupLine(int code, double temperature, const std::string& sensor, const std::string& path);

// Start-up step of the main window: discovers the source into
// st.temperatureSource, reads it once and returns the start-up line (with
// its line end) for the caller to print on standard output.
std::string StartTemperatureMonitor(kp::State& st, const std::string& root = "/");

// Smoothed temperature: the reading itself while previous is below 1,
// otherwise reading * 0.1 + previous * 0.9.
double SmoothTemperature(double previous, double reading);

// Caption of the "&Help" menu: "%5.1f%% %5.1f°C  &Help" with a temperature,
// "%5.1f%%  &Help" without (UTF-8).
std::string HelpCaption(double load, bool withTemperature, double temperature);

// One tick of the CPU read-out (every second while "Show CPU utilization" is
// checked): reads the temperature when st.temperatureSource is 0 or more and
// smooths it into st.cpuTemperature, reads the load since the previous tick
// on the same state (st.cpuPrevTotal, st.cpuPrevIdle; the first tick covers
// the time since boot), returns the caption.
std::string CpuMonitorTick(kp::State& st, const std::string& root = "/");

}  // namespace sysinfo
