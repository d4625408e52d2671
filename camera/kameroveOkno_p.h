// Inside the camera settings window: the binding of the sixteen image
// controls to their widgets and stored settings, shared by the window's files.
#pragma once

#include <linux/videodev2.h>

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

// The Video4Linux2 ids of the sixteen controls, as <linux/videodev2.h> has them.
constexpr std::uint32_t CID_BRIGHTNESS = V4L2_CID_BRIGHTNESS;
constexpr std::uint32_t CID_CONTRAST = V4L2_CID_CONTRAST;
constexpr std::uint32_t CID_SATURATION = V4L2_CID_SATURATION;
constexpr std::uint32_t CID_HUE = V4L2_CID_HUE;
constexpr std::uint32_t CID_AUTO_WHITE_BALANCE = V4L2_CID_AUTO_WHITE_BALANCE;
constexpr std::uint32_t CID_GAMMA = V4L2_CID_GAMMA;
constexpr std::uint32_t CID_AUTOGAIN = V4L2_CID_AUTOGAIN;
constexpr std::uint32_t CID_GAIN = V4L2_CID_GAIN;
constexpr std::uint32_t CID_HFLIP = V4L2_CID_HFLIP;
constexpr std::uint32_t CID_POWER_LINE_FREQUENCY = V4L2_CID_POWER_LINE_FREQUENCY;
constexpr std::uint32_t CID_WHITE_BALANCE_TEMPERATURE = V4L2_CID_WHITE_BALANCE_TEMPERATURE;
constexpr std::uint32_t CID_SHARPNESS = V4L2_CID_SHARPNESS;
constexpr std::uint32_t CID_BACKLIGHT_COMPENSATION = V4L2_CID_BACKLIGHT_COMPENSATION;
constexpr std::uint32_t CID_EXPOSURE_AUTO = V4L2_CID_EXPOSURE_AUTO;
constexpr std::uint32_t CID_EXPOSURE_ABSOLUTE = V4L2_CID_EXPOSURE_ABSOLUTE;
constexpr std::uint32_t CID_EXPOSURE_AUTO_PRIORITY = V4L2_CID_EXPOSURE_AUTO_PRIORITY;

// What to do when the device folder (root) lists no camera that can be used.
QString NoCameraText(const std::string& root);
// The same in a line that fits the main window's status bar.
QString NoCameraStatus(const std::string& root);

}  // namespace camui
