// The camera's image controls: reading, changing, refusals, applying.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "app/appstate.h"
#include "camui_fixture.h"
#include "platform/updown.h"

namespace camuitest {
namespace {

// Feature ids read back through MVid1->GetFeature. Refusal boxes print them as eight hex digits,
// so kGain appears as 00980913. The status line prints them in decimal, so kBrightness
// (0x00980900) appears as 9963776.
constexpr std::uint32_t kBrightness = 0x00980900, kContrast = 0x00980901, kAutoWhite = 0x0098090C, kGain = 0x00980913,
                        kHFlip = 0x00980914, kWhiteTemp = 0x0098091A, kExpAuto = 0x009A0901, kExposure = 0x009A0902,
                        kExpPri = 0x009A0903, kBackLight = 0x0098091C;

// Expected state of one numeric control after reading. The two pointers to members of Tkmokno pick
// the up-down and its edit, so a single loop can check every row. min and max are the range,
// position is the stored position, defaultHint is the up-down's tooltip, and enabled applies to
// both widgets.
struct NumericRow {
    platform::TUpDown* Tkmokno::*ud;
    platform::TLabeledEdit* Tkmokno::*edit;
    int min, max, position;
    const char* defaultHint;
    bool enabled;
};

TEST_F(CameraUi, ReadingFillsThePanelFromTheCamera) {
    StartConnected();
    // Each row matches a control line of the camera description: "Brightness" int -64 64 1 0 gives
    // the range -64..64, position 0 and tooltip "0", and Exposure's 3 2047 1 250 gives 3..2047 at
    // 250.
    const NumericRow rows[] = {
        {&Tkmokno::BrightnessUD, &Tkmokno::BrightnessLE, -64, 64, 0, "0", true},
        {&Tkmokno::GammaUD, &Tkmokno::GammaLE, 72, 500, 100, "100", true},
        {&Tkmokno::GainUD, &Tkmokno::GainLE, 0, 100, 0, "0", true},
        // Automatic white balance is on: read after the temperature, it disables it.
        {&Tkmokno::WhiteTempUD, &Tkmokno::WhiteTempLE, 2800, 6500, 4600, "4600", false},
        {&Tkmokno::ExposureUD, &Tkmokno::ExposureLE, 3, 2047, 250, "250", true},
    };
    for (const NumericRow& r : rows) {
        // k->*r.ud applies the member pointer to the panel under test; the same is done for the
        // edit below.
        platform::TUpDown* ud = k->*r.ud;
        SCOPED_TRACE(ud->objectName().toStdString());
        EXPECT_EQ(std::make_pair(ud->Min(), ud->Max()), std::make_pair(r.min, r.max));
        EXPECT_EQ(ud->StoredPosition(), r.position);
        EXPECT_EQ(ud->toolTip(), QString::fromLatin1(r.defaultHint));
        // The edit's tooltip spells out the range, e.g. "-64 ... 64" for brightness.
        EXPECT_EQ((k->*r.edit)->toolTip(), QString::number(r.min) + " ... " + QString::number(r.max));
        EXPECT_EQ(ud->isEnabled(), r.enabled);
        EXPECT_EQ((k->*r.edit)->isEnabled(), r.enabled);
    }
    EXPECT_TRUE(k->AutoWhiteCB->isChecked());
    EXPECT_FALSE(k->AutoGainCB->isChecked());
    EXPECT_EQ(k->PlFeCB->currentIndex(), 1);
    EXPECT_EQ(k->EposureAutoCB->currentIndex(), 3);
    // 9963776 is kBrightness written in decimal.
    EXPECT_EQ(k->StatusText(), QStringLiteral("Brightness: 9963776"));
    // Reading is not a change: nothing was stored.
    EXPECT_EQ(kp::whiteAuto, kp::NotSet);
}

TEST_F(CameraUi, ReadingGoesOnPastDisabledAndFailingControls) {
    // A trailing word on a control line changes the camera model: "disabled" marks brightness
    // disabled and "getfail" makes reading contrast fail.
    std::string cams = Replace(LampConfig(), "\"Brightness\" int -64 64 1 0", "\"Brightness\" int -64 64 1 0 disabled");
    cams = Replace(cams, "\"Contrast\" int 0 64 1 32", "\"Contrast\" int 0 64 1 32 getfail");
    // A control beyond 16 bits keeps its whole range.
    cams = Replace(cams, "\"Exposure (Absolute)\" int 3 2047 1 250", "\"Exposure (Absolute)\" int 3 100000 1 50000");
    StartConnected(Settings(), cams);
    ASSERT_EQ(boxes.size(), 1u);
    // The only box is for contrast (9963777 is kContrast in decimal); the disabled brightness
    // raises none.
    EXPECT_EQ(boxes[0], std::make_pair(QStringLiteral("ORVEX Error"),
                                       QStringLiteral("Error: Can't get controls: /dev/video0  9963777")));
    EXPECT_FALSE(k->BrightnessUD->isEnabled());
    // Saturation still being enabled shows the reading went on past the failing contrast control.
    EXPECT_TRUE(k->SaturationUD->isEnabled());
    EXPECT_EQ(k->StatusText(), QStringLiteral("Brightness: 9963776"));
    // 100000 and 50000 are both above 65535, so any cut to 16 bits would show here.
    EXPECT_EQ(k->ExposureUD->Max(), 100000);
    EXPECT_EQ(k->ExposureUD->StoredPosition(), 50000);
}

TEST_F(CameraUi, ChangingControlsWritesTheCameraAndTheStoredSettings) {
    // refuse=N makes the camera reject a write of exactly N: gain refuses 77, exposure 4999 and
    // the exposure priority 1.
    std::string cams = Replace(LampConfig(), "\"Gain\" int 0 100 1 0", "\"Gain\" int 0 100 1 0 refuse=77");
    cams = Replace(cams, "\"Exposure (Absolute)\" int 3 2047 1 250",
                   "\"Exposure (Absolute)\" int 3 10000 1 250 refuse=4999");
    cams =
        Replace(cams, "\"Exposure, Auto Priority\" bool 0 1 1 0", "\"Exposure, Auto Priority\" bool 0 1 1 0 refuse=1");
    StartConnected(Settings(), cams);
    // Reads the value the camera model holds, independent of what the panel shows.
    auto camera = [this](std::uint32_t id) { return k->MVid1->GetFeature(id).value; };

    // Typed values: clamped on Enter; letters leave the position and the text.
    k->ContrastLE->setText(QStringLiteral("9999"));
    // 13 is the Enter code, the only key that applies the text; 9999 is clamped to contrast's
    // maximum of 64.
    k->NumericLEKeyPress(k->ContrastLE, 13);
    EXPECT_EQ(camera(kContrast), 64);
    EXPECT_EQ(k->ContrastLE->text(), QStringLiteral("64"));
    EXPECT_EQ(kp::contrast, 64);
    k->ContrastLE->setText(QStringLiteral("abc"));
    k->NumericLEKeyPress(k->ContrastLE, 13);
    EXPECT_EQ(camera(kContrast), 64);
    EXPECT_EQ(k->ContrastLE->text(), QStringLiteral("abc"));
    k->NumericLEKeyPress(k->ContrastLE, 'x');  // other keys apply nothing

    // One step from position 0 writes 1 to the camera, stores it, and reports it as "Set to:1".
    k->BrightnessUD->Step(platform::UDBtnType::btNext);
    EXPECT_EQ(camera(kBrightness), 1);
    EXPECT_EQ(kp::brightness, 1);
    EXPECT_EQ(k->StatusText(), QStringLiteral("Set to:1"));

    // A refused plain write ends the handler: the setting keeps its value and
    // the control shows the camera's value again.
    kp::gain = 5;
    k->GainLE->setText(QStringLiteral("77"));
    boxes.clear();
    // The step starts from the edit's text: 77 + 1 = 78, which the camera accepts.
    k->GainUD->Step(platform::UDBtnType::btNext);  // 78 is accepted
    EXPECT_EQ(kp::gain, 78);
    k->GainLE->setText(QStringLiteral("76"));
    // 76 + 1 = 77, which refuse=77 rejects; one box follows and the stored 78 stays.
    k->GainUD->Step(platform::UDBtnType::btNext);  // 77 is refused
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].second, QStringLiteral("Could not set feature 00980913 to value 77"));
    EXPECT_EQ(kp::gain, 78);
    // Edit and up-down both go back to 78, the value the camera still holds.
    EXPECT_EQ(k->GainLE->text(), QStringLiteral("78"));
    EXPECT_EQ(k->GainUD->StoredPosition(), 78);

    // Double click: the camera's default, and the setting forgotten.
    k->NumericLEDblClick(k->GainLE);
    EXPECT_EQ(camera(kGain), 0);
    EXPECT_EQ(k->GainLE->text(), QStringLiteral("0"));
    EXPECT_EQ(kp::gain, kp::NotSet);

    // Try-writes: a refusal shows its text, the control shows the camera's
    // value again and nothing is stored; an accepted value is stored.
    struct Try {
        int index;
        QString status;
        int shown, stored;
    };
    // Index 2 is refused, so the combo shows the camera's 3 and nothing is stored. Index 1 is
    // written and stored. Index 0 is refused again, so the combo returns to 1 and the stored 1
    // stays.
    for (const Try& t : {Try{2, "Error: Exposure Automatic was Not Set!", 3, kp::NotSet}, Try{1, "1", 1, 1},
                         Try{0, "Error: Exposure Automatic was Not Set!", 1, 1}}) {
        SCOPED_TRACE(t.index);
        k->EposureAutoCB->setCurrentIndex(t.index);
        k->EposureAutoCBChange();
        EXPECT_EQ(k->StatusText(), t.status);
        EXPECT_EQ(k->EposureAutoCB->currentIndex(), t.shown);
        EXPECT_EQ(kp::exposureAuto, t.stored);
    }
    // The camera keeps mode 1, the last accepted value.
    EXPECT_EQ(camera(kExpAuto), 1);
    k->ExposureLE->setText(QStringLiteral("300"));
    // Clicking the up-down writes the edit's 300 without any key press.
    k->ExposureUDClick();
    EXPECT_EQ(camera(kExposure), 300);
    EXPECT_EQ(kp::exposure, 300);
    k->ExposureLE->setText(QStringLiteral("4999"));
    // 4999 is the refused exposure, so the status names the failure and the edit returns to the
    // camera's 300.
    k->NumericLEKeyPress(k->ExposureLE, 13);
    EXPECT_EQ(k->StatusText(), QStringLiteral("Error: Exposure was Not Set!"));
    EXPECT_EQ(camera(kExposure), 300);
    EXPECT_EQ(k->ExposureLE->text(), QStringLiteral("300"));
    EXPECT_EQ(kp::exposure, 300);
    // Ticking the priority box tries to write 1, which refuse=1 rejects; the box unticks and
    // nothing is stored.
    k->AutoExpPriCB->click();
    EXPECT_EQ(k->StatusText(), QStringLiteral("Error: Exposure Priority was Not Set!"));
    EXPECT_FALSE(k->AutoExpPriCB->isChecked());
    EXPECT_EQ(camera(kExpPri), 0);
    EXPECT_EQ(kp::exposurePriority, kp::NotSet);

    // The label's double click restores the default and reads the panel again.
    k->ExposureAutoLBDblClick();
    EXPECT_EQ(camera(kExpAuto), 3);
    EXPECT_EQ(kp::exposureAuto, kp::NotSet);
    // The combo only reaches index 3 once events have run, so RunUntil polls for it.
    ASSERT_TRUE(RunUntil([this] { return k->EposureAutoCB->currentIndex() == 3; }));

    // Unticking automatic white balance hands the temperature to the user.
    k->AutoWhiteCB->click();
    EXPECT_EQ(camera(kAutoWhite), 0);
    EXPECT_EQ(kp::whiteAuto, 0);
    EXPECT_TRUE(k->WhiteTempUD->isEnabled());
    EXPECT_TRUE(k->WhiteTempLE->isEnabled());
}

// A refused automatic mode leaves the box and its manual pair as the camera has them.
TEST_F(CameraUi, RefusedAutomaticModeShowsTheCameraStateAgain) {
    // refuse=0 rejects unticking automatic white balance, and refuse=1 rejects ticking automatic
    // gain.
    std::string cams = Replace(LampConfig(), "\"White Balance Temperature, Auto\" bool 0 1 1 1",
                               "\"White Balance Temperature, Auto\" bool 0 1 1 1 refuse=0");
    cams = Replace(cams, "\"Gain, Automatic\" bool 0 1 1 0", "\"Gain, Automatic\" bool 0 1 1 0 refuse=1");
    StartConnected(Settings(), cams);
    boxes.clear();
    k->AutoWhiteCB->click();
    k->AutoGainCB->click();
    // One box for each refusal, in click order.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].second, QStringLiteral("Could not set feature 0098090C to value 0"));
    EXPECT_EQ(boxes[1].second, QStringLiteral("Could not set feature 00980912 to value 1"));
    // Each box returns to the camera's state: white balance stays automatic with the temperature
    // locked, and gain stays manual with its pair usable.
    EXPECT_TRUE(k->AutoWhiteCB->isChecked());
    EXPECT_FALSE(k->WhiteTempUD->isEnabled());
    EXPECT_FALSE(k->WhiteTempLE->isEnabled());
    EXPECT_FALSE(k->AutoGainCB->isChecked());
    EXPECT_TRUE(k->GainUD->isEnabled());
    EXPECT_TRUE(k->GainLE->isEnabled());
    EXPECT_EQ(kp::whiteAuto, kp::NotSet);
    EXPECT_EQ(kp::gainAuto, kp::NotSet);
}

// One scenario for stored settings. keys is the text added to the configuration, camera lists
// feature ids with the values expected once applying is done, and box is the joined refusal text
// (empty means no box is expected).
struct ApplyCase {
    const char* what;
    std::string keys;
    std::vector<std::pair<std::uint32_t, int>> camera;  // values afterwards
    QString box;
};

TEST_F(CameraUi, StoredControlsAreAppliedInOrderAfterConnecting) {
    // In the second case WhiteAuto=0 comes before White=5000, so the temperature is accepted. In
    // the third, the refused ExposureAuto and Exposure leave the camera at 3 and 250, the later
    // keys are still written, and every refusal becomes one line of a single box.
    const ApplyCase cases[] = {
        {"fresh configuration writes nothing", "", {{kBrightness, 0}, {kExpPri, 0}, {kHFlip, 0}}, ""},
        {"all written, white balance to manual",
         "ExposureAuto=1\nBrightness=10\nWhiteAuto=0\nWhite=5000\nGain=50\nHFlip=1\nExposure=-999999\n",
         {{kExpAuto, 1},
          {kBrightness, 10},
          {kAutoWhite, 0},
          {kWhiteTemp, 5000},
          {kGain, 50},
          {kHFlip, 1},
          {kExposure, -999999}},
         ""},
        {"refusals do not stop the later ones, and are reported together",
         "ExposurePriority=1\nExposureAuto=2\nExposure=4999\nGain=50\nBrightness=10\nSharpness=9\nBackLight=2\n",
         {{kExpPri, 1}, {kExpAuto, 3}, {kExposure, 250}, {kGain, 50}, {kBrightness, 10}, {kBackLight, 2}},
         "Could not set feature 009A0901 to value 2\nCould not set feature 009A0902 to value 4999\n"
         "Could not set feature 0098091B to value 9"},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds its own Settings; TearDown and SetUp at the end of the loop give the
        // next case a fresh window and camera.
        Settings s;
        s.cameraKeys = c.keys;
        // Exposure accepts anything here, so that -999999 (the lowest set value) can be written.
        StartConnected(s, Replace(LampConfig(), "\"Exposure (Absolute)\" int 3 2047 1 250",
                                  "\"Exposure (Absolute)\" int -1000000 10000 1 250 refuse=4999"));
        // Every stored control written: the status names the camera.
        EXPECT_TRUE(
            RunUntil([this] { return MainStatus() == QStringLiteral(" Set Controls ... 0 ORVEX Lamp Camera"); }));
        // On failure the feature id is printed in hex, so it can be matched against the constants.
        for (const auto& v : c.camera) EXPECT_EQ(k->MVid1->GetFeature(v.first).value, v.second) << std::hex << v.first;
        if (c.box.isEmpty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].second, c.box);
        }
        // Only the second case holds WhiteAuto=0.
        if (c.keys.find("WhiteAuto=0") != std::string::npos) {
            EXPECT_TRUE(k->WhiteTempUD->isEnabled());
            // The temperature is already usable while the box still shows what was read before
            // applying.
            EXPECT_TRUE(k->AutoWhiteCB->isChecked());  // until the next reading
        }
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace camuitest
