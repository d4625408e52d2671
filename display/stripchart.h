// The geometry of a strip chart: values against time in a rectangle of
// pixels. Plain functions, no drawing, so that the window's chart and its
// tests place every point alike.
#pragma once

#include <cstddef>

namespace stripchart {

struct Range {
    double lo = 0, hi = 1;
};

// The range of the finite values among n (NaN and infinities are gaps), with
// a twentieth of the span added on either side; a single level gets a span
// of its own (a tenth of its size, at least 1), no values 0..1.
Range AutoScale(const double* values, std::size_t n);

// Where the chart draws: time t0..t1 across left..left+width, value
// lo..hi from the bottom (top+height) up to top.
struct Frame {
    double t0 = 0, t1 = 1;
    Range v;
    int left = 0, top = 0, width = 1, height = 1;
};

// The time span of a chart whose last sample is at `last` seconds: 0..last,
// at least 0..1 s so that the first samples do not fill the width.
Range TimeSpan(double last);

double TimeToX(const Frame& f, double t);
double ValueToY(const Frame& f, double v);
double XToTime(const Frame& f, double x);
double YToValue(const Frame& f, double y);

// The index of the sample whose time (times rising) is nearest t; n when
// there is none.
std::size_t NearestSample(const double* times, std::size_t n, double t);

}  // namespace stripchart
