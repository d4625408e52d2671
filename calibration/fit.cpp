/*
 * Fits least-squares polynomials of order 1 to MaxFitOrder to pixel/wavelength pairs and turns a
 * fit into a calibration curve, a summary text and a stored form. FitPolynomial checks the pairs,
 * has Solve set centre, scale and coef on the normalised pixel t = (pixel - centre) / scale, then
 * fills in residuals, RMS and the leave-one-out check, and refuses a fit that is not positive and
 * one-way over every strip column. FitGrid is the entry point from the table. StoredFitOf and
 * FitOfStored convert to and from the configuration's form, rebuilding through
 * FitFromCoefficients. OrderByLeaveOneOut refits at each order to choose one.
 */
#include "calibration/fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>

#include "core/numfmt.h"

namespace calibration {

// Horner's scheme on t, highest coefficient first. Example: coef {500, 100}, centre 1000, scale
// 1000, pixel 1500 gives t = 0.5 and 500 + 100 * 0.5 = 550 nm.
double PolyFit::Evaluate(double pixel) const {
    const long double t = (static_cast<long double>(pixel) - centre) / scale;
    long double v = 0;
    for (std::size_t k = coef.size(); k-- > 0;) v = v * t + coef[k];
    return static_cast<double>(v);
}

// out[j] collects the coefficient of x^j in raw pixel units. Example: coef {500, 100}, centre
// 1000, scale 1000 expands 100 (x - 1000) / 1000 to out = {400, 0.1}.
std::vector<double> PolyFit::PixelCoefficients() const {
    // Expand sum c_k ((x - m) / s)^k into powers of x.
    std::vector<long double> out(coef.size(), 0);
    for (std::size_t k = 0; k < coef.size(); ++k) {
        // (x - m)^k / s^k by the binomial theorem.
        long double binom = 1;
        const long double sk = std::pow(static_cast<long double>(scale), static_cast<long double>(k));
        for (std::size_t j = 0; j <= k; ++j) {
            const long double term =
                binom * std::pow(-static_cast<long double>(centre), static_cast<long double>(k - j)) / sk;
            out[j] += coef[k] * term;
            // Steps C(k, j) to C(k, j + 1), so no factorials are formed.
            binom = binom * static_cast<long double>(k - j) / static_cast<long double>(j + 1);
        }
    }
    return std::vector<double>(out.begin(), out.end());
}

namespace {

// Keeps every field already set on f, such as order, residuals and check, so a refused fit can
// still be shown.
PolyFit Refuse(PolyFit f, std::string message) {
    f.ok = false;
    f.message = std::move(message);
    return f;
}

// Least squares through the pairs (at least order + 1 distinct pixels among
// them): sets centre, scale and coef. False when the pairs do not determine
// the fit.
bool Solve(const std::vector<CalPair>& pairs, int order, PolyFit& f, const std::set<double>& distinct) {
    // distinct is ordered, so these are the smallest and largest pixels. Pixels 100..900 give
    // centre 500 and scale 400, so t runs from -1 to 1; a spread under 2 pixels keeps scale at 1.
    const double lo = *distinct.begin(), hi = *distinct.rbegin();
    f.centre = 0.5 * (lo + hi);
    f.scale = std::max(0.5 * (hi - lo), 1.0);

    // Householder QR of the Vandermonde matrix in t, in extended precision.
    const std::size_t m = pairs.size(), nc = static_cast<std::size_t>(order) + 1;
    std::vector<long double> a(m * nc), b(m);
    for (std::size_t i = 0; i < m; ++i) {
        const long double t = (static_cast<long double>(pairs[i].pixel) - f.centre) / f.scale;
        long double v = 1;
        for (std::size_t k = 0; k < nc; ++k, v *= t) a[i * nc + k] = v;
        b[i] = pairs[i].nm;
    }
    // Each pass reflects rows k..m-1 so that column k is zero below the diagonal, and applies the
    // same reflection to b.
    for (std::size_t k = 0; k < nc; ++k) {
        long double norm = 0;
        for (std::size_t i = k; i < m; ++i) norm += a[i * nc + k] * a[i * nc + k];
        norm = std::sqrt(norm);
        // A zero norm means column k carries no weight from row k on, so the fit is not
        // determined.
        if (norm == 0) return false;
        // Choosing alpha opposite in sign to the diagonal keeps v[k] = a_kk - alpha from
        // cancelling.
        const long double alpha = a[k * nc + k] > 0 ? -norm : norm;
        std::vector<long double> v(m, 0);
        for (std::size_t i = k; i < m; ++i) v[i] = a[i * nc + k];
        v[k] -= alpha;
        long double vv = 0;
        for (std::size_t i = k; i < m; ++i) vv += v[i] * v[i];
        if (vv == 0) continue;
        for (std::size_t j = k; j < nc; ++j) {
            long double s = 0;
            for (std::size_t i = k; i < m; ++i) s += v[i] * a[i * nc + j];
            s = 2 * s / vv;
            for (std::size_t i = k; i < m; ++i) a[i * nc + j] -= s * v[i];
        }
        long double s = 0;
        for (std::size_t i = k; i < m; ++i) s += v[i] * b[i];
        s = 2 * s / vv;
        for (std::size_t i = k; i < m; ++i) b[i] -= s * v[i];
    }
    // Back substitution on the triangle the reflections left. A diagonal below 1e-12 counts as not
    // determined rather than dividing by it.
    std::vector<long double> x(nc, 0);
    for (std::size_t k = nc; k-- > 0;) {
        long double s = b[k];
        for (std::size_t j = k + 1; j < nc; ++j) s -= a[k * nc + j] * x[j];
        const long double d = a[k * nc + k];
        if (std::fabs(d) < 1e-12L) return false;
        x[k] = s / d;
    }
    f.coef.assign(x.begin(), x.end());
    return true;
}

}  // namespace

// Checks run in this order: order, width, then each pair finite with a positive wavelength.
PolyFit FitPolynomial(const std::vector<CalPair>& pairs, int order, int stripWidth) {
    PolyFit f;
    f.order = order;
    if (order < 1 || order > MaxFitOrder) return Refuse(f, "The order of the calibration fit must be 1, 2 or 3.");
    if (stripWidth < 1 || stripWidth > MaxCurveWidth)
        return Refuse(f, "The strip width must be from 1 to " + std::to_string(MaxCurveWidth) + " columns.");
    std::set<double> distinct;
    for (const CalPair& p : pairs) {
        if (!std::isfinite(p.pixel) || !std::isfinite(p.nm) || p.nm <= 0)
            return Refuse(f, "Every pair needs a pixel and a positive wavelength that are numbers.");
        distinct.insert(p.pixel);
    }
    const std::size_t need = static_cast<std::size_t>(order) + 1;
    // Repeated pixels count once. Example: order 2 with pairs at pixels 100, 100 and 200 has 2
    // distinct pixels, fewer than 3, and is refused.
    if (distinct.size() < need)
        return Refuse(f, "A fit of order " + std::to_string(order) + " needs at least " + std::to_string(need) +
                             " lines at different pixels; " + std::to_string(distinct.size()) +
                             " given. Add lines or lower the order.");

    if (!Solve(pairs, order, f, distinct))
        return Refuse(f, "The pairs do not determine a fit of this order. Add lines at other pixels.");

    const std::size_t m = pairs.size();
    long double ss = 0;
    f.residuals.resize(m);
    for (std::size_t i = 0; i < m; ++i) {
        const double r = f.Evaluate(pairs[i].pixel) - pairs[i].nm;
        f.residuals[i] = r;
        ss += static_cast<long double>(r) * r;
        f.worst = std::max(f.worst, std::fabs(r));
    }
    // Divides by the pair count, not by the degrees of freedom.
    f.rms = static_cast<double>(std::sqrt(ss / static_cast<long double>(m)));
    // Exact when the distinct pixels just match the parameter count, so the residuals say nothing
    // about accuracy.
    f.exact = distinct.size() == need;
    // Done before the one-way test, so a fit refused there still carries its check.
    f.check = LeaveOneOut(pairs, order, stripWidth);

    // The scale must run one way over the whole strip and stay positive.
    double prev = f.Evaluate(0);
    if (!std::isfinite(prev) || prev <= 0)
        return Refuse(f, "The fit gives no positive wavelength at pixel 0. Check the pairs or lower the order.");
    if (stripWidth > 1) {
        const double next = f.Evaluate(1);
        f.increasing = next > prev;
        for (int c = 1; c < stripWidth; ++c) {
            const double v = f.Evaluate(c);
            if (!std::isfinite(v) || v <= 0 || (f.increasing ? !(v > prev) : !(v < prev)))
                return Refuse(f, "The fit turns back between pixel 0 and pixel " + std::to_string(stripWidth - 1) +
                                     ", so one wavelength would have two pixels. Check the pairs or lower the order.");
            prev = v;
        }
    }
    f.ok = true;
    return f;
}

// Columns at and beyond stripWidth repeat the last column's value. On false the caller's curve is
// left as it was.
bool FillCurve(const PolyFit& fit, int stripWidth, Curve& curve) {
    if (!fit.ok || stripWidth < 1 || stripWidth > MaxCurveWidth) return false;
    Curve scratch{};
    for (int c = 0; c < stripWidth; ++c) scratch[static_cast<std::size_t>(c)] = fit.Evaluate(c);
    for (std::size_t c = static_cast<std::size_t>(stripWidth); c < scratch.size(); ++c)
        scratch[c] = scratch[static_cast<std::size_t>(stripWidth - 1)];
    curve = scratch;
    return true;
}

// The grid is cleaned in place, so badRow names a row of the cleaned grid. Pixels go through
// ParseDecimal, so fractional pixels from 0 to MaxCalPixel pass. On a failed fit ok stays false
// and the message says the old curve is kept.
GridFit FitGrid(GridRows& grid, int order, int stripWidth) {
    GridFit g;
    g.gridChanged = CleanUpGrid(grid);
    for (std::size_t r = 1; r < grid.size(); ++r) {
        const double px = ParseDecimal(grid[r][0]);
        const double nm = ParseDecimal(grid[r][1]);
        if (px < 0 || px > MaxCalPixel || nm < 1) {
            g.message = "Incorrect data: " + grid[r][0] + " " + grid[r][1] + "\n\nPixels are numbers from 0 to " +
                        std::to_string(MaxCalPixel) +
                        ", wavelengths numbers of at least 1 nm.\n\n Calibration Aborted!";
            g.badRow = static_cast<int>(r);
            return g;
        }
        g.pairs.push_back(CalPair{px, nm});
    }
    g.fit = FitPolynomial(g.pairs, order, stripWidth);
    if (!g.fit.ok) {
        g.message = g.fit.message + "\n\nThe previous calibration curve is kept.";
        return g;
    }
    g.ok = true;
    return g;
}

// Invalid arguments return a default-constructed PolyFit with nothing filled in. exact compares
// the pair count, not the distinct pixels, with the parameter count.
PolyFit FitFromCoefficients(int order, double centre, double scale, const std::vector<double>& coef,
                            const std::vector<CalPair>& pairs) {
    PolyFit f;
    if (order < 1 || order > MaxFitOrder || coef.size() != static_cast<std::size_t>(order) + 1 ||
        !std::isfinite(centre) || !(scale > 0) || !std::isfinite(scale))
        return f;
    for (double c : coef)
        if (!std::isfinite(c)) return f;
    f.ok = true;
    f.order = order;
    f.centre = centre;
    f.scale = scale;
    f.coef = coef;
    double sum = 0;
    for (const CalPair& p : pairs) {
        const double r = f.Evaluate(p.pixel) - p.nm;
        f.residuals.push_back(r);
        sum += r * r;
        f.worst = std::max(f.worst, std::fabs(r));
    }
    f.rms = pairs.empty() ? 0 : std::sqrt(sum / static_cast<double>(pairs.size()));
    f.exact = pairs.size() == static_cast<std::size_t>(order) + 1;
    // The strip is not known here: FitSummary judges the extrapolation.
    f.check = LeaveOneOut(pairs, order, MaxCurveWidth);
    f.check.extrapolates = false;
    return f;
}

// A fit that is not ok yields a default StoredFit, and its pairs are not copied.
StoredFit StoredFitOf(const PolyFit& fit, const std::vector<CalPair>& pairs) {
    StoredFit s;
    if (!fit.ok) return s;
    s.order = fit.order;
    s.centre = fit.centre;
    s.scale = fit.scale;
    s.coef = fit.coef;
    for (const CalPair& p : pairs) s.pairs.push_back({p.pixel, p.nm});
    return s;
}

// Replaces the caller's pairs with the stored ones before the fit is rebuilt against them.
PolyFit FitOfStored(const StoredFit& stored, std::vector<CalPair>& pairs) {
    pairs.clear();
    for (const auto& p : stored.pairs) pairs.push_back({p[0], p[1]});
    return FitFromCoefficients(stored.order, stored.centre, stored.scale, stored.coef, pairs);
}

// The pixel extremes and extrapolates are set even when no check can be made. extrapolates applies
// from order 2 when the outermost pairs stop more than ExtrapolationColumns short of either strip
// end.
FitCheck LeaveOneOut(const std::vector<CalPair>& pairs, int order, int stripWidth) {
    FitCheck c;
    if (pairs.empty() || order < 1 || order > MaxFitOrder) return c;
    c.firstPixel = c.lastPixel = pairs.front().pixel;
    for (const CalPair& p : pairs) {
        if (!std::isfinite(p.pixel) || !std::isfinite(p.nm)) return c;
        c.firstPixel = std::min(c.firstPixel, p.pixel);
        c.lastPixel = std::max(c.lastPixel, p.pixel);
    }
    c.extrapolates =
        order >= 2 && (c.firstPixel > ExtrapolationColumns || c.lastPixel < stripWidth - 1 - ExtrapolationColumns);
    // Needs more pairs than parameters, else each refit would have nothing left over. Example: 5
    // pairs at order 2 make 5 refits of 4 pairs each.
    if (pairs.size() <= static_cast<std::size_t>(order) + 1) return c;
    std::vector<double> residuals;
    long double ss = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        std::vector<CalPair> others;
        std::set<double> distinct;
        for (std::size_t j = 0; j < pairs.size(); ++j)
            if (j != i) {
                others.push_back(pairs[j]);
                distinct.insert(pairs[j].pixel);
            }
        PolyFit f;
        // Any refit that fails leaves checkable false, which gives up the whole check.
        if (distinct.size() < static_cast<std::size_t>(order) + 1 || !Solve(others, order, f, distinct)) return c;
        const double r = f.Evaluate(pairs[i].pixel) - pairs[i].nm;
        if (!std::isfinite(r)) return c;
        residuals.push_back(r);
        ss += static_cast<long double>(r) * r;
        // The worstPair < 0 test makes the first pair the starting worst, even when its residual
        // is 0.
        if (std::fabs(r) > c.worst || c.worstPair < 0) {
            c.worst = std::fabs(r);
            c.worstPair = static_cast<int>(i);
        }
    }
    c.checkable = true;
    c.residuals = residuals;
    c.rms = static_cast<double>(std::sqrt(ss / static_cast<long double>(pairs.size())));
    return c;
}

// The first checkable order is taken as it is. A higher order replaces it only when its
// leave-one-out RMS is below HigherOrderGain times the best so far. With no checkable order the
// result is 1.
int OrderByLeaveOneOut(const std::vector<CalPair>& pairs, int stripWidth) {
    int best = 1;
    double bestRms = INFINITY;
    for (int order = 1; order <= MaxFitOrder; ++order) {
        const PolyFit f = FitPolynomial(pairs, order, stripWidth);
        if (!f.ok || !f.check.checkable) continue;
        if (!std::isfinite(bestRms) || f.check.rms < HigherOrderGain * bestRms) {
            best = order;
            bestRms = f.check.rms;
        }
    }
    return best;
}

double FitMinimum(const PolyFit& fit) { return fit.Evaluate(0); }

// A strip width of 0 or less reads column 0.
double FitMaximum(const PolyFit& fit, int stripWidth) { return fit.Evaluate(std::max(0, stripWidth - 1)); }

std::string FitSummary(const PolyFit& fit, int pairCount, int stripWidth) {
    const int last = std::max(0, stripWidth - 1);
    std::string s = numfmt::Format("Order %d through %d pairs: ", fit.order, pairCount);
    if (fit.exact || !fit.check.checkable)
        s += "cannot be checked (no more pairs than the fit has parameters: add pairs to see the accuracy)";
    else
        s += numfmt::Format("RMS %.3f nm, worst %.3f nm; leave-one-out RMS %.3f nm, worst %.3f nm", fit.rms, fit.worst,
                            fit.check.rms, fit.check.worst);
    // Worked out again here against stripWidth, because FitFromCoefficients clears
    // check.extrapolates when the strip is not known.
    const bool beyond =
        fit.order >= 2 && !fit.residuals.empty() &&
        (fit.check.firstPixel > ExtrapolationColumns || fit.check.lastPixel < stripWidth - 1 - ExtrapolationColumns);
    if (beyond)
        s += numfmt::Format("; beyond the outermost pairs (columns %.0f to %.0f) the curve is extrapolated",
                            fit.check.firstPixel, fit.check.lastPixel);
    return s + numfmt::Format("; %.2f nm at column 0 .. %.2f nm at column %d", FitMinimum(fit),
                              FitMaximum(fit, stripWidth), last);
}

}  // namespace calibration
