/*
 * Checks the CPU monitor against files written below a FakeRoot. CpuLoad turns successive
 * /proc/stat readings into a load, and StartTemperatureMonitor discovers a sensor and formats the
 * startup line. SmoothTemperature and HelpCaption build the Help button's caption. CpuMonitorTick
 * reads, smooths and formats both for one state, keeping its counters in that state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/konstatyapremenne.h"
#include "faketree.h"
#include "sysinfo/sysinfo.h"

namespace {

// Each row feeds /proc/stat readings in turn to fresh counters and expects one load per reading.
TEST(CpuLoad, LoadBetweenReadings) {
    // Load is the step in busy time (all counters less the fourth, idle) over the step in all
    // counters. In "three quarters busy" the total goes from zero to 400 with 100 idle, so 300 of
    // 400 gives 75%. The expected values show that a zero total step and a zero busy step are each
    // counted as 1: equal readings give 1 of 1 = 100%, and an idle-only step of 100 gives 1%.
    const struct {
        const char* what;
        std::vector<std::string> stat;
        std::vector<double> load;
    } cases[] = {
        {"first reading covers the time since boot", {"cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 1 2 3 4\n"}, {20.0}},
        {"equal readings: both corrections",
         {"cpu 10 0 10 80 0 0 0 0 0 0\n", "cpu 10 0 10 80 0 0 0 0 0 0\n"},
         {20.0, 100.0}},
        {"only idle advanced by 100", {"cpu 10 0 10 80 0 0 0 0 0 0\n", "cpu 10 0 10 180 0 0 0 0 0 0\n"}, {20.0, 1.0}},
        {"three quarters busy", {"cpu 0 0 0 0 0 0 0 0 0 0\n", "cpu 200 50 50 100 0 0 0 0 0 0\n"}, {100.0, 75.0}},
        {"guest counters count in the total",
         {"cpu 0 0 0 0 0 0 0 0 0 0\n", "cpu 0 0 0 50 0 0 0 0 25 25\n"},
         {100.0, 50.0}},
        {"counters beyond 32 bits",
         {"cpu 5000000000 0 0 5000000000 0 0 0 0 0 0\n", "cpu 5000000050 0 0 5000000050 0 0 0 0 0 0\n"},
         {50.0, 50.0}},
        {"a word that is no number counts as 0", {"cpu 100 x 100 1e3 0 0 0 0 0 99999999999999999999\n"}, {100.0}},
        {"fewer than ten counters", {"cpu 30 0 10 60\n"}, {40.0}},
        {"no counters at all", {"cpu\n", ""}, {100.0, 100.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRoot fs;
        // Counters start at zero, so a first reading measures from boot; words such as x or 1e3,
        // and a number too large, count as 0.
        sysinfo::CpuCounters counters;
        for (std::size_t i = 0; i < c.stat.size(); ++i) {
            fs.Write("/proc/stat", c.stat[i]);
            EXPECT_DOUBLE_EQ(sysinfo::CpuLoad(counters, fs.root()), c.load[i]) << "reading " << i;
        }
    }
}

TEST(CpuLoad, MissingStatFileKeepsCounters) {
    FakeRoot fs;
    sysinfo::CpuCounters counters;
    fs.Write("/proc/stat", "cpu 10 0 10 80 0 0 0 0 0 0\n");
    sysinfo::CpuLoad(counters, fs.root());
    fs.Remove("/proc/stat");
    // A missing file gives -99 and leaves the counters at the last reading, 100 total and 80 idle,
    // for the next step.
    EXPECT_EQ(sysinfo::CpuLoad(counters, fs.root()), -99.0);
    EXPECT_EQ(counters.prevTotal, 100);
    EXPECT_EQ(counters.prevIdle, 80);
}

TEST(StartupLine, FieldsAndWidths) {
    const struct {
        int code;
        double t;
        const char* sensor;
        const char* path;
        const char* line;
    } cases[] = {
        {1025, 45.25, "k10temp", "/sys/class/hwmon/hwmon1/temp1_input",
         "Temperature: 1025 : 45.25 k10temp /sys/class/hwmon/hwmon1/temp1_input\n"},
        {256, 5.5, "x86_pkg_temp", "/z", "Temperature: 256 :  5.50 x86_pkg_temp /z\n"},
        {-1, -301.0, "", "/sys/class/hwmon/hwmon-1/temp1_input",
         "Temperature: -1 : -301.00  /sys/class/hwmon/hwmon-1/temp1_input\n"},
    };
    // The temperature is printed with two decimals in five columns, so 5.5 becomes " 5.50". An
    // empty sensor name leaves two spaces before the path.
    for (const auto& c : cases) EXPECT_EQ(sysinfo::StartupLine(c.code, c.t, c.sensor, c.path), c.line);
}

TEST(StartupLine, DiscoversReadsAndKeepsTheSource) {
    kp::State st;
    FakeRoot fs;
    fs.Write("/sys/class/thermal/thermal_zone2/type", "x86_pkg_temp\n");
    fs.Write("/sys/class/thermal/thermal_zone2/temp", "41500\n");
    // Thermal zone 2 gets code 256 + 2 = 258, and 41500 millidegrees print as 41.50.
    EXPECT_EQ(sysinfo::StartTemperatureMonitor(st, fs.root()),
              "Temperature: 258 : 41.50 x86_pkg_temp " + fs.path("/sys/class/thermal/thermal_zone2/temp") + "\n");
    EXPECT_EQ(st.temperatureSource, 258);

    FakeRoot empty;
    // With no sensor the code is -1, the reading is the failure value -301.00 and the path is the
    // one built for code -1.
    EXPECT_EQ(sysinfo::StartTemperatureMonitor(st, empty.root()),
              "Temperature: -1 : -301.00  " + empty.path("/sys/class/hwmon/hwmon-1/temp1_input") + "\n");
    EXPECT_EQ(st.temperatureSource, -1);
}

TEST(HelpCaption, SmoothingAndCaptionTexts) {
    const struct {
        double previous, reading, smoothed;
    } smoothing[] = {
        {0, 45, 45}, {0.99, 45, 45}, {-20, 45, 45}, {40, 50, 41}, {1, 11, 2}, {45, -301, 10.4},
    };
    // A previous value below 1 is replaced by the reading. Otherwise the value moves a tenth of
    // the difference: 40 toward 50 gives 41, and 45 toward -301 gives 45 - 34.6 = 10.4.
    for (const auto& s : smoothing)
        EXPECT_NEAR(sysinfo::SmoothTemperature(s.previous, s.reading), s.smoothed, 1e-9) << s.previous;

    const struct {
        double load;
        bool withT;
        double t;
        const char* caption;
    } captions[] = {
        {12.34, true, 45.26, " 12.3%  45.3\u00B0C  &Help"},
        {5, true, 40, "  5.0%  40.0\u00B0C  &Help"},
        {100, false, 0, "100.0%  &Help"},
        {-99, false, 0, "-99.0%  &Help"},
    };
    // The caption is the load in five columns with one decimal, then the temperature with one
    // decimal and °C when asked for, then the &Help text.
    for (const auto& c : captions) EXPECT_EQ(sysinfo::HelpCaption(c.load, c.withT, c.t), c.caption);
}

TEST(HelpCaption, TickReadsSmoothsAndMeasures) {
    kp::State st;
    FakeRoot fs;
    fs.Write("/sys/class/hwmon/hwmon0/temp1_input", "50000\n");
    fs.Write("/proc/stat", "cpu 50 0 0 50 0 0 0 0 0 0\n");
    st.temperatureSource = 0;
    st.cpuTemperature = 0;
    // With a previous temperature of 0 the reading 50 is taken as is; the first load is 50 busy of
    // 100.
    EXPECT_EQ(sysinfo::CpuMonitorTick(st, fs.root()), " 50.0%  50.0\u00B0C  &Help");
    fs.Write("/sys/class/hwmon/hwmon0/temp1_input", "60000\n");
    fs.Write("/proc/stat", "cpu 50 0 0 150 0 0 0 0 0 0\n");
    // The temperature moves a tenth of the way from 50 to 60. Only idle advanced, so the busy step
    // counts as 1 of 100.
    EXPECT_EQ(sysinfo::CpuMonitorTick(st, fs.root()), "  1.0%  51.0\u00B0C  &Help");
    EXPECT_DOUBLE_EQ(st.cpuTemperature, 51.0);

    st.temperatureSource = -1;
    fs.Write("/proc/stat", "cpu 150 0 0 150 0 0 0 0 0 0\n");
    // Source -1 leaves the temperature out of the caption and keeps the stored value. The step
    // from 200 to 300 total, with idle unchanged, is all busy.
    EXPECT_EQ(sysinfo::CpuMonitorTick(st, fs.root()), "100.0%  &Help");
    EXPECT_DOUBLE_EQ(st.cpuTemperature, 51.0);

    // Each state keeps its own counters: a new one's first tick covers the
    // time since boot, whatever the other has read.
    kp::State other;
    other.temperatureSource = -1;
    fs.Write("/proc/stat", "cpu 160 0 0 160 0 0 0 0 0 0\n");
    EXPECT_EQ(sysinfo::CpuMonitorTick(other, fs.root()), " 50.0%  &Help");
    // The other state starts from zero, so 320 total with 160 idle gives 50%.
    EXPECT_EQ(other.cpuPrevTotal, 320);
    EXPECT_EQ(sysinfo::CpuMonitorTick(st, fs.root()), " 50.0%  &Help");  // 10 of 20 since its last tick
}

}  // namespace
