// Spectra as science tools read them: the rows of a spectrum with their
// wavelengths, the facts of the acquisition, and the resampled grid.
//
// Plain values and functions, no state, no Qt: any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/konstatyapremenne.h"

namespace spectrumio {

// One point of a spectrum. pixel is the strip column (fractional on a grid).
struct Row {
    double pixel = 0;
    double nm = 0;
    double blue = 0, green = 0, red = 0, mean = 0, max = 0, filtered = 0;
};
using Rows = std::vector<Row>;

// The acquisition facts, in the order they are written: ("source",
// "picture /tmp/lamp.png"), ... Keys are lower case words, values one line.
using Facts = std::vector<std::pair<std::string, std::string>>;

// Columns 0..width-1 of a spectrum (fewer when it is shorter), each with the
// wavelength columnNm gives for it.
template <typename ColumnToNm>
Rows RowsOf(const kp::xdata& spectrum, int width, ColumnToNm columnToNm) {
    Rows rows;
    for (int c = 0; c < width && c < static_cast<int>(spectrum.size()); ++c) {
        const kp::SpectrumColumn& s = spectrum[static_cast<std::size_t>(c)];
        rows.push_back(Row{static_cast<double>(c), columnToNm(c), s[kp::blue], s[kp::green], s[kp::red], s[kp::mean],
                           s[kp::maximum], s[kp::filtered]});
    }
    return rows;
}

struct GridResult {
    bool ok = false;
    std::string message;  // when !ok: why no grid can be made
    Rows rows;
};

// The spectrum on an even wavelength grid: points at every whole multiple of
// step from the first that is not below the lowest wavelength to the last
// that is not above the highest, each value (the pixel included) linearly
// interpolated between the two rows around it. The rows may run with
// wavelengths falling (a flipped scale) but not back and forth. Refused: a
// step that is not a positive number, fewer than two rows, wavelengths that
// do not change or change direction, grids of more than MaxGridPoints, and
// wavelengths more than MaxGridSteps steps from zero (where the points of the
// grid would no longer be distinct numbers, nor evenly spaced).
constexpr int MaxGridPoints = 1000000;
constexpr double MaxGridSteps = 1099511627776.0;  // 2^40
GridResult ResampleToGrid(const Rows& rows, double step);

// Linear interpolation of ys (at the rising xs) at x; 0 outside [xs.front(), xs.back()].
double Interpolate(const std::vector<double>& xs, const std::vector<double>& ys, double x);

}  // namespace spectrumio
