#include "calibration/lines.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace calibration {

namespace {

// Noise of a wave: the median absolute difference of neighbouring columns,
// scaled to the standard deviation of white noise. Lines change the wave in
// only a few columns, so they barely move the median.
double NoiseLevel(const std::vector<double>& w, std::vector<double>& d) {
    d.clear();
    for (std::size_t i = 1; i < w.size(); ++i) d.push_back(std::fabs(w[i] - w[i - 1]));
    if (d.empty()) return 0;
    auto mid = d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2);
    std::nth_element(d.begin(), mid, d.end());
    return 1.4826 * *mid / std::sqrt(2.0);
}

using Candidate = LineScratch::Candidate;

// Where the wave crosses level walking from column from towards stop (step
// +1 or -1); returns the interpolated column, or stop when it never falls
// below level on the way.
double Crossing(const std::vector<double>& w, int from, int stop, int step, double level, bool& reached) {
    reached = false;
    for (int i = from; i != stop; i += step) {
        const int j = i + step;
        if (w[static_cast<std::size_t>(j)] < level) {
            const double a = w[static_cast<std::size_t>(i)], b = w[static_cast<std::size_t>(j)];
            const double t = a > b ? (a - level) / (a - b) : 0.0;
            reached = true;
            return i + step * t;
        }
    }
    return stop;
}

// The background under the line at column i: straight between the valleys
// lo and hi where both lie at least the line's width at half height away; a
// valley nearer than that is the dip to a neighbour, not background, and the
// level baseline is kept.
struct Background {
    const std::vector<double>& w;
    int lo, hi;
    bool clear;
    double level;
    double operator()(int i) const {
        if (!clear || hi <= lo) return level;
        const double wl = w[static_cast<std::size_t>(lo)], wh = w[static_cast<std::size_t>(hi)];
        return wl + (wh - wl) * (i - lo) / (hi - lo);
    }
};

// Whether ripples deeper than ripple split the top of a line (its columns
// l..r above half height) into humps: two maxima with a dip between them
// deeper than ripple below both. Colour fringes do that to a broad line, and
// then the shape of its top says nothing: only its half-height crossings
// tell where it is.
// Only maxima that reach this share of the line's height above its base
// belong to its top: a weaker hump on its flank is a neighbour's shoulder
// (a phosphor band under a mercury line), not a fringe on the line's top.
constexpr double kTopShare = 0.9;

bool RoughTop(const std::vector<double>& w, double l, double r, double ripple, double nearTop) {
    const int a = std::max(static_cast<int>(std::ceil(l)), 1);
    const int b = std::min(static_cast<int>(std::floor(r)), static_cast<int>(w.size()) - 2);
    const auto at = [&w](int i) { return w[static_cast<std::size_t>(i)]; };
    double top = -HUGE_VAL, dip = HUGE_VAL;  // the last maximum, and the lowest column after it
    for (int i = a; i <= b; ++i) {
        if (at(i) >= at(i - 1) && at(i) > at(i + 1) && at(i) >= nearTop) {
            if (std::min(top, at(i)) - dip > ripple) return true;
            top = at(i);
            dip = HUGE_VAL;
        } else {
            dip = std::min(dip, at(i));
        }
    }
    return false;
}

double CentreOf(const std::vector<double>& w, const Candidate& c, const Line& line, bool flatTop, int lo, int hi,
                double l, double r, CentreMethod m, double ripple) {
    const int p = c.column;
    const double mid = 0.5 * (l + r);
    if (flatTop) return line.blended ? 0.5 * (c.left + c.right) : mid;
    if (m == CentreMethod::Midpoint) return mid;
    if (m == CentreMethod::Adaptive) {
        if (!line.blended && RoughTop(w, l, r, ripple, line.baseline + kTopShare * line.height)) return mid;
        m = CentreMethod::Gaussian;
    }
    if (p <= lo || p >= hi) return 0.5 * (c.left + c.right);
    const Background under{w, lo, hi, p - lo >= line.fwhm && hi - p >= line.fwhm, line.baseline};
    const double floorv = 1e-6 * std::max(line.height, 1e-300);
    const auto above = [&](int i) { return w[static_cast<std::size_t>(i)] - under(i); };
    if (m == CentreMethod::Parabola || m == CentreMethod::Gaussian) {
        double ya = w[static_cast<std::size_t>(p - 1)], yb = w[static_cast<std::size_t>(p)],
               yd = w[static_cast<std::size_t>(p + 1)];
        if (m == CentreMethod::Gaussian) {
            ya = std::log(std::max(above(p - 1), floorv));
            yb = std::log(std::max(above(p), floorv));
            yd = std::log(std::max(above(p + 1), floorv));
        }
        const double den = ya - 2 * yb + yd;
        if (!(den < 0)) return p;
        const double off = 0.5 * (ya - yd) / den;
        return p + std::clamp(off, -0.5, 0.5);
    }
    // The columns above half height over the background, between the valleys
    // that bound the line so that a close neighbour does not pull the centre.
    const double half = 0.5 * above(p);
    int a = p, b = p;
    while (a - 1 >= lo && above(a - 1) > half) --a;
    while (b + 1 <= hi && above(b + 1) > half) ++b;
    if (m == CentreMethod::Centroid) {
        long double sw = 0, sx = 0;
        for (int i = a; i <= b; ++i) {
            const long double wt = above(i) - half;
            sw += wt;
            sx += wt * i;
        }
        return sw > 0 ? static_cast<double>(sx / sw) : p;
    }
    // GaussianFit: ln y = k0 + k1 x + k2 x^2 by weighted least squares (weights
    // y^2, which evens out the noise the logarithm magnifies in the wings), x
    // counted from the top column.
    if (b - a < 2) return mid;
    long double s[5] = {0, 0, 0, 0, 0}, t[3] = {0, 0, 0};
    for (int i = a; i <= b; ++i) {
        const long double y = std::max(above(i), floorv), x = i - p, wt = y * y, ly = std::log(y);
        long double xp = wt;
        for (int k = 0; k < 5; ++k) {
            s[k] += xp;
            if (k < 3) t[k] += xp * ly;
            xp *= x;
        }
    }
    // Cramer's rule on the 3x3 normal equations.
    const auto det3 = [](long double a1, long double b1, long double c1, long double a2, long double b2, long double c2,
                         long double a3, long double b3, long double c3) {
        return a1 * (b2 * c3 - b3 * c2) - b1 * (a2 * c3 - a3 * c2) + c1 * (a2 * b3 - a3 * b2);
    };
    const long double d = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
    if (!(std::fabs(d) > 0)) return mid;
    const long double k1 = det3(s[0], t[0], s[2], s[1], t[1], s[3], s[2], t[2], s[4]) / d;
    const long double k2 = det3(s[0], s[1], t[0], s[1], s[2], t[1], s[2], s[3], t[2]) / d;
    if (!(k2 < 0)) return mid;
    const double off = static_cast<double>(-k1 / (2 * k2));
    return std::isfinite(off) ? std::clamp(p + off, static_cast<double>(a), static_cast<double>(b)) : mid;
}

// A clipped line's top is flat in the clipped channel only: the other
// channels, and the colour fringes a camera's colour filter and compression
// put at its edges, raise humps on the mean that are no lines. Clipped
// columns no more than kClipGap apart are one clipped top; of the maxima on
// it (or next to it) the highest is the line, and its top spans the whole of
// it, so that its half-height crossings are looked for outside it.
constexpr int kClipGap = 3;

void MergeClipped(const std::vector<double>& w, const std::uint8_t* clipped, int n, std::vector<Candidate>& cands) {
    int i = 0;
    while (i < n) {
        if (clipped[i] == 0) {
            ++i;
            continue;
        }
        int last = i;
        for (int j = i + 1; j < n && j <= last + kClipGap + 1; ++j)
            if (clipped[j] != 0) last = j;
        const int a = i - 1, b = last + 1;
        Candidate* keep = nullptr;
        for (Candidate& c : cands)
            if (c.right >= a && c.left <= b &&
                (keep == nullptr || w[static_cast<std::size_t>(c.column)] > w[static_cast<std::size_t>(keep->column)]))
                keep = &c;
        if (keep != nullptr) {
            Candidate merged = *keep;
            merged.left = std::max(std::min(merged.left, i), 1);
            merged.right = std::min(std::max(merged.right, last), n - 2);
            for (const Candidate& c : cands)
                if (c.right >= a && c.left <= b) {
                    merged.left = std::min(merged.left, c.left);
                    merged.right = std::max(merged.right, c.right);
                }
            const int column = keep->column;
            cands.erase(
                std::remove_if(cands.begin(), cands.end(),
                               [&](const Candidate& c) { return c.right >= a && c.left <= b && c.column != column; }),
                cands.end());
            for (Candidate& c : cands)
                if (c.column == column) c = merged;
        }
        i = last + 1;
    }
}

}  // namespace

std::vector<Line> FindLines(const double* wave, int n, const LineOptions& options) {
    LineScratch scratch;
    std::vector<Line> out;
    FindLines(wave, n, options, scratch, out);
    return out;
}

void FindLines(const double* wave, int n, const LineOptions& options, LineScratch& scratch, std::vector<Line>& out) {
    out.clear();
    if (wave == nullptr || n < 3) return;
    const std::size_t un = static_cast<std::size_t>(n);

    // Non-finite values become the lowest finite value: they can never be a line.
    double lowest = 0, highest = 0;
    bool any = false;
    for (std::size_t i = 0; i < un; ++i) {
        if (std::isfinite(wave[i])) {
            lowest = any ? std::min(lowest, wave[i]) : wave[i];
            highest = any ? std::max(highest, wave[i]) : wave[i];
            any = true;
        }
    }
    if (!any || !(highest > lowest) || !std::isfinite(highest - lowest)) return;
    std::vector<double>& w = scratch.wave;
    w.assign(wave, wave + un);
    for (double& v : w)
        if (!std::isfinite(v)) v = lowest;

    const double noise = NoiseLevel(w, scratch.diffs);
    const double threshold =
        std::max({options.minProminence, options.noiseFactor * noise, options.minFraction * (highest - lowest), 0.0});
    // A dip on a line's top deeper than this is no noise (half the noise margin of a line).
    const double ripple = std::max(0.5 * options.noiseFactor, 1.0) * noise;

    // Local maxima; a flat top counts once, at its middle. Tops that touch
    // either end of the wave are not lines (their far side is unknown).
    std::vector<Candidate>& cands = scratch.candidates;
    cands.clear();
    for (int i = 1; i < n - 1;) {
        int j = i;
        while (j + 1 < n && w[static_cast<std::size_t>(j + 1)] == w[static_cast<std::size_t>(i)]) ++j;
        if (j < n - 1 && w[static_cast<std::size_t>(i - 1)] < w[static_cast<std::size_t>(i)] &&
            w[static_cast<std::size_t>(j + 1)] < w[static_cast<std::size_t>(j)]) {
            Candidate c;
            c.left = i;
            c.right = j;
            c.column = (i + j) / 2;
            cands.push_back(c);
        }
        i = j + 1;
    }

    // Prominence: walk each way to a higher column or the end, keeping the
    // lowest value passed; the higher of the two lows is the line's base.
    for (Candidate& c : cands) {
        const double top = w[static_cast<std::size_t>(c.column)];
        double lmin = top, rmin = top;
        for (int i = c.left - 1; i >= 0 && w[static_cast<std::size_t>(i)] <= top; --i)
            lmin = std::min(lmin, w[static_cast<std::size_t>(i)]);
        for (int i = c.right + 1; i < n && w[static_cast<std::size_t>(i)] <= top; ++i)
            rmin = std::min(rmin, w[static_cast<std::size_t>(i)]);
        c.baseline = std::max(lmin, rmin);
        c.prominence = top - c.baseline;
        c.depth = top - std::min(lmin, rmin);
    }
    const double relative = std::max(options.minRelativeProminence, 0.0);
    cands.erase(std::remove_if(cands.begin(), cands.end(),
                               [&](const Candidate& c) {
                                   return !(c.prominence >= threshold) || c.prominence <= 0 ||
                                          c.prominence < relative * c.depth;
                               }),
                cands.end());
    if (options.clipped != nullptr) MergeClipped(w, options.clipped, n, cands);
    if (options.maxLines >= 0 && cands.size() > static_cast<std::size_t>(options.maxLines)) {
        // Ties keep column order, as a stable sort would, without its buffer.
        std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
            return a.prominence > b.prominence || (a.prominence == b.prominence && a.column < b.column);
        });
        cands.resize(static_cast<std::size_t>(options.maxLines));
        std::sort(cands.begin(), cands.end(),
                  [](const Candidate& a, const Candidate& b) { return a.column < b.column; });
    }

    // Each line is bounded by the lowest column between it and its kept
    // neighbours, or the end of the wave. An end column is no valley of its
    // own: a bright (or dark) first or last column would tilt the background.
    auto valley = [&](int from, int to) {
        int best = from;
        for (int i = from; i <= to; ++i)
            if (w[static_cast<std::size_t>(i)] < w[static_cast<std::size_t>(best)]) best = i;
        return best;
    };
    for (std::size_t k = 0; k < cands.size(); ++k) {
        const Candidate& c = cands[k];
        const int lo = k == 0 ? valley(std::min(1, c.left), c.left) : valley(cands[k - 1].right, c.left);
        const int hi =
            k + 1 == cands.size() ? valley(c.right, std::max(n - 2, c.right)) : valley(c.right, cands[k + 1].left);
        Line line;
        line.column = c.column;
        line.peak = w[static_cast<std::size_t>(c.column)];
        line.baseline = c.baseline;
        line.height = c.prominence;
        const double half = line.baseline + 0.5 * line.height;
        bool lok = false, rok = false;
        const double l = Crossing(w, c.left, lo, -1, half, lok);
        const double r = Crossing(w, c.right, hi, +1, half, rok);
        line.fwhm = r - l;
        line.blended = !lok || !rok;
        // A top flat in the mean itself has no shape left to read: its centre
        // is the midpoint of its crossings. A line clipped in one channel of
        // some rows still has a top whose shape tells its centre (the midpoint
        // would follow the colour fringes of the other channels); it is only
        // flagged.
        const bool flatTop = c.right - c.left >= 2;
        line.saturated = flatTop;
        if (options.clipped != nullptr)
            for (int i = static_cast<int>(std::ceil(l)); i <= static_cast<int>(std::floor(r)) && !line.saturated; ++i)
                line.saturated = i >= 0 && i < n && options.clipped[i] != 0;
        line.centre = CentreOf(w, c, line, flatTop, lo, hi, l, r, options.method, ripple);
        out.push_back(line);
    }
}

}  // namespace calibration
