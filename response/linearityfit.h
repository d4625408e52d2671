// Measuring a camera's transfer curve from an exposure series: pictures of a
// steady lamp taken at several exposures. Light is proportional to exposure,
// so the right curve makes every strip column's linearised mean a straight
// line in the exposure (with the dark level as its offset). The curve that
// comes closest is the answer: a power law's gamma is fitted, and the named
// curves (none, sRGB, Rec. 709) are tried as well.
//
// Each column and channel of the strip is one signal; a signal's mean at an
// exposure counts only when none of its pixels is at the code 255
// (saturated) and its mean code is at least FitOptions::minCode (well above
// the dark noise), and a signal counts only with three such exposures at
// least, the largest at least twice the smallest.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/konstatyapremenne.h"

namespace response {

// The strip of one frame taken at one exposure.
struct ExposureFrame {
    double exposure = 0;  // any unit proportional to the light collected (> 0)
    int width = 0;        // strip columns
    int height = 0;       // strip rows
    // height rows of width pixels, three codes each (blue, green, red).
    std::vector<std::uint8_t> pixels;
};

// The strip the pipeline has just read (st.stripPixels), as taken at exposure.
ExposureFrame StripFrame(const kp::State& st, double exposure);

struct FitOptions {
    int minCode = 40;  // mean code a value needs to count (0..254)
    // A named curve is preferred to the fitted power when its residual is at
    // most this many times the power's plus namedSlack.
    double namedFactor = 1.1;
    double namedSlack = 0.002;
};

struct CurveResidual {
    kp::Linearity curve;
    double residual = 0;  // relative RMS departure from proportionality
};

struct LinearityFit {
    bool ok = false;
    std::string problem;  // when !ok: why nothing could be fitted
    kp::Linearity best;   // the curve chosen
    double residual = 0;  // of best
    double gamma = 0;     // the fitted power
    // none, sRGB, Rec. 709 and the fitted power, in that order.
    std::array<CurveResidual, 4> tried{};
    int usedSignals = 0;  // signals used (not "signals": a word Qt takes for itself)
    int values = 0;       // values used (signals times their exposures)
};

// How far the series is from proportional under curve: the root of the
// summed squared departures of the linearised means from each signal's
// straight line in the exposure over the summed squares of the lines'
// exposure parts. 0 for a perfect fit; infinity when no signal counts.
double Residual(const std::vector<ExposureFrame>& series, const kp::Linearity& curve, const FitOptions& options = {});

// The manual exposures an exposure series steps a camera through, from the
// exposure it has now (current): a quarter of it up to 1.6 times it, five
// values apart by about 1.6, kept within the control's range and on its
// steps, lowest first, none twice. Fewer than three when the range is too
// narrow for a series.
std::vector<int> SeriesExposures(int current, int minimum, int maximum, int step);

// Fits the curve to the series (see above).
LinearityFit FitLinearity(const std::vector<ExposureFrame>& series, const FitOptions& options = {});

}  // namespace response
