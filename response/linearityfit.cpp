/*
 * Finds the transfer curve that makes a camera's 8-bit codes grow in proportion to exposure.
 * StripFrame flattens the current strip into a frame, and SeriesExposures proposes the exposure
 * settings for a series. FitLinearity checks the series with SeriesProblem and splits it into
 * per-column, per-channel signals with Signals. It then fits a free power by a scan followed by a
 * golden-section search, and compares that power with the named curves through ResidualOf, the
 * same measure that Residual returns. Each residual maps every code through a LinearTable and
 * measures how far each signal's means lie from a straight line in exposure.
 */
#include "response/linearityfit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "response/transfer.h"

namespace response {
namespace {

// One signal: a strip column's channel, with the codes of its pixels at each
// exposure where it counts.
struct Signal {
    std::vector<double> exposure;
    std::vector<std::vector<std::uint8_t>> codes;  // per exposure, the column's pixels
};

std::string SeriesProblem(const std::vector<ExposureFrame>& series) {
    if (series.size() < 3) return "an exposure series needs three exposures at least";
    for (const ExposureFrame& f : series) {
        // Written as a negation so that NaN fails the check too.
        if (!(std::isfinite(f.exposure) && f.exposure > 0)) return "every exposure must be a number above 0";
        if (f.width < 1 || f.height < 1 ||
            f.pixels.size() != static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height) * 3)
            return "a frame of the series holds no strip";
        if (f.width != series.front().width || f.height != series.front().height)
            return "the frames of the series were read with strips of different sizes";
    }
    return {};
}

std::vector<Signal> Signals(const std::vector<ExposureFrame>& series, const FitOptions& o) {
    std::vector<Signal> out;
    const int W = series.front().width, H = series.front().height;
    // Kept within 0..254, so that a mean made only of unsaturated codes can always reach the
    // floor.
    const double minCode = std::clamp(o.minCode, 0, 254);
    for (int k = 0; k < W; ++k) {
        for (int c = 0; c < 3; ++c) {
            Signal s;
            for (const ExposureFrame& f : series) {
                std::vector<std::uint8_t> codes(static_cast<std::size_t>(H));
                bool saturated = false;
                double sum = 0;
                for (int j = 0; j < H; ++j) {
                    const std::uint8_t v = f.pixels[(static_cast<std::size_t>(j) * W + k) * 3 + c];
                    saturated = saturated || v == 255;
                    sum += v;
                    codes[static_cast<std::size_t>(j)] = v;
                }
                // A single 255 in the column drops that exposure, and so does a mean under the
                // floor; the column's other exposures still count.
                if (saturated || sum / H < minCode) continue;
                s.exposure.push_back(f.exposure);
                s.codes.push_back(std::move(codes));
            }
            if (s.exposure.size() < 3) continue;
            const auto [lo, hi] = std::minmax_element(s.exposure.begin(), s.exposure.end());
            // Exposures 10, 12 and 15 would drop the signal, since 15 is below 2 × 10.
            if (*hi < 2 * *lo) continue;
            out.push_back(std::move(s));
        }
    }
    return out;
}

// Per signal, the straight line through its linearised means; the residual
// as Residual() describes it. *values counts the means used.
double ResidualOf(const std::vector<Signal>& signals, const std::array<double, 256>& table, int* values = nullptr) {
    double num = 0, den = 0;
    int n = 0;
    std::vector<double> y;
    for (const Signal& s : signals) {
        const std::size_t m = s.exposure.size();
        y.assign(m, 0.0);
        double xm = 0, ym = 0;
        for (std::size_t i = 0; i < m; ++i) {
            double sum = 0;
            for (std::uint8_t v : s.codes[i]) sum += table[v];
            y[i] = sum / static_cast<double>(s.codes[i].size());
            xm += s.exposure[i];
            ym += y[i];
        }
        xm /= static_cast<double>(m);
        ym /= static_cast<double>(m);
        double sxx = 0, sxy = 0;
        for (std::size_t i = 0; i < m; ++i) {
            sxx += (s.exposure[i] - xm) * (s.exposure[i] - xm);
            sxy += (s.exposure[i] - xm) * (y[i] - ym);
        }
        // A signal whose exposures are all equal has no slope; it is left out of both sums and of
        // the count.
        if (!(sxx > 0)) continue;
        const double a = sxy / sxx, b = ym - a * xm;
        for (std::size_t i = 0; i < m; ++i) {
            const double r = y[i] - (a * s.exposure[i] + b);
            num += r * r;
            // The denominator is the square of the exposure-proportional part, so the result is a
            // relative RMS error: means 10, 21, 30 at exposures 1, 2, 3 give a = 10 and b = 1/3,
            // residuals -1/3, 2/3 and -1/3, and sqrt((2/3)/1400) ≈ 0.022.
            den += (a * s.exposure[i]) * (a * s.exposure[i]);
        }
        n += static_cast<int>(m);
    }
    if (values) *values = n;
    return den > 0 ? std::sqrt(num / den) : std::numeric_limits<double>::infinity();
}

double GammaResidual(const std::vector<Signal>& signals, double gamma) {
    return ResidualOf(signals, LinearTable(Linearity{TransferCurve::Gamma, gamma}));
}

// The power with the smallest residual: a scan over the whole range, then a
// golden-section search around the best point of the scan.
double FitGamma(const std::vector<Signal>& signals) {
    constexpr double Step = 0.05;
    double best = MinGamma, bestResidual = std::numeric_limits<double>::infinity();
    // The 1e-9 lets the scan reach MaxGamma when rounding over repeated additions puts the last
    // step just above it.
    for (double g = MinGamma; g <= MaxGamma + 1e-9; g += Step) {
        const double r = GammaResidual(signals, g);
        if (r < bestResidual) {
            bestResidual = r;
            best = g;
        }
    }
    // The bracket reaches one scan step on each side of the best point, clipped to the allowed
    // range.
    double lo = std::max(MinGamma, best - Step), hi = std::min(MaxGamma, best + Step);
    const double phi = (std::sqrt(5.0) - 1) / 2;
    // Inner points sit at the golden ratio: each round reuses one of them with its residual and
    // evaluates one new point, so the bracket shrinks by about 0.618 per round.
    double x1 = hi - phi * (hi - lo), x2 = lo + phi * (hi - lo);
    double f1 = GammaResidual(signals, x1), f2 = GammaResidual(signals, x2);
    while (hi - lo > 1e-5) {
        if (f1 < f2) {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - phi * (hi - lo);
            f1 = GammaResidual(signals, x1);
        } else {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + phi * (hi - lo);
            f2 = GammaResidual(signals, x2);
        }
    }
    const double g = (lo + hi) / 2;
    // The search assumes a single dip inside the bracket; if its midpoint is worse than the scan's
    // best point, the scan point is kept.
    return GammaResidual(signals, g) <= bestResidual ? g : best;
}

}  // namespace

ExposureFrame StripFrame(const kp::State& st, double exposure) {
    ExposureFrame f;
    f.exposure = exposure;
    const int W = st.stripWidth, H = st.stripHeight;
    // An empty strip or one with short rows gives a frame of size zero, which SeriesProblem then
    // refuses.
    if (W < 1 || H < 1 || st.stripPixels.size() < static_cast<std::size_t>(H)) return f;
    for (int j = 0; j < H; ++j)
        if (st.stripPixels[static_cast<std::size_t>(j)].size() < static_cast<std::size_t>(W)) return f;
    f.width = W;
    f.height = H;
    f.pixels.reserve(static_cast<std::size_t>(W) * static_cast<std::size_t>(H) * 3);
    for (int j = 0; j < H; ++j) {
        for (int k = 0; k < W; ++k) {
            const kp::Pixel& p = st.stripPixels[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
            f.pixels.push_back(p.b);
            f.pixels.push_back(p.g);
            f.pixels.push_back(p.r);
        }
    }
    return f;
}

std::vector<int> SeriesExposures(int current, int minimum, int maximum, int step) {
    std::vector<int> out;
    if (maximum < minimum) return out;
    // A step below 1 counts as 1; the 64-bit arithmetic keeps the minimum plus a multiple of the
    // step from overflowing an int.
    const std::int64_t st = std::max(step, 1);
    const std::int64_t base = std::clamp<std::int64_t>(current, minimum, maximum);
    for (double f : {0.25, 0.4, 0.63, 1.0, 1.6}) {
        const double want = std::clamp(base * f, static_cast<double>(minimum), static_cast<double>(maximum));
        // On the control's steps from its minimum, within its range.
        std::int64_t v = minimum + std::llround((want - minimum) / static_cast<double>(st)) * st;
        // Rounding can pass a maximum that lies off the grid: minimum 0, maximum 95, step 10 and a
        // wanted 95 give 100, which is taken back to 90.
        if (v > maximum) v -= st;
        v = std::clamp<std::int64_t>(v, minimum, maximum);
        // Only values above the last one are kept, so clamped or rounded duplicates disappear:
        // current 100, range 1..1000 and step 10 give 21, 41, 61, 101, 161.
        if (out.empty() || v > out.back()) out.push_back(static_cast<int>(v));
    }
    return out;
}

double Residual(const std::vector<ExposureFrame>& series, const Linearity& curve, const FitOptions& options) {
    if (!SeriesProblem(series).empty()) return std::numeric_limits<double>::infinity();
    return ResidualOf(Signals(series, options), LinearTable(curve));
}

LinearityFit FitLinearity(const std::vector<ExposureFrame>& series, const FitOptions& options) {
    LinearityFit fit;
    fit.problem = SeriesProblem(series);
    if (!fit.problem.empty()) return fit;
    const std::vector<Signal> signals = Signals(series, options);
    if (signals.empty()) {
        fit.problem = "no strip column has three unsaturated exposures well above the dark (a mean code of " +
                      std::to_string(options.minCode) +
                      " or more, none of its pixels at 255), the largest twice the smallest: widen the exposure range";
        return fit;
    }
    fit.usedSignals = static_cast<int>(signals.size());
    fit.gamma = FitGamma(signals);
    const Linearity curves[4] = {{TransferCurve::None, DefaultGamma},
                                 {TransferCurve::Srgb, DefaultGamma},
                                 {TransferCurve::Rec709, DefaultGamma},
                                 {TransferCurve::Gamma, fit.gamma}};
    // All four curves share one signal set; fit.values ends up with the last call's count, which
    // is the same for every table because it depends only on the exposures.
    for (std::size_t i = 0; i < 4; ++i)
        fit.tried[i] = CurveResidual{curves[i], ResidualOf(signals, LinearTable(curves[i]), &fit.values)};
    // The best named curve, when it fits about as well as the free power.
    const CurveResidual* named = &fit.tried[0];
    for (std::size_t i = 1; i < 3; ++i)
        if (fit.tried[i].residual < named->residual) named = &fit.tried[i];
    const CurveResidual& power = fit.tried[3];
    // A named curve wins when it lies within the factor and slack of the free power: a power at
    // 0.010 with factor 1.2 and slack 0.002 admits a named curve up to 0.014.
    const CurveResidual& chosen =
        named->residual <= power.residual * options.namedFactor + options.namedSlack ? *named : power;
    fit.best = chosen.curve;
    fit.residual = chosen.residual;
    fit.ok = std::isfinite(fit.residual);
    if (!fit.ok) fit.problem = "the series gives no straight line under any curve";
    return fit;
}

}  // namespace response
