// The exposure assistant: steps a camera's manual exposure until the
// spectrum's highest column sits between 80 % and 90 % of full scale with no
// saturated strip column, in at most MaxExposureSteps changes.
//
// NextExposure is one step and touches nothing: the caller sets the exposure
// it returns, lets a few frames pass so the camera has taken it, measures the
// strip again and calls it once more, until the outcome is not Continue.
#pragma once

#include <string>

namespace measurement {

constexpr double ExposureLow = 0.80;  // of full scale
constexpr double ExposureHigh = 0.90;
constexpr double ExposureAim = 0.85;  // where a step aims
constexpr int MaxExposureSteps = 10;
// Video4Linux2's automatic exposure menu value for manual exposure (V4L2_EXPOSURE_MANUAL).
constexpr int ExposureManual = 1;

// A camera exposure control's range (V4L2 minimum, maximum and step).
struct ExposureRange {
    int minimum = 1, maximum = 10000, step = 1;
};

struct ExposureStep {
    enum Outcome { Continue, Done, Failed } outcome = Continue;
    int exposure = 0;     // Continue: the value to set next; otherwise the one to keep
    std::string message;  // Done and Failed: what to tell the user
};

// One step. current: the exposure the measurement was taken at;
// highestColumn: the highest column maximum of the strip (counts, 0..255);
// saturatedColumns: strip columns with a pixel at 255; stepsTaken: changes
// made so far. Linear response is assumed: the exposure is scaled by
// aim / highestColumn (at most 8 times up; halved while columns saturate).
ExposureStep NextExposure(int current, const ExposureRange& range, double highestColumn, int saturatedColumns,
                          int stepsTaken);

// Video4Linux2 absolute exposure counts 100 us units: the value in milliseconds.
double ExposureMilliseconds(int value);
// "25.0 ms" for 250.
std::string ExposureText(int value);

}  // namespace measurement
