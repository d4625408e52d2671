// One measurement without windows: the stored configuration put into the
// measurement state for frames of a given size, frames fed through the frame
// pipeline, and the spectra of several frames averaged.
//
// The state is the one the windows use (kp::), so a program that measures
// this way opens no window at the same time. GUI thread (or the only thread).
#pragma once

#include <string>

#include "core/appstate.h"
#include "core/pipeline.h"
#include "storage/config.h"

namespace source {

// Puts the configuration's strip (position, size, type, flip), wavelength
// range, calibration curve and its use, level cut and noise subtraction into
// the state, and builds the strip tables for frames frameWidth pixels wide
// (kp::videoWidth and kp::videoHeight become the frame's size). The filters
// of the View menu are not part of a configuration and stay off. The spectrum
// and its running filters start from zero.
void PrepareMeasurement(const storage::ConfigValues& v, int frameWidth, int frameHeight);

// The menu checks a measurement runs with: live, no live window or strip
// preview, the calibration curve as configured, and the peak wave only when
// peaks are wanted.
kp::MenuChecks MeasurementChecks(bool peaks);

// The line of a frame whose strip does not fit, as the camera window's
// caption says it, with the strip's place: "Strip outside the frame! Frame
// 1x1 px; strip 1070x50 px at left 220, top 237".
std::string StripOutsideText(int frameWidth, int frameHeight);

// Sum of the spectra of several frames, column by column, and their mean.
class SpectrumAverage {
  public:
    // Adds columns 0..kp::stripWidth-1 of kp::spectrum.
    void AddCurrent();
    int Count() const { return count_; }
    // The mean of what was added; empty before anything was.
    kp::xdata Mean() const;

  private:
    kp::xdata sum_;
    int count_ = 0;
};

}  // namespace source
