/*
 * Checks how a temperature sensor is found and read below a FakeRoot. BuildSensorList lists "name
 * code;" entries from hwmon and thermal-zone folders, and FindSensor looks a name up in such a
 * list. DiscoverTemperatureSource picks a source code and records its sensor name in the state.
 * TemperaturePath maps each code range to its file, and ReadTemperature turns that file's
 * millidegrees into degrees and records the path. The path test shows the code ranges: n for hwmon
 * n, 256 + n for thermal zone n, 512 + n for hwmon n's device folder, and 1024, 2048 or 3072 plus
 * n for hwmon n's temp1, temp2 or temp3 file.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/konstatyapremenne.h"
#include "faketree.h"
#include "sysinfo/sysinfo.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

TEST(ReadFirstLine, FirstLineWithoutNulsOrEmptyWhenUnreadable) {
    FakeRoot fs;
    fs.Write("/a", std::string("k10\0temp\nsecond\n", 17));
    fs.Write("/empty", "");
    // NUL bytes are dropped and reading stops at the first newline; an empty or missing file gives
    // "".
    EXPECT_EQ(sysinfo::ReadFirstLine(fs.path("/a")), "k10temp");
    EXPECT_EQ(sysinfo::ReadFirstLine(fs.path("/empty")), "");
    EXPECT_EQ(sysinfo::ReadFirstLine(fs.path("/missing")), "");
}

TEST(BuildSensorList, HwmonThenThermalZoneThenDeviceNamePerNumber) {
    FakeRoot fs;
    fs.Write("/sys/class/hwmon/hwmon0/name", "acpitz\n");
    fs.Write("/sys/class/hwmon/hwmon1/name", "k10temp\n");
    fs.Write("/sys/class/thermal/thermal_zone0/type", "acpitz\n");
    // Numbers are walked in order, and for each number the hwmon name, the thermal zone and then
    // the device name are listed, so thermal zone 0 comes before hwmon1.
    EXPECT_EQ(sysinfo::BuildSensorList(fs.root()), "acpitz 0;acpitz 256;k10temp 1;");

    fs.Write("/sys/class/hwmon/hwmon20/device/name", "coretemp\n");
    fs.Write("/sys/class/hwmon/hwmon21/name", "beyond\n");  // only 0..20 are looked at
    // hwmon20's device name gets 512 + 20 = 532.
    EXPECT_EQ(sysinfo::BuildSensorList(fs.root()), "acpitz 0;acpitz 256;k10temp 1;coretemp 532;");
}

TEST(FindSensor, CodeAfterFirstOccurrence) {
    const std::string list = "acpitz 0;acpitz 256;k10temp 1;";
    const struct {
        const char* name;
        std::string list;
        int code;
    } cases[] = {
        {"k10temp", list, 1},
        {"acpitz", list, 0},
        {"temp", list, 1},  // a plain substring match inside "k10temp"
        {"coretemp", list, -1},
        {"", list, -1},
        {"x", "x;", -2},
        {"coretemp", "coretemp extra 0;", -2},
        {"zone", "zone 99999999999;", -2},
    };
    // The result is -1 when the name does not occur, an empty name included. It is -2 when what
    // follows the first occurrence is no number, such as a word or a number too large.
    for (const auto& c : cases) EXPECT_EQ(sysinfo::FindSensor(c.name, c.list), c.code) << c.name << " in " << c.list;
}

// On k10temp the label decides the file. Tctl on temp1 gives 1024 + 1, Tccd1 on temp3 gives 3072 +
// 1, and any other label falls back to temp2 with 2048 + n. When several hwmon folders carry known
// names, the order of the names searched decides and not the folder number, so k8temp on hwmon3
// wins over coretemp on hwmon0.
TEST(TemperatureSource, DiscoveredCodeSensorAndFileRead) {
    kp::State st;
    const struct {
        const char* what;
        Files files;
        int code;
        const char* sensor;
        const char* file;
        double temperature;
    } cases[] = {
        {"AMD Tctl",
         {{"/sys/class/hwmon/hwmon1/name", "k10temp\n"},
          {"/sys/class/hwmon/hwmon1/temp1_label", "Tctl\n"},
          {"/sys/class/hwmon/hwmon1/temp1_input", "45250\n"}},
         1025,
         "k10temp",
         "/sys/class/hwmon/hwmon1/temp1_input",
         45.25},
        {"AMD Tccd1",
         {{"/sys/class/hwmon/hwmon1/name", "k10temp\n"},
          {"/sys/class/hwmon/hwmon1/temp1_label", "Tctl\n"},
          {"/sys/class/hwmon/hwmon1/temp3_label", "Tccd1\n"},
          {"/sys/class/hwmon/hwmon1/temp3_input", "51000\n"}},
         3073,
         "k10temp",
         "/sys/class/hwmon/hwmon1/temp3_input",
         51.0},
        {"AMD other label",
         {{"/sys/class/hwmon/hwmon0/name", "k10temp\n"},
          {"/sys/class/hwmon/hwmon0/temp1_label", "Tccd2\n"},
          {"/sys/class/hwmon/hwmon0/temp2_input", "30500\n"}},
         2048,
         "k10temp",
         "/sys/class/hwmon/hwmon0/temp2_input",
         30.5},
        {"Intel package zone",
         {{"/sys/class/thermal/thermal_zone0/type", "x86_pkg_temp\n"},
          {"/sys/class/thermal/thermal_zone0/temp", "38000\n"}},
         256,
         "x86_pkg_temp",
         "/sys/class/thermal/thermal_zone0/temp",
         38.0},
        {"first name of the list wins",
         {{"/sys/class/hwmon/hwmon0/name", "coretemp\n"},
          {"/sys/class/hwmon/hwmon3/name", "k8temp\n"},
          {"/sys/class/hwmon/hwmon3/temp1_input", "-5000\n"}},
         3,
         "k8temp",
         "/sys/class/hwmon/hwmon3/temp1_input",
         -5.0},
        {"device name",
         {{"/sys/class/hwmon/hwmon2/device/name", "coretemp\n"},
          {"/sys/class/hwmon/hwmon2/device/temp1_input", "60000\n"}},
         514,
         "coretemp",
         "/sys/class/hwmon/hwmon2/device/temp1_input",
         60.0},
        {"no sensor",
         {{"/sys/class/hwmon/hwmon0/name", "nvme\n"}},
         -1,
         "",
         "/sys/class/hwmon/hwmon-1/temp1_input",
         -301.0},
        {"name without number",
         {{"/sys/class/hwmon/hwmon0/name", "coretemp extra\n"}},
         -2,
         "",
         "/sys/class/hwmon/hwmon-2/temp1_input",
         -301.0},
        {"sensor without temperature file",
         {{"/sys/class/hwmon/hwmon4/name", "thinkpad\n"}},
         4,
         "thinkpad",
         "/sys/class/hwmon/hwmon4/temp1_input",
         -301.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRoot fs;
        for (const auto& f : c.files) fs.Write(f.first, f.second);
        // st is shared by the cases, and each discovery overwrites the sensor name, with "" when
        // no source is found.
        const int code = sysinfo::DiscoverTemperatureSource(st, fs.root());
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(st.temperatureSensor, c.sensor);
        // A missing temperature file reads as -301, also for the -1 and -2 codes.
        EXPECT_DOUBLE_EQ(sysinfo::ReadTemperature(st, code, fs.root()), c.temperature);
        // Reading records in the state the path of the file it read.
        EXPECT_EQ(st.temperaturePath, fs.path(c.file));
    }
}

TEST(TemperatureSource, PathOfEveryCodeRange) {
    const struct {
        int code;
        const char* path;
    } cases[] = {
        {-1, "/sys/class/hwmon/hwmon-1/temp1_input"},
        {0, "/sys/class/hwmon/hwmon0/temp1_input"},
        {255, "/sys/class/hwmon/hwmon255/temp1_input"},
        {256 + 3, "/sys/class/thermal/thermal_zone3/temp"},
        {512 + 2, "/sys/class/hwmon/hwmon2/device/temp1_input"},
        {1024 + 1, "/sys/class/hwmon/hwmon1/temp1_input"},
        {2048 + 20, "/sys/class/hwmon/hwmon20/temp2_input"},
        {3072 + 1, "/sys/class/hwmon/hwmon1/temp3_input"},
        {3072 + 256 + 7, "/sys/class/hwmon/hwmon7/temp3_input"},
    };
    // 3072 + 256 + 7 still names hwmon7's temp3 file.
    for (const auto& c : cases) {
        EXPECT_EQ(sysinfo::TemperaturePath(c.code), c.path) << c.code;
        // A root with a trailing slash is joined without doubling the slash.
        EXPECT_EQ(sysinfo::TemperaturePath(c.code, "/tmp/x/"), std::string("/tmp/x") + c.path) << c.code;
    }
}

TEST(ReadTemperature, MillidegreesOrFailureValue) {
    kp::State st;
    const struct {
        std::string content;
        double celsius;
    } cases[] = {
        {"45250\n", 45.25},
        {"45250", 45.25},
        {"-12500\n", -12.5},
        {"word\n", -300.0},
        {"\n", -300.0},
        {"", -300.0},
        {"45.5\n", -300.0},
        {"99999999999\n", -300.0},
        {std::string("4\0"
                     "5000\n",
                     7),
         45.0},
    };
    for (const auto& c : cases) {
        FakeRoot fs;
        fs.Write("/sys/class/hwmon/hwmon0/temp1_input", c.content);
        // Whole millidegrees are divided by 1000. Anything else gives -300, unlike -301 for a
        // missing file: a decimal point, a word, an empty file or a number too large. A NUL inside
        // the number is dropped, so 4, NUL, 5000 reads as 45000.
        EXPECT_DOUBLE_EQ(sysinfo::ReadTemperature(st, 0, fs.root()), c.celsius) << c.content;
    }
}

}  // namespace
