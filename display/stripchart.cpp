/*
 * Maps the times and values of a strip chart to pixels and back, and finds the sample nearest a
 * time. AutoScale and TimeSpan give the ranges a Frame is built from, and the four conversions
 * then place points in that Frame and read them back.
 */
#include "display/stripchart.h"

#include <algorithm>
#include <cmath>

namespace stripchart {

Range AutoScale(const double* values, std::size_t n) {
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(values[i])) {
            lo = std::min(lo, values[i]);
            hi = std::max(hi, values[i]);
        }
    // lo starts at infinity and hi at minus infinity, so lo > hi only when no finite value was
    // seen.
    if (lo > hi) return Range{0, 1};
    if (hi - lo <= 0) {
        // All values equal: at 50, half = max(1, 5) / 2 = 2.5, giving 47.5..52.5; at 0, half =
        // 0.5, giving -0.5..0.5.
        const double half = std::max(1.0, std::fabs(lo) * 0.1) / 2;
        return Range{lo - half, hi + half};
    }
    const double margin = (hi - lo) / 20;
    return Range{lo - margin, hi + margin};
}

Range TimeSpan(double last) { return Range{0, std::isfinite(last) && last > 1 ? last : 1}; }

namespace {
// A zero span would divide by zero; a span of 1 keeps every position finite.
double SpanOf(double a, double b) { return b - a != 0 ? b - a : 1; }
}  // namespace

double TimeToX(const Frame& f, double t) { return f.left + (t - f.t0) / SpanOf(f.t0, f.t1) * f.width; }

double ValueToY(const Frame& f, double v) {
    return f.top + f.height - (v - f.v.lo) / SpanOf(f.v.lo, f.v.hi) * f.height;
}

// Clamping the pixel size to at least 1 keeps the division defined for a collapsed frame.
double XToTime(const Frame& f, double x) { return f.t0 + (x - f.left) / std::max(1, f.width) * (f.t1 - f.t0); }

double YToValue(const Frame& f, double y) {
    return f.v.lo + (f.top + f.height - y) / std::max(1, f.height) * (f.v.hi - f.v.lo);
}

std::size_t NearestSample(const double* times, std::size_t n, double t) {
    if (n == 0 || std::isnan(t)) return n;
    const std::size_t i = static_cast<std::size_t>(std::lower_bound(times, times + n, t) - times);
    if (i == 0) return 0;
    if (i == n) return n - 1;
    // A tie goes to the earlier sample. With times {0, 1, 2} and t = 1.5, lower_bound gives 2, and
    // 1.5 - 1 <= 2 - 1.5 picks index 1.
    return t - times[i - 1] <= times[i] - t ? i - 1 : i;
}

}  // namespace stripchart
