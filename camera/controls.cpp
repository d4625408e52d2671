/*
 * Turns a state's sixteen stored image settings into pairs of Video4Linux2 control id and value,
 * in one fixed order, so that the camera window and the command line write them back the same way.
 * It also decides which stored values count as set.
 */
#include "camera/controls.h"

#include <linux/videodev2.h>

namespace camera {

// A plain threshold test: kp::NotSetThreshold itself already counts as set.
bool IsStoredValueSet(int value) { return value >= kp::NotSetThreshold; }

StoredControls StoredControlsInWriteOrder(const kp::State& st) {
    return {{
        {V4L2_CID_EXPOSURE_AUTO_PRIORITY, st.exposurePriority},
        {V4L2_CID_EXPOSURE_AUTO, st.exposureAuto},
        {V4L2_CID_EXPOSURE_ABSOLUTE, st.exposure},
        {V4L2_CID_AUTOGAIN, st.gainAuto},
        {V4L2_CID_GAIN, st.gain},
        {V4L2_CID_BRIGHTNESS, st.brightness},
        {V4L2_CID_CONTRAST, st.contrast},
        {V4L2_CID_SATURATION, st.saturation},
        {V4L2_CID_HUE, st.hue},
        {V4L2_CID_GAMMA, st.gamma},
        {V4L2_CID_AUTO_WHITE_BALANCE, st.whiteAuto},
        {V4L2_CID_WHITE_BALANCE_TEMPERATURE, st.whiteTemperature},
        {V4L2_CID_SHARPNESS, st.sharpness},
        {V4L2_CID_BACKLIGHT_COMPENSATION, st.backLight},
        {V4L2_CID_POWER_LINE_FREQUENCY, st.powerLineFrequency},
        {V4L2_CID_HFLIP, st.hFlip},
    }};
}

}  // namespace camera
