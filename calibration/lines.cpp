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

double CentreOf(const std::vector<double>& w, const Candidate& c, const Line& line, int lo, int hi, CentreMethod m) {
    const int p = c.column;
    if (line.saturated || p <= lo || p >= hi) return 0.5 * (c.left + c.right);
    const double a = w[static_cast<std::size_t>(p - 1)], b = w[static_cast<std::size_t>(p)],
                 d = w[static_cast<std::size_t>(p + 1)];
    if (m == CentreMethod::Parabola || m == CentreMethod::Gaussian) {
        double ya = a, yb = b, yd = d;
        if (m == CentreMethod::Gaussian) {
            // A line on a slope (the flank of a phosphor band, the wing of a
            // broad sodium line) is pulled up the slope when its background
            // is taken as one level: where both valleys that bound it lie at
            // least its width at half height away, the background is the
            // straight line between them. A valley nearer than that is the
            // dip to a neighbour, not background: the level is kept.
            const bool clear = p - lo >= line.fwhm && hi - p >= line.fwhm;
            const double wl = w[static_cast<std::size_t>(lo)], wh = w[static_cast<std::size_t>(hi)];
            const auto under = [&](int i) {
                return clear && hi > lo ? wl + (wh - wl) * (i - lo) / (hi - lo) : line.baseline;
            };
            const double floorv = 1e-6 * std::max(line.height, 1e-300);
            ya = std::log(std::max(a - under(p - 1), floorv));
            yb = std::log(std::max(b - under(p), floorv));
            yd = std::log(std::max(d - under(p + 1), floorv));
        }
        const double den = ya - 2 * yb + yd;
        if (!(den < 0)) return p;
        const double off = 0.5 * (ya - yd) / den;
        return p + std::clamp(off, -0.5, 0.5);
    }
    // Centroid of the part above half height, between the valleys that
    // bound the line so that a close neighbour does not pull the centre.
    const double half = line.baseline + 0.5 * line.height;
    long double sw = 0, sx = 0;
    for (int i = p; i >= lo && w[static_cast<std::size_t>(i)] > half; --i) {
        const long double wt = w[static_cast<std::size_t>(i)] - half;
        sw += wt;
        sx += wt * i;
    }
    for (int i = p + 1; i <= hi && w[static_cast<std::size_t>(i)] > half; ++i) {
        const long double wt = w[static_cast<std::size_t>(i)] - half;
        sw += wt;
        sx += wt * i;
    }
    return sw > 0 ? static_cast<double>(sx / sw) : p;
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

    const double threshold = std::max({options.minProminence, options.noiseFactor * NoiseLevel(w, scratch.diffs),
                                       options.minFraction * (highest - lowest), 0.0});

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
    }
    cands.erase(std::remove_if(cands.begin(), cands.end(),
                               [&](const Candidate& c) { return !(c.prominence >= threshold) || c.prominence <= 0; }),
                cands.end());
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
    // neighbours (or the end of the wave).
    auto valley = [&](int from, int to) {
        int best = from;
        for (int i = from; i <= to; ++i)
            if (w[static_cast<std::size_t>(i)] < w[static_cast<std::size_t>(best)]) best = i;
        return best;
    };
    for (std::size_t k = 0; k < cands.size(); ++k) {
        const Candidate& c = cands[k];
        const int lo = k == 0 ? 0 : valley(cands[k - 1].right, c.left);
        const int hi = k + 1 == cands.size() ? n - 1 : valley(c.right, cands[k + 1].left);
        Line line;
        line.column = c.column;
        line.peak = w[static_cast<std::size_t>(c.column)];
        line.baseline = c.baseline;
        line.height = c.prominence;
        line.saturated = c.right - c.left >= 2;
        const double half = line.baseline + 0.5 * line.height;
        bool lok = false, rok = false;
        const double l = Crossing(w, c.left, lo, -1, half, lok);
        const double r = Crossing(w, c.right, hi, +1, half, rok);
        line.fwhm = r - l;
        line.blended = !lok || !rok;
        line.centre = CentreOf(w, c, line, lo, hi, options.method);
        out.push_back(line);
    }
}

}  // namespace calibration
