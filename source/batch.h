// One measurement without windows: the stored configuration put into the
// measurement state for frames of a given size, frames fed through the frame
// pipeline, and the spectra of several frames averaged.
//
// The state is the one the windows use (kp::), so a program that measures
// this way opens no window at the same time. GUI thread (or the only thread).
#pragma once

#include <string>

#include "core/konstatyapremenne.h"
#include "core/pipeline.h"
#include "storage/config.h"

namespace source {

// Puts the configuration's strip (position, size, type, flip), wavelength
// range, calibration curve and its use, level cut and noise subtraction into
// the state, and builds the strip tables for frames frameWidth pixels wide
// (kp::videoWidth and kp::videoHeight become the frame's size). The filters
// of the View menu are not part of a configuration and stay off. The spectrum
// and its running filters start from zero.
void PrepareMeasurement(kp::State& st, const storage::ConfigValues& v, int frameWidth, int frameHeight);

// The menu checks a measurement runs with: live, no live window or strip
// preview, the calibration curve as configured, and the peak wave only when
// peaks are wanted.
kp::MenuChecks MeasurementChecks(kp::State& st, bool peaks);

// The line of a frame whose strip does not fit, as the camera window's
// caption says it, with the strip's place: "Strip outside the frame! Frame
// 1x1 px; strip 1070x50 px at left 220, top 237".
std::string StripOutsideText(kp::State& st, int frameWidth, int frameHeight);

// The strip columns a frame held: [first, end) lie in the frame; the others
// lay beyond its left or right edge and were read as black (the window's
// caption then says "Strip leaves the frame"), so their values are no
// measurement.
struct StripColumns {
    int width = 0;  // the strip's columns
    int first = 0;
    int end = 0;
    int Outside() const { return width - (end - first); }
    bool Partial() const { return Outside() > 0; }
    bool Inside(int column) const { return column >= first && column < end; }
};

// The columns of the frame the pipeline just measured, as ProcessFrame
// reports them in r, for the strip of the state.
StripColumns ColumnsOf(kp::State& st, const kp::FrameResult& r);

// "the strip leaves the frame: columns 420 to 999 (580 of 1000) lie beyond
// the right edge of the 640x480 frame (strip at left 220, 1000 px wide)".
std::string StripLeavesFrameText(kp::State& st, const StripColumns& columns, int frameWidth, int frameHeight);

// Columns beyond the frame made undefined (NaN) in every wave of spectrum.
void MarkOutside(kp::xdata& spectrum, const StripColumns& columns);

// Sum of the spectra of several frames, column by column, and their mean.
class SpectrumAverage {
  public:
    // Adds columns 0..kp::stripWidth-1 of kp::spectrum.
    void AddCurrent(const kp::State& st);
    int Count() const { return count_; }
    // The mean of what was added; empty before anything was.
    kp::xdata Mean() const;

  private:
    kp::xdata sum_;
    int count_ = 0;
};

}  // namespace source
