// Device discovery: the sysfs names, the list entries, the frame-size items,
// the stored camera, and the probes against the simulated cameras.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <future>

#include "camera/controls.h"
#include "camera/discovery.h"
#include "capture_fixture.h"

namespace {

using capturetest::SimCamTest;

TEST(DeviceNames, OnlySlotsZeroToNineteenWithANameFile) {
    QTemporaryDir root;
    const std::string r = root.path().toStdString();
    auto name = [&](const std::string& slot, const std::string& text) {
        QDir().mkpath(QString::fromStdString(r + "/" + slot));
        std::ofstream(r + "/" + slot + "/name") << text;
    };
    name("video0", "HD Webcam C270\n");
    name("video2", "Spectro Cam\nsecond line\n");
    name("video19", "Last\r\n");
    name("video25", "Never seen\n");
    name("video7", "");                                         // empty name: ignored like a missing one
    QDir().mkpath(QString::fromStdString(r + "/video3"));       // no name file
    QDir().mkpath(QString::fromStdString(r + "/video4/name"));  // unreadable: a folder

    const auto names = camera::ReadDeviceNames(r);
    for (int n = 0; n < camera::DeviceSlotCount; ++n) {
        const std::string expected = n == 0 ? "HD Webcam C270" : n == 2 ? "Spectro Cam" : n == 19 ? "Last" : "";
        EXPECT_EQ(names[static_cast<std::size_t>(n)], expected) << n;
    }
    for (const std::string& n : camera::ReadDeviceNames(r + "/missing")) EXPECT_EQ(n, "");
}

// Name files that are no sysfs attribute: each is no name, and none of them
// may block or be read beyond one page.
TEST(DeviceNames, OnlyARegularFileOfAtMostOnePageIsAName) {
    QTemporaryDir root;
    const std::string r = root.path().toStdString();
    auto nameFile = [&](int slot) {
        const std::string dir = r + "/video" + std::to_string(slot);
        QDir().mkpath(QString::fromStdString(dir));
        return dir + "/name";
    };
    auto write = [&](int slot, const std::string& text) { std::ofstream(nameFile(slot), std::ios::binary) << text; };
    const std::string page(camera::MaxSysfsNameBytes, 'p');
    const std::string fifo = nameFile(4);
    const std::string locked = nameFile(8);

    struct Case {
        const char* what;
        int slot;
        std::string expected;
    };
    write(0, std::string(10 << 20, 'x') + "\n");
    write(1, page.substr(1) + "\n");
    write(2, page + "\n");
    write(3, page);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    QDir().mkpath(QString::fromStdString(nameFile(5)));
    ASSERT_EQ(symlink((r + "/nowhere").c_str(), nameFile(6).c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", nameFile(7).c_str()), 0);
    write(8, "Locked Cam\n");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    write(9, "Plain Cam\n");
    const Case cases[] = {
        {"a 10 MB name", 0, ""},
        {"a page with its line end", 1, page.substr(1)},
        {"one byte more than a page", 2, ""},
        {"a full page without line end", 3, page},
        {"a FIFO", 4, ""},
        {"a folder", 5, ""},
        {"a link to nothing", 6, ""},
        {"a device that never ends", 7, ""},
        // Only the superuser reads a file without permissions.
        {"a file without read permission", 8, access(locked.c_str(), R_OK) == 0 ? "Locked Cam" : ""},
        {"an ordinary name", 9, "Plain Cam"},
    };

    auto reading = std::async(std::launch::async, [&] { return camera::ReadDeviceNames(r); });
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Let the blocked open return so that the test ends with a failure instead of hanging.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        ADD_FAILURE() << "reading the names blocked";
    }
    const auto names = reading.get();
    for (const Case& c : cases) {
        const std::string& name = names[static_cast<std::size_t>(c.slot)];
        EXPECT_EQ(name.size(), c.expected.size()) << c.what;
        EXPECT_TRUE(name == c.expected) << c.what;
    }
}

TEST(DeviceEntries, EntryTextAndDevicePath) {
    EXPECT_EQ(camera::DeviceEntryText(0, "HD Webcam"), "0 HD Webcam");
    EXPECT_EQ(camera::DeviceEntryText(12, "Cam"), "12 Cam");
    struct Case {
        const char* entry;
        const char* path;
    } cases[] = {
        {"0 HD Webcam", "/dev/video0"}, {"3 Cam", "/dev/video3"}, {"12 Cam", "/dev/video12"},
        {"19 X", "/dev/video19"},       {"7", "/dev/video7"},     {"", "/dev/video"},
    };
    for (const Case& c : cases) EXPECT_EQ(camera::DevicePathFromEntry(c.entry), c.path) << c.entry;
}

// A camera plugged back is found by its exact name, at its old number when
// it has it again, else wherever the system put it.
TEST(DeviceEntries, UnpluggedCameraIsFoundAgainByItsName) {
    EXPECT_EQ(camera::DeviceNameFromEntry("0 ORVEX Lamp Camera"), "ORVEX Lamp Camera");
    EXPECT_EQ(camera::DeviceNameFromEntry("12 Cam"), "Cam");
    EXPECT_EQ(camera::DeviceNameFromEntry("7"), "");

    std::array<std::string, camera::DeviceSlotCount> names;
    names[1] = "Lamp Camera 2";
    names[2] = "Lamp Camera";
    names[5] = "Lamp Camera";
    const struct {
        const char* name;
        int preferred;
        int found;
    } cases[] = {
        {"Lamp Camera", 0, 2},   // moved: the lowest slot with exactly that name
        {"Lamp Camera", 5, 5},   // still at its own slot
        {"Lamp Camera", 1, 2},   // its old slot holds another camera now
        {"Lamp Camera", -1, 2},  // no slot known
        {"Lamp Camera", 99, 2},  // no such slot
        {"Lamp", 0, -1},         // a part of a name is not the name
        {"HD Webcam", 0, -1},    // not there
        {"", 0, -1},             // no name matches nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(camera::FindDeviceByName(names, c.name, c.preferred), c.found) << c.name << " " << c.preferred;
}

TEST(FrameSizes, ItemsParseLikeTheSizeList) {
    struct Case {
        const char* item;
        int w, h;
    } cases[] = {
        {"BGR3 - 640\u00D7480", 640, 480},
        {"BGR3 - 1280*720", 1280, 720},
        {"BGR3 - 640*480", 640, 480},
        {"BGR3 - 2592:1944", 2592, 1944},
        {"BGR3 - 960:540", 960, 540},
        {"", 1280, 720},
        {"640\u00D7480", 640, 480},           // no " - "
        {"A - B - 320\u00D7240", 1280, 240},  // only the first " - " goes
        {"BGR3 - abc\u00D7480", 1280, 480},
        {"BGR3 - 640\u00D7", 640, 720},
        {"BGR3 - 480", 1280, 480},               // no separator: all of it is the height
        {"BGR3 - 99999999999\u00D71", 1280, 1},  // beyond 32 bits
        {"BGR3 - 640 \u00D7 480", 1280, 720},    // blanks are not digits
    };
    for (const Case& c : cases) EXPECT_EQ(camera::ParseFrameSizeItem(c.item), (camera::FrameSize{c.w, c.h})) << c.item;

    EXPECT_EQ(camera::FrameSizeItems(""), std::vector<std::string>{});
    EXPECT_EQ(camera::FrameSizeItems("a - 1\u00D72\nb - 3:4\n"), (std::vector<std::string>{"a - 1\u00D72", "b - 3:4"}));
}

TEST(StoredCamera, FirstCharacterDroppedThenFoundBySubstring) {
    const std::vector<std::string> entries = {"0 HD Webcam C270", "3 Other Cam", "12 Spectro Cam"};
    struct Case {
        const char* stored;
        int index;
    } cases[] = {
        {"0 HD Webcam C270", 0},
        {"5 HD Webcam C270", 0},  // another slot: still found by name
        {"3 Other Cam", 1},
        {"12 Spectro Cam", 2},  // "2 Spectro Cam" is found inside "12 Spectro Cam"
        {"4 Cam", 1},           // the first entry holding " Cam"
        {"", -1},
        {"0", -1},  // nothing left after the slot digit
        {"0 Unknown", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(camera::FindStoredCamera(entries, camera::ShortenStoredName(c.stored)), c.index) << c.stored;
    EXPECT_EQ(camera::ShortenStoredName("12 Spectro Cam"), "2 Spectro Cam");
}

TEST_F(SimCamTest, ProbeGivesTheFrameSizeItems) {
    UseConfig(R"cfg(
camera /dev/video0
format BGR3 "BGR3"
stepwise 160x120 1920x1080 8x8
camera /dev/video1
format BGR3 "BGR3"
size 640x480
size 320x240
format YUYV "YUYV"
size 1280x720
camera /dev/video2
format YUYV "YUYV"
size 1280x720
)cfg");
    const auto stepwise = camera::ProbeFrameSizes("/dev/video0", true);
    ASSERT_TRUE(stepwise);
    std::vector<camera::FrameSize> sizes;
    for (const std::string& item : camera::FrameSizeItems(*stepwise)) sizes.push_back(camera::ParseFrameSizeItem(item));
    EXPECT_EQ(sizes, (std::vector<camera::FrameSize>{{1280, 720}, {640, 480}, {1920, 1080}, {960, 540}, {480, 270}}));

    const auto discrete = camera::ProbeFrameSizes("/dev/video1", true);
    ASSERT_TRUE(discrete);
    EXPECT_EQ(camera::FrameSizeItems(*discrete).size(), 2u);
    EXPECT_EQ(camera::ProbeFrameSizes("/dev/video2", true), std::optional<std::string>(""));
    EXPECT_EQ(camera::ProbeFrameSizes("/dev/video5", true), std::nullopt);
}

TEST_F(SimCamTest, DeviceInfoTextJoinsTheFourKindsWithTabs) {
    UseConfig(R"cfg(
camera /dev/video0
card "Cam"
bus b1
driver d1
version 0x1
caps 0x2
format BGR3 "BGR3"
size 640x480
control 0x00980900 "Brightness" int -64 64 1 0
)cfg");
    EXPECT_EQ(camera::DeviceInfoText("/dev/video0", true),
              std::optional<std::string>("Device: /dev/video0\n\nBrightness\t1\t[-64 .. 64][1]\t0\n\n"
                                         "BGR3 - 640\u00D7480\n\nBGR3\t1\t0\n\nCam\tb1\td1\t00000001 00000002\n"));
    EXPECT_EQ(camera::DeviceInfoText("/dev/video9", true), std::nullopt);
}

// The stored controls as the window and the command line write them back:
// a value counts from NotSetThreshold up, and every automatic mode comes
// before the value it locks, the flip last.
TEST(StoredControls, OneTestOfSetAndOneOrder) {
    for (const auto& [value, set] : {std::pair{kp::NotSet, false},
                                     {kp::NotSetThreshold - 1, false},
                                     {kp::NotSetThreshold, true},
                                     {0, true},
                                     {-5, true}})
        EXPECT_EQ(camera::IsStoredValueSet(value), set) << value;

    kp::State st;
    st.exposureAuto = 1;
    st.exposure = 250;
    st.whiteAuto = 0;
    st.whiteTemperature = 4600;
    st.hFlip = 1;
    const camera::StoredControls order = camera::StoredControlsInWriteOrder(st);
    const auto at = [&order](std::uint32_t id) {
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i].id == id) return static_cast<int>(i);
        return -1;
    };
    EXPECT_LT(at(V4L2_CID_EXPOSURE_AUTO), at(V4L2_CID_EXPOSURE_ABSOLUTE));
    EXPECT_LT(at(V4L2_CID_AUTOGAIN), at(V4L2_CID_GAIN));
    EXPECT_LT(at(V4L2_CID_AUTO_WHITE_BALANCE), at(V4L2_CID_WHITE_BALANCE_TEMPERATURE));
    EXPECT_EQ(order.back().id, static_cast<std::uint32_t>(V4L2_CID_HFLIP));
    EXPECT_EQ(order[static_cast<std::size_t>(at(V4L2_CID_EXPOSURE_ABSOLUTE))].value, 250);
    EXPECT_EQ(order[static_cast<std::size_t>(at(V4L2_CID_WHITE_BALANCE_TEMPERATURE))].value, 4600);
    EXPECT_EQ(order[static_cast<std::size_t>(at(V4L2_CID_BRIGHTNESS))].value, kp::NotSet);
}

}  // namespace
