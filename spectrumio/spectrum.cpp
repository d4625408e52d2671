#include "spectrumio/spectrum.h"

#include <algorithm>
#include <cmath>

#include "core/numfmt.h"

namespace spectrumio {
namespace {

Row Between(const Row& a, const Row& b, double t) {
    const auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return Row{mix(a.pixel, b.pixel), mix(a.nm, b.nm),     mix(a.blue, b.blue), mix(a.green, b.green),
               mix(a.red, b.red),     mix(a.mean, b.mean), mix(a.max, b.max),   mix(a.filtered, b.filtered)};
}

GridResult Refused(const std::string& why) {
    GridResult r;
    r.message = why;
    return r;
}

}  // namespace

GridResult ResampleToGrid(const Rows& input, double step) {
    if (!std::isfinite(step) || step <= 0) return Refused("the grid step must be a positive number of nanometres");
    if (input.size() < 2) return Refused("a grid needs a spectrum of at least two points");
    Rows rows = input;
    if (rows.front().nm > rows.back().nm) std::reverse(rows.begin(), rows.end());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!std::isfinite(rows[i].nm)) return Refused("the spectrum has a wavelength that is not a number");
        if (i > 0 && rows[i].nm < rows[i - 1].nm)
            return Refused("the wavelengths of the spectrum do not run in one direction (check the calibration)");
    }
    const double lo = rows.front().nm, hi = rows.back().nm;
    if (!(hi > lo)) return Refused("all points of the spectrum have the same wavelength");
    // Grid points are counted in whole steps from zero. Far from zero (in
    // steps) neighbouring points are no longer distinct doubles and counting
    // on stops changing the count: such a grid is refused before anything is
    // made of it, whatever the number of points it would have.
    const double far = std::max(std::abs(lo), std::abs(hi)) / step;
    if (!std::isfinite(far) || far > MaxGridSteps)
        return Refused("the wavelengths (up to " + numfmt::FloatToStr(std::max(std::abs(lo), std::abs(hi))) +
                       " nm) are too far from zero for a step of " + numfmt::FloatToStr(step) +
                       " nm: its points could not be told apart");
    // Rounding may put an end a hair beside a grid point; that point still counts.
    const double slack = std::min(1e-9 * step, 1e-9 * (hi - lo));
    const double first = std::ceil((lo - slack) / step), last = std::floor((hi + slack) / step);
    const double count = last - first + 1;
    if (!(count <= MaxGridPoints))
        return Refused("the grid would have more than " + std::to_string(MaxGridPoints) + " points");
    GridResult r;
    r.ok = true;
    const int points = count > 0 ? static_cast<int>(count) : 0;
    r.rows.reserve(static_cast<std::size_t>(points));
    std::size_t k = 0;
    for (int i = 0; i < points; ++i) {
        const double nm = (first + i) * step;
        const double x = std::clamp(nm, lo, hi);
        // Rows k and k + 1 enclose x with distinct wavelengths.
        while (k + 2 < rows.size() && !(x <= rows[k + 1].nm && rows[k].nm < rows[k + 1].nm)) ++k;
        const Row& a = rows[k];
        const Row& b = rows[k + 1];
        const double t = b.nm > a.nm ? (x - a.nm) / (b.nm - a.nm) : 0.0;
        Row p = Between(a, b, std::clamp(t, 0.0, 1.0));
        p.nm = nm;
        r.rows.push_back(p);
    }
    return r;
}

double Interpolate(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n == 0 || !(x >= xs.front()) || !(x <= xs[n - 1])) return 0.0;
    const auto it = std::upper_bound(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(n), x);
    const std::size_t hi = static_cast<std::size_t>(it - xs.begin());
    if (hi == 0) return ys[0];
    if (hi >= n) return ys[n - 1];
    const std::size_t lo = hi - 1;
    const double span = xs[hi] - xs[lo];
    return span > 0 ? ys[lo] + (ys[hi] - ys[lo]) * (x - xs[lo]) / span : ys[lo];
}

}  // namespace spectrumio
