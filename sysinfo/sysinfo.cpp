/*
 * Reads CPU temperature and load from kernel text files under a caller-given root. Discovery
 * probes hwmon and thermal-zone entries into a "name code;" list and picks the first known driver.
 * The chosen file is packed into one integer: the band above 255 selects the file kind and the low
 * byte the device index, which TemperaturePath decodes. StartTemperatureMonitor fills
 * st.temperatureSource, st.temperatureSensor and st.temperaturePath. CpuMonitorTick reads
 * st.temperatureSource and carries the previous /proc/stat totals in the state from tick to tick.
 */
#include "sysinfo/sysinfo.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "core/konstatyapremenne.h"
#include "core/numfmt.h"

namespace sysinfo {
namespace {

// Indices stay below 256, so adding 256 or 512 never runs into the next code band.
constexpr int kMaxDevice = 20;  // hwmon0..20 and thermal_zone0..20

std::string Hwmon(const std::string& root, int n, const char* file) {
    return UnderRoot(root, "/sys/class/hwmon/hwmon" + std::to_string(n) + "/" + file);
}

std::string ThermalZone(const std::string& root, int n, const char* file) {
    return UnderRoot(root, "/sys/class/thermal/thermal_zone" + std::to_string(n) + "/" + file);
}

// A /proc/stat counter: a decimal word that fits 64 bits; anything else counts as 0.
std::int64_t CounterWord(const std::string& word) {
    // digits is where the digits must start; a lone "+" or "-" has nothing after it and gives 0,
    // as does "12a".
    std::size_t digits = (!word.empty() && (word[0] == '-' || word[0] == '+')) ? 1 : 0;
    if (word.size() == digits || word.find_first_not_of("0123456789", digits) != std::string::npos) return 0;
    errno = 0;
    long long v = std::strtoll(word.c_str(), nullptr, 10);
    // A value past long long, such as twenty nines, sets ERANGE and counts as 0.
    if (errno == ERANGE) return 0;
    return v;
}

// Differences wrap like the kernel's unsigned counters instead of overflowing.
std::int64_t WrappingSub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

// base + n without overflow for an absurd number in a sensor name.
int Offset(int base, int n) { return n > INT32_MAX - base ? INT32_MAX : base + n; }

}  // namespace

std::string UnderRoot(const std::string& root, const std::string& absolutePath) {
    // An empty root and "/" both mean the live file system.
    if (root.empty() || root == "/") return absolutePath;
    // Only one trailing slash is dropped: "/tmp/t/" + "/proc/stat" gives "/tmp/t/proc/stat".
    if (root.back() == '/') return root.substr(0, root.size() - 1) + absolutePath;
    return root + absolutePath;
}

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return std::string();
    std::string line;
    if (!std::getline(in, line)) return std::string();
    std::string out;
    out.reserve(line.size());
    // Dropping NULs lets a read such as "Tctl\0" compare equal to "Tctl".
    for (char c : line)
        if (c != '\0') out += c;
    return out;
}

bool ParseInt32(const std::string& text, std::int32_t& value) {
    // Only spaces and tabs are trimmed, so a trailing '\r' makes the parse fail.
    std::size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return false;
    std::size_t e = text.find_last_not_of(" \t");
    std::string t = text.substr(b, e - b + 1);
    std::size_t digits = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (t.size() == digits || t.find_first_not_of("0123456789", digits) != std::string::npos) return false;
    // Twelve characters at most keeps strtoll within long long; the range check then rejects
    // values such as "-99999999999".
    if (t.size() > 12) return false;
    long long v = std::strtoll(t.c_str(), nullptr, 10);
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

std::string BuildSensorList(const std::string& root) {
    std::string list;
    for (int i = 0; i <= kMaxDevice; ++i) {
        std::string name = ReadFirstLine(Hwmon(root, i, "name"));
        if (!name.empty()) list += name + " " + std::to_string(i) + ";";
        std::string type = ReadFirstLine(ThermalZone(root, i, "type"));
        if (!type.empty()) list += type + " " + std::to_string(256 + i) + ";";
        std::string dname = ReadFirstLine(Hwmon(root, i, "device/name"));
        if (!dname.empty()) list += dname + " " + std::to_string(512 + i) + ";";
    }
    return list;
}

int FindSensor(const std::string& name, const std::string& list) {
    if (name.empty()) return -1;
    // This is a plain substring match, so the earliest entry containing name wins.
    std::size_t at = list.find(name);
    if (at == std::string::npos) return -1;
    // Example: list "k10temp 3;" gives "10temp 3;" here, "3;" after the blank and "3" after the
    // semicolon.
    std::string s = list.substr(at + 1);
    std::size_t blank = s.find(' ');
    if (blank != std::string::npos) s.erase(0, blank + 1);
    std::size_t semi = s.find(';');
    if (semi != std::string::npos) s.erase(semi);
    std::int32_t code = 0;
    return ParseInt32(s, code) ? code : -2;
}

int DiscoverTemperatureSource(kp::State& st, const std::string& root) {
    const std::string list = BuildSensorList(root);

    // The sensor name is set before each probe, so on success it names the driver that matched.
    st.temperatureSensor = "k10temp";
    int n = FindSensor("k10temp", list);
    if (n >= 0) {
        // AMD: the die temperature is temp1 when labelled so, else temp2;
        // newer parts report the first core complex as temp3.
        std::string label1 = ReadFirstLine(Hwmon(root, n, "temp1_label"));
        // Example: n = 3 with temp1_label "Tctl" gives 1027, which TemperaturePath turns into
        // hwmon3/temp1_input.
        int code = (label1 == "Tdie" || label1 == "Tctl") ? Offset(1024, n) : Offset(2048, n);
        if (ReadFirstLine(Hwmon(root, n, "temp3_label")) == "Tccd1") code = Offset(3072, n);
        return code;
    }

    int code = -1;
    // The drivers are tried in this fixed order, and the first one found wins.
    for (const char* name : {"k8temp", "x86_pkg_temp", "cpu-thermal", "thinkpad", "coretemp"}) {
        st.temperatureSensor = name;
        code = FindSensor(name, list);
        if (code >= 0) return code;
    }
    st.temperatureSensor.clear();
    // This is the last FindSensor result, -1 or -2.
    return code;
}

std::string TemperaturePath(int code, const std::string& root) {
    // Example: 258 gives thermal_zone2/temp, and 515 gives hwmon3/device/temp1_input.
    const int n = code & 0xFF;
    if (code < 256) return UnderRoot(root, "/sys/class/hwmon/hwmon" + std::to_string(code) + "/temp1_input");
    if (code < 512) return ThermalZone(root, n, "temp");
    if (code < 1024) return Hwmon(root, n, "device/temp1_input");
    if (code < 2048) return Hwmon(root, n, "temp1_input");
    if (code < 3072) return Hwmon(root, n, "temp2_input");
    return Hwmon(root, n, "temp3_input");
}

double ReadTemperature(kp::State& st, int code, const std::string& root) {
    st.temperaturePath = TemperaturePath(code, root);
    std::ifstream in(st.temperaturePath, std::ios::binary);
    // The file is opened first so that a missing file (-301) is told apart from an unparsable one
    // (-300).
    if (!in.is_open()) return -301.0;
    in.close();
    std::int32_t milli = 0;
    if (!ParseInt32(ReadFirstLine(st.temperaturePath), milli)) milli = -300000;
    // The kernel value is in millidegrees, so 45500 gives 45.5.
    return milli * 0.001;
}

double CpuLoad(CpuCounters& counters, const std::string& root) {
    std::ifstream in(UnderRoot(root, "/proc/stat"), std::ios::binary);
    // The counters are left untouched, so the next successful call measures from the last good
    // reading.
    if (!in.is_open()) return -99.0;
    std::string line;
    std::getline(in, line);
    in.close();

    // "cpu  user nice system idle iowait irq softirq steal guest guest_nice"
    std::int64_t words[10] = {};
    std::size_t pos = line.find_first_not_of(' ');
    // This skips the leading "cpu" word; the blank found after it is where the field scan starts.
    pos = line.find(' ', pos == std::string::npos ? line.size() : pos);  // skip "cpu"
    // A line with fewer than ten fields leaves the missing words at 0.
    for (int i = 0; i < 10 && pos != std::string::npos; ++i) {
        std::size_t b = line.find_first_not_of(' ', pos);
        if (b == std::string::npos) break;
        std::size_t e = line.find(' ', b);
        words[i] = CounterWord(line.substr(b, e == std::string::npos ? std::string::npos : e - b));
        pos = e;
    }

    std::uint64_t sum = 0;
    // The sum is taken unsigned so that huge counters wrap instead of overflowing.
    for (std::int64_t w : words) sum += static_cast<std::uint64_t>(w);
    const std::int64_t total = static_cast<std::int64_t>(sum);
    // Only field 3 counts as idle; iowait is counted as busy.
    const std::int64_t idle = words[3];

    std::int64_t dTotal = WrappingSub(total, counters.prevTotal);
    std::int64_t dIdle = WrappingSub(idle, counters.prevIdle);
    std::int64_t busy = WrappingSub(dTotal, dIdle);
    if (busy == 0) busy = 1;
    if (dTotal == 0) dTotal = 1;
    counters.prevTotal = total;
    counters.prevIdle = idle;
    // Example: previous total 1000 and idle 800, now 1200 and 950, gives busy 50 of 200, which is
    // 25%.
    return static_cast<double>(busy) * 100.0 / static_cast<double>(dTotal);
}

std::string StartupLine(int code, double temperature, const std::string& sensor, const std::string& path) {
    return "Temperature: " + numfmt::IntToStr(code) + " : " + numfmt::Format("%5.2f", temperature) + " " + sensor +
           " " + path + "\n";
}

std::string StartTemperatureMonitor(kp::State& st, const std::string& root) {
    // Discovery must run before the read, because the read needs the source and the start-up line
    // uses both the sensor and the path.
    st.temperatureSource = DiscoverTemperatureSource(st, root);
    double t = ReadTemperature(st, st.temperatureSource, root);
    return StartupLine(st.temperatureSource, t, st.temperatureSensor, st.temperaturePath);
}

double SmoothTemperature(double previous, double reading) {
    // A start value of 0 or a failure value (-300, -301) restarts from the reading; otherwise 40
    // then 50 gives 41.
    if (previous < 1) return reading;
    return reading * 0.1 + previous * 0.9;
}

std::string HelpCaption(double load, bool withTemperature, double temperature) {
    if (withTemperature) return numfmt::Format("%5.1f%% %5.1f\u00B0C  &Help", load, temperature);
    return numfmt::Format("%5.1f%%  &Help", load);
}

std::string CpuMonitorTick(kp::State& st, const std::string& root) {
    const bool withTemperature = st.temperatureSource >= 0;
    if (withTemperature)
        st.cpuTemperature = SmoothTemperature(st.cpuTemperature, ReadTemperature(st, st.temperatureSource, root));
    // The counters pass through a local copy and are written back, so each tick measures from the
    // previous tick on the same state.
    CpuCounters counters{st.cpuPrevTotal, st.cpuPrevIdle};
    const double load = CpuLoad(counters, root);
    st.cpuPrevTotal = counters.prevTotal;
    st.cpuPrevIdle = counters.prevIdle;
    return HelpCaption(load, withTemperature, st.cpuTemperature);
}

}  // namespace sysinfo
