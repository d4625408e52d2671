// Inside the camera settings window: the binding of the sixteen image
// controls to their widgets and stored settings, shared by the window's files.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "camera/kameroveOkno.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace platform {
class TLabeledEdit;
class TUpDown;
}  // namespace platform

struct Tkmokno::ControlBinding {
    enum Kind { Numeric, Check, Combo };

    std::uint32_t id = 0;           // the Video4Linux2 control id this binding stands for
    const char* readingLabel = "";  // status text written when the control is read
    int* setting = nullptr;         // the stored setting in the measurement state
    Kind kind = Numeric;
    const char* refusal = nullptr;  // try-writes only: the status text on refusal

    platform::TLabeledEdit* edit = nullptr;  // numeric controls
    platform::TUpDown* ud = nullptr;
    QCheckBox* box = nullptr;    // check-box controls
    QComboBox* combo = nullptr;  // menu controls
    QLabel* label = nullptr;     // the label of a menu control (double click restores the default)

    // What reading remembers: the bound id (kept by the up-down, box or
    // combo box) and the camera's default value (kept by the edit or label).
    std::uint32_t boundId = 0;
    std::int32_t defaultValue = 0;
};

namespace camui {

// The Video4Linux2 ids of the sixteen controls.
constexpr std::uint32_t CID_BRIGHTNESS = 0x00980900;
constexpr std::uint32_t CID_CONTRAST = 0x00980901;
constexpr std::uint32_t CID_SATURATION = 0x00980902;
constexpr std::uint32_t CID_HUE = 0x00980903;
constexpr std::uint32_t CID_AUTO_WHITE_BALANCE = 0x0098090C;
constexpr std::uint32_t CID_GAMMA = 0x00980910;
constexpr std::uint32_t CID_AUTOGAIN = 0x00980912;
constexpr std::uint32_t CID_GAIN = 0x00980913;
constexpr std::uint32_t CID_HFLIP = 0x00980914;
constexpr std::uint32_t CID_POWER_LINE_FREQUENCY = 0x00980918;
constexpr std::uint32_t CID_WHITE_BALANCE_TEMPERATURE = 0x0098091A;
constexpr std::uint32_t CID_SHARPNESS = 0x0098091B;
constexpr std::uint32_t CID_BACKLIGHT_COMPENSATION = 0x0098091C;
constexpr std::uint32_t CID_EXPOSURE_AUTO = 0x009A0901;
constexpr std::uint32_t CID_EXPOSURE_ABSOLUTE = 0x009A0902;
constexpr std::uint32_t CID_EXPOSURE_AUTO_PRIORITY = 0x009A0903;

// What to do when the device folder (root) lists no camera that can be used.
QString NoCameraText(const std::string& root);
// The same in a line that fits the main window's status bar.
QString NoCameraStatus(const std::string& root);

}  // namespace camui
