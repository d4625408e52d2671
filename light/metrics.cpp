/*
 * Computes a LightMetrics from a spectrum of rising wavelengths and its values, using the CIE
 * tables. MeasureLight checks the input, then fills the band figures and PAR fraction from the raw
 * samples. When the 2° observer is loaded and the spectrum covers 380–780 nm, it puts the spectrum
 * on the whole-nm grid and derives chromaticity, dominant wavelength, purity, and CCT with Duv.
 * TM-30 Rf/Rg and CIE 13.3 Ra with R1–R14 follow, each against a reference illuminant at that CCT.
 * Every figure ends as a value or as a reason. LightMetricsText writes the figures as key,value
 * lines and groups the reasons.
 */
#include "light/metrics.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/numfmt.h"
#include "light/cam02.h"

namespace light {
namespace {

constexpr int kVisFirst = 380, kVisLast = 780;
constexpr double kPi = 3.14159265358979323846;
// The second radiation constant as CIE 15 gives it, in m·K.
constexpr double kC2 = 1.4388e-2;
// Farther from the Planckian locus than this, a light has no CCT (Ohno
// 2013), and no CIE 13.3 colour rendering index (CIE 13.3).
constexpr double kMaxDuvCct = 0.05, kMaxDuvCri = 0.0054;
// CIE daylight is defined from 4000 K to 25000 K.
constexpr double kMaxDaylightK = 25000;

// Maps a whole nm to its grid index, counted from kGridFirstNm; there is no bounds check, so
// callers stay inside the grid.
std::size_t At(int nm) { return static_cast<std::size_t>(nm - kGridFirstNm); }

struct Xyz {
    double X = 0, Y = 0, Z = 0;
};

// Only the length of the first function decides.
bool Loaded(const std::array<Grid, 3>& g) { return g[0].size() == kGridSize; }

// Σ s(λ) r(λ) cmf(λ) at every whole nm of [first, last]; r absent: 1.
Xyz Tristimulus(const Grid& s, const std::array<Grid, 3>& cmf, const Grid* r, int first = kVisFirst,
                int last = kVisLast) {
    // A plain sum at 1 nm steps, with no normalisation. Callers scale by 100/Y or use ratios, so
    // the absolute scale cancels.
    Xyz t;
    for (int nm = first; nm <= last; ++nm) {
        const std::size_t i = At(nm);
        const double p = s[i] * (r ? (*r)[i] : 1.0);
        t.X += p * cmf[0][i];
        t.Y += p * cmf[1][i];
        t.Z += p * cmf[2][i];
    }
    return t;
}

Xyz Scaled(Xyz v, double k) { return Xyz{v.X * k, v.Y * k, v.Z * k}; }

// CIE 1960 UCS u, v.
void Uv(const Xyz& t, double& u, double& v) {
    // u = 4X/(X+15Y+3Z) and v = 6Y/(X+15Y+3Z); a zero denominator gives u = v = 0. MeasureLight
    // gets v′ as 1.5·v.
    const double d = t.X + 15 * t.Y + 3 * t.Z;
    u = d != 0 ? 4 * t.X / d : 0;
    v = d != 0 ? 6 * t.Y / d : 0;
}

// Planck's law on the grid, relative.
Grid Planck(double kelvin) {
    Grid g(kGridSize);
    for (int i = 0; i < kGridSize; ++i) {
        const double m = (kGridFirstNm + i) * 1e-9;
        // At 500 nm, m⁻⁵ is about 3·10³¹, so the 1e-30 keeps the numbers modest. Only the shape
        // matters, since every use normalises. expm1 keeps precision where the exponent is small,
        // which is at high temperatures.
        g[static_cast<std::size_t>(i)] = 1e-30 * std::pow(m, -5) / std::expm1(kC2 / (m * kelvin));
    }
    return g;
}

}  // namespace

Grid Daylight(double kelvin, const std::array<Grid, 3>& s012) {
    const double t = kelvin, t2 = t * t, t3 = t2 * t;
    // The CIE daylight method: chromaticity x from the temperature, in two polynomials split at
    // 7000 K, then y from x. Weights M1 and M2, rounded to three decimals, combine S0 + M1·S1 +
    // M2·S2.
    const double x = t <= 7000 ? -4.6070e9 / t3 + 2.9678e6 / t2 + 0.09911e3 / t + 0.244063
                               : -2.0064e9 / t3 + 1.9018e6 / t2 + 0.24748e3 / t + 0.237040;
    const double y = -3.000 * x * x + 2.870 * x - 0.275;
    const double m = 0.0241 + 0.2562 * x - 0.7341 * y;
    const double m1 = std::round((-1.3515 - 1.7703 * x + 5.9114 * y) / m * 1000) / 1000;
    const double m2 = std::round((0.0300 - 31.4424 * x + 30.0717 * y) / m * 1000) / 1000;
    Grid g(kGridSize);
    for (std::size_t i = 0; i < g.size(); ++i) g[i] = s012[0][i] + m1 * s012[1][i] + m2 * s012[2][i];
    return g;
}

namespace {

std::string Fixed(double v, int decimals) { return numfmt::Format("%.*f", decimals, v); }

// ---- The figures ----

void SetAll(LightMetrics& m, const std::string& why) {
    // Gives every figure, the 15 single ones and R1–R14, the same reason.
    for (Figure* f : {&m.x, &m.y, &m.uPrime, &m.vPrime, &m.cctK, &m.duv, &m.ra, &m.rf, &m.rg, &m.peakNm, &m.dominantNm,
                      &m.centroidNm, &m.fwhmNm, &m.purity, &m.parFraction})
        *f = Figure{std::nullopt, why};
    for (Figure& f : m.r) f = Figure{std::nullopt, why};
}

Figure Value(double v) { return Figure{v, {}}; }
Figure Why(std::string why) { return Figure{std::nullopt, std::move(why)}; }

std::string Range(const std::vector<double>& nm) { return Fixed(nm.front(), 1) + "–" + Fixed(nm.back(), 1) + " nm"; }

// Trapezoidal integral of v over [lo, hi] (within nm's range).
double Integral(const std::vector<double>& nm, const std::vector<double>& v, double lo, double hi,
                bool weighByNm = false) {
    // Each segment is clipped to [lo, hi], its ends are interpolated linearly, and the trapezoid
    // is summed. weighByNm multiplies by λ at the ends, which gives ∫λ·v for the centroid.
    // Example: nm {400, 410}, v {1, 3} and lo = 405 give (2 + 3)/2 · 5 = 12.5.
    double sum = 0;
    for (std::size_t i = 0; i + 1 < nm.size(); ++i) {
        const double a = std::max(nm[i], lo), b = std::min(nm[i + 1], hi);
        if (b <= a) continue;
        const double w = nm[i + 1] - nm[i];
        const auto at = [&](double x) { return v[i] + (v[i + 1] - v[i]) * (x - nm[i]) / w; };
        const double fa = at(a) * (weighByNm ? a : 1), fb = at(b) * (weighByNm ? b : 1);
        sum += (fa + fb) / 2 * (b - a);
    }
    return sum;
}

void Band(const std::vector<double>& nm, const std::vector<double>& v, LightMetrics& m) {
    // max_element returns the first of equal maxima, so a flat top peaks at its shortest
    // wavelength.
    const std::size_t peak = static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin());
    const double top = v[peak];
    m.peakNm = Value(nm[peak]);
    // The half-height crossings.
    const double half = top / 2;
    std::optional<double> left, right;
    // Walks left to the first sample below half and interpolates between it and its right
    // neighbour. Example: v 2 and 6 at 500 and 510 nm with half 5 gives 500 + 3/4·10 = 507.5 nm.
    for (std::size_t j = peak; j-- > 0;)
        if (v[j] < half) {
            left = nm[j] + (half - v[j]) / (v[j + 1] - v[j]) * (nm[j + 1] - nm[j]);
            break;
        }
    for (std::size_t j = peak + 1; j < v.size(); ++j)
        if (v[j] < half) {
            right = nm[j - 1] + (v[j - 1] - half) / (v[j - 1] - v[j]) * (nm[j] - nm[j - 1]);
            break;
        }
    if (left && right)
        m.fwhmNm = Value(*right - *left);
    else
        m.fwhmNm = Why("the strongest band does not fall to half its height before the " +
                       std::string(left ? "end" : "start") + " of the spectrum");
    // The band reaches out from its peak to where it falls below 5 % of the
    // peak, or to its valley where the next band rises out of it (by 5 % of
    // the peak: noise is no next band), or to the spectrum's end.
    const auto edge = [&](std::size_t i, int step) {
        std::size_t valley = i;
        for (;;) {
            // Stops at the spectrum's end or at a sample below 5 % of the peak, returning that
            // sample. It tracks the lowest sample passed, the valley, and returns it once a later
            // sample rises more than 5 % of the peak above it.
            if ((step < 0 && i == 0) || (step > 0 && i + 1 == v.size()) || v[i] < 0.05 * top) return i;
            i = static_cast<std::size_t>(static_cast<long>(i) + step);
            if (v[i] > v[valley] + 0.05 * top) return valley;
            if (v[i] < v[valley]) valley = i;
        }
    };
    const std::size_t lo = edge(peak, -1), hi = edge(peak, 1);
    std::vector<double> clipped(v.size());
    // Negative values are set to 0 so the centroid's weights are never negative.
    for (std::size_t i = 0; i < v.size(); ++i) clipped[i] = std::max(0.0, v[i]);
    const double power = Integral(nm, clipped, nm[lo], nm[hi]);
    // The power is 0 when lo equals hi, the band being one sample wide.
    if (power > 0)
        m.centroidNm = Value(Integral(nm, clipped, nm[lo], nm[hi], true) / power);
    else
        m.centroidNm = Why("the strongest band is a single sample");
}

void Par(const std::vector<double>& nm, const std::vector<double>& v, LightMetrics& m) {
    // The spectrum must span 400–700 nm. The fraction is the 400–700 nm integral over the integral
    // of the whole spectrum, with values taken unclipped.
    if (nm.front() > 400 || nm.back() < 700) {
        m.parFraction = Why("the spectrum covers " + Range(nm) + "; the PAR fraction needs 400–700 nm");
        return;
    }
    const double all = Integral(nm, v, nm.front(), nm.back());
    if (!(all > 0)) {
        m.parFraction = Why("the spectrum's power is not positive");
        return;
    }
    m.parFraction = Value(Integral(nm, v, 400, 700) / all);
}

// Where the ray from w through p leaves the polygon of the spectral locus and
// the purple line: the wavelength (nullopt on the purple line) and the ray's
// parameter there (p is at 1).
struct Hit {
    std::optional<double> nm;
    double t = 0;
};
std::optional<Hit> LocusHit(const std::vector<std::array<double, 2>>& locus, double wx, double wy, double dx,
                            double dy) {
    // Each segment is solved as w + t·d = p + s·e by Cramer's rule. Only crossings ahead of w (t >
    // 0) and within the segment (0 ≤ s ≤ 1) count, and the largest t wins, the outermost crossing.
    // Segment k starts at 380 + k nm, so the wavelength is 380 + k + s.
    std::optional<Hit> best;
    const std::size_t n = locus.size();
    for (std::size_t k = 0; k < n; ++k) {
        const std::array<double, 2>& p = locus[k];
        const std::array<double, 2>& q = locus[(k + 1) % n];  // the last segment is the purple line
        const double ex = q[0] - p[0], ey = q[1] - p[1];
        const double den = dx * ey - dy * ex;
        // Segments parallel to the ray are skipped.
        if (std::fabs(den) < 1e-15) continue;
        const double t = ((p[0] - wx) * ey - (p[1] - wy) * ex) / den;
        const double s = ((p[0] - wx) * dy - (p[1] - wy) * dx) / den;
        if (t <= 0 || s < 0 || s > 1) continue;
        if (!best || t > best->t)
            best = Hit{k + 1 < n ? std::optional<double>(kVisFirst + static_cast<double>(k) + s) : std::nullopt, t};
    }
    return best;
}

void Dominant(double x, double y, const CieTables& t, LightMetrics& m) {
    std::vector<std::array<double, 2>> locus;
    for (int nm = kVisFirst; nm <= kVisLast; ++nm) {
        const std::size_t i = At(nm);
        const double sum = t.cmf2[0][i] + t.cmf2[1][i] + t.cmf2[2][i];
        // One locus point per nm from 380 to 780, the point's chromaticity of the colour matching
        // functions.
        locus.push_back({t.cmf2[0][i] / sum, t.cmf2[1][i] / sum});
    }
    constexpr double w = 1.0 / 3;
    const double dx = x - w, dy = y - w;
    if (std::hypot(dx, dy) < 1e-6) {
        m.dominantNm = m.purity = Why("the light has the chromaticity of the white point E");
        return;
    }
    const std::optional<Hit> hit = LocusHit(locus, w, w, dx, dy);
    if (!hit) {
        m.dominantNm = m.purity = Why("the chromaticity lies on no line from the white point E to the locus");
        return;
    }
    // p lies at t = 1 and the boundary at t, so purity is |wp|/|wb| = 1/t. Example: t = 2 gives
    // 0.5.
    m.purity = Value(1 / hit->t);
    if (hit->nm) {
        m.dominantNm = Value(*hit->nm);
        return;
    }
    // For a purple, the ray is cast the other way to name the complementary wavelength in the
    // reason.
    const std::optional<Hit> back = LocusHit(locus, w, w, -dx, -dy);
    m.dominantNm =
        Why("the light is a purple, which has no dominant wavelength" +
            (back && back->nm ? " (its complementary wavelength is " + Fixed(*back->nm, 1) + " nm)" : std::string()));
}

void Cri(const Grid& s, double cct, const CieTables& t, LightMetrics& m) {
    const auto none = [&m](const std::string& why) {
        m.ra = Why(why);
        for (Figure& f : m.r) f = Why(why);
    };
    // The reference is Planck below 5000 K and daylight from 5000 K, so the daylight components
    // are needed only from 5000 K.
    if (!t.tcsWhy.empty()) return none("the test colour samples cannot be read: " + t.tcsWhy);
    if (cct >= 5000 && !t.s012Why.empty()) return none("the daylight components cannot be read: " + t.s012Why);
    if (cct > kMaxDaylightK) return none("the CCT is above the 25000 K of CIE daylight");
    const Grid ref = cct < 5000 ? Planck(cct) : Daylight(cct, t.s012);
    const Xyz wt = Tristimulus(s, t.cmf2, nullptr), wr = Tristimulus(ref, t.cmf2, nullptr);
    double ut, vt, ur, vr;
    Uv(wt, ut, vt);
    Uv(wr, ur, vr);
    // c and d adapt a colour by the ratio of the reference white's terms to the test white's, in
    // CIE 1960 u, v. cRatio and dRatio carry those ratios.
    const auto c = [](double u, double v) { return (4 - u - 10 * v) / v; };
    const auto d = [](double u, double v) { return (1.708 * v + 0.404 - 1.481 * u) / v; };
    const double cRatio = c(ur, vr) / c(ut, vt), dRatio = d(ur, vr) / d(ut, vt);
    double sum = 0;
    for (std::size_t i = 0; i < 14; ++i) {
        // Each sample is scaled so that its white has Y = 100.
        const Xyz kt = Scaled(Tristimulus(s, t.cmf2, &t.tcs[i]), 100 / wt.Y);
        const Xyz kr = Scaled(Tristimulus(ref, t.cmf2, &t.tcs[i]), 100 / wr.Y);
        double u, v;
        Uv(kt, u, v);
        const double ci = c(u, v), di = d(u, v);
        const double den = 16.518 + 1.481 * cRatio * ci - dRatio * di;
        const double ua = (10.872 + 0.404 * cRatio * ci - 4 * dRatio * di) / den, va = 5.520 / den;
        double u2, v2;
        Uv(kr, u2, v2);
        // W* = 25·Y^(1/3) − 17. U* and V* are taken about the reference white ur, vr for both
        // colours, since the test sample is adapted to it. Ri = 100 − 4.6·ΔE, and Ra is the mean
        // of R1–R8 (i < 8).
        const double w1 = 25 * std::cbrt(kt.Y) - 17, w2 = 25 * std::cbrt(kr.Y) - 17;
        const double de = std::sqrt(std::pow(13 * w1 * (ua - ur) - 13 * w2 * (u2 - ur), 2) +
                                    std::pow(13 * w1 * (va - vr) - 13 * w2 * (v2 - vr), 2) + std::pow(w1 - w2, 2));
        const double ri = 100 - 4.6 * de;
        m.r[i] = Value(ri);
        if (i < 8) sum += ri;
    }
    m.ra = Value(sum / 8);
}

void Tm30(const Grid& s, double cct, const CieTables& t, LightMetrics& m) {
    const auto none = [&m](const std::string& why) { m.rf = m.rg = Why(why); };
    if (!t.cesWhy.empty())
        return none("not available: the TM-30 colour evaluation samples are not installed (" + t.cesWhy + ")");
    if (!Loaded(t.cmf10)) return none("the CIE 1964 10° observer cannot be read: " + t.cmf10Why);
    if (cct >= 4000 && !t.s012Why.empty()) return none("the daylight components cannot be read: " + t.s012Why);
    if (cct > kMaxDaylightK) return none("the CCT is above the 25000 K of CIE daylight");
    Grid ref;
    // The reference is Planck below 4000 K and daylight above 5000 K. In between it is a blend: at
    // 4500 K, share = 0.5 of each, each part divided by its own Y.
    if (cct < 4000) {
        ref = Planck(cct);
    } else if (cct > 5000) {
        ref = Daylight(cct, t.s012);
    } else {
        // Between 4000 and 5000 K a blend, each part first scaled to equal Y.
        const Grid p = Planck(cct), dl = Daylight(cct, t.s012);
        const double yp = Tristimulus(p, t.cmf2, nullptr).Y, yd = Tristimulus(dl, t.cmf2, nullptr).Y;
        const double share = (cct - 4000) / 1000;
        ref.resize(p.size());
        for (std::size_t i = 0; i < p.size(); ++i) ref[i] = (1 - share) * p[i] / yp + share * dl[i] / yd;
    }
    const Xyz wt0 = Tristimulus(s, t.cmf10, nullptr), wr0 = Tristimulus(ref, t.cmf10, nullptr);
    // kt and kr scale each white to Y = 100, and the Cam02 whites are passed with Y = 100
    // accordingly.
    const double kt = 100 / wt0.Y, kr = 100 / wr0.Y;
    // Both adapted completely (TM-30 discounts the illuminant).
    const Cam02 camT({wt0.X * kt, 100, wt0.Z * kt}, 100, 20, 1), camR({wr0.X * kr, 100, wr0.Z * kr}, 100, 20, 1);
    constexpr int kBins = 16;
    std::array<double, kBins> at{}, bt{}, ar{}, br{};
    std::array<int, kBins> count{};
    double sum = 0;
    for (const Grid& ces : t.ces) {
        const Xyz xt = Scaled(Tristimulus(s, t.cmf10, &ces), kt), xr = Scaled(Tristimulus(ref, t.cmf10, &ces), kr);
        const Cam02Ucs jt = camT.Ucs({xt.X, xt.Y, xt.Z}), jr = camR.Ucs({xr.X, xr.Y, xr.Z});
        sum += std::sqrt(std::pow(jt.j - jr.j, 2) + std::pow(jt.a - jr.a, 2) + std::pow(jt.b - jr.b, 2));
        // The bin follows the reference sample's hue angle: 16 bins of 22.5°. The min guards a hue
        // of exactly 2π.
        double h = std::atan2(jr.b, jr.a);
        if (h < 0) h += 2 * kPi;
        const int bin = std::min(kBins - 1, static_cast<int>(h / (2 * kPi / kBins)));
        at[bin] += jt.a;
        bt[bin] += jt.b;
        ar[bin] += jr.a;
        br[bin] += jr.b;
        ++count[bin];
    }
    const double de = sum / static_cast<double>(t.ces.size());
    // The log-exp form keeps Rf positive for large ΔE. Example: ΔE = 0 gives 10·ln(e¹⁰ + 1) ≈
    // 100.0005.
    m.rf = Value(10 * std::log(std::exp((100 - 6.73 * de) / 10) + 1));
    double areaT = 0, areaR = 0;
    for (int i = 0; i < kBins; ++i) {
        // An empty bin stops Rg before the means below divide by its count.
        if (count[i] == 0) {
            m.rg = Why("hue bin " + std::to_string(i + 1) + " holds none of the colour evaluation samples");
            return;
        }
    }
    // The shoelace areas of the polygons through each bin's mean (a, b), for test and reference;
    // the halves cancel in the ratio.
    for (int i = 0; i < kBins; ++i) {
        const int j = (i + 1) % kBins;
        areaT += (at[i] / count[i]) * (bt[j] / count[j]) - (at[j] / count[j]) * (bt[i] / count[i]);
        areaR += (ar[i] / count[i]) * (br[j] / count[j]) - (ar[j] / count[j]) * (br[i] / count[i]);
    }
    m.rg = Value(100 * areaT / areaR);
}

}  // namespace

std::array<double, 2> PlanckianUv(double kelvin, const std::array<Grid, 3>& cmf2) {
    std::array<double, 2> uv{};
    // Sums over the whole grid, not only 380–780 nm; without loaded tables u = v = 0.
    if (Loaded(cmf2)) Uv(Tristimulus(Planck(kelvin), cmf2, nullptr, kGridFirstNm, kGridLastNm), uv[0], uv[1]);
    return uv;
}

std::optional<CctDuv> CctOhno2013(double u, double v, const std::array<Grid, 3>& cmf2) {
    if (!Loaded(cmf2) || !std::isfinite(u) || !std::isfinite(v)) return std::nullopt;
    struct Point {
        double t, u, v, d;
    };
    const auto point = [&](double kelvin) {
        const std::array<double, 2> uv = PlanckianUv(kelvin, cmf2);
        Point p{kelvin, uv[0], uv[1], 0};
        p.d = std::hypot(u - p.u, v - p.v);
        return p;
    };
    constexpr double first = 1000, last = 100000;
    std::vector<Point> table;
    // The first table runs from 1000 K to 100000 K in 1 % steps. If the nearest point is at either
    // end on the first pass, the chromaticity lies beyond the locus and nullopt is returned.
    for (double k = first; k < last * 1.0001; k *= 1.01) table.push_back(point(std::min(k, last)));
    std::size_t i = 0;
    for (int pass = 0; pass < 30; ++pass) {
        i = static_cast<std::size_t>(
            std::min_element(table.begin(), table.end(), [](const Point& a, const Point& b) { return a.d < b.d; }) -
            table.begin());
        if (i == 0 || i + 1 == table.size()) {
            if (pass == 0) return std::nullopt;  // nearest at an end of the locus table
            // On later passes the nearest point may be at the end of the finer table; it is moved
            // inward so it keeps two neighbours.
            i = std::clamp<std::size_t>(i, 1, table.size() - 2);
        }
        // Each pass spans its neighbours with 11 points, and the passes stop once the neighbours
        // lie within 1e-5 of the temperature, or after 30 passes.
        if ((table[i + 1].t - table[i - 1].t) / table[i].t < 1e-5) break;
        // Cascade: a finer table between the nearest point's neighbours.
        const double lo = table[i - 1].t, hi = table[i + 1].t;
        std::vector<Point> finer;
        constexpr int kSteps = 10;
        for (int k = 0; k <= kSteps; ++k) finer.push_back(point(lo + (hi - lo) * k / kSteps));
        table = std::move(finer);
    }
    const Point &p0 = table[i - 1], &p1 = table[i], &p2 = table[i + 1];
    // Triangular solution.
    const double l = std::hypot(p2.u - p0.u, p2.v - p0.v);
    // By the law of cosines, x is how far along the chord p0–p2 the foot of the point lies. The
    // temperature is interpolated along the chord and Duv is the distance from it. Duv is positive
    // when the point's v is at or above the chord's v there.
    const double x = (p0.d * p0.d - p2.d * p2.d + l * l) / (2 * l);
    const double vtx = p0.v + (p2.v - p0.v) * x / l;
    const double sign = v - vtx >= 0 ? 1 : -1;
    CctDuv r{p0.t + (p2.t - p0.t) * x / l, std::sqrt(std::max(0.0, p0.d * p0.d - x * x)) * sign};
    if (std::fabs(r.duv) >= 0.002) {
        // Parabolic solution, in temperatures relative to the middle point
        // (the differences are tiny beside the temperatures themselves).
        const double t0 = p0.t - p1.t, t2 = p2.t - p1.t;
        // The parabola runs through (t0, d0), (0, d1) and (t2, d2), and its vertex −b/2a is used
        // only when it lies within the span.
        const double X = t2 * (t0 - t2) * (-t0);
        const double a = (t0 * (p2.d - p1.d) + t2 * (p1.d - p0.d)) / X;
        const double b = -(t0 * t0 * (p2.d - p1.d) + t2 * t2 * (p1.d - p0.d)) / X;
        const double c = p1.d;
        const double t = -b / (2 * a);
        // A parabola that does not open upwards has no minimum: the
        // triangular solution stands.
        if (a > 0 && std::fabs(t) <= std::max(-t0, t2)) r = CctDuv{p1.t + t, (a * t * t + b * t + c) * sign};
    }
    return r;
}

LightMetrics MeasureLight(const std::vector<double>& nm, const std::vector<double>& values, const CieTables& tables,
                          const LightOptions& options) {
    LightMetrics m;
    if (nm.size() != values.size()) {
        SetAll(m, "the wavelengths and values differ in number");
        return m;
    }
    if (nm.size() < 2) {
        SetAll(m, "the spectrum has fewer than two points");
        return m;
    }
    for (std::size_t i = 0; i < nm.size(); ++i) {
        if (!std::isfinite(nm[i]) || !std::isfinite(values[i])) {
            SetAll(m, "the spectrum holds a value that is not a number");
            return m;
        }
        if (i > 0 && nm[i] <= nm[i - 1]) {
            SetAll(m, "the wavelengths do not rise at " + Fixed(nm[i], 2) + " nm");
            return m;
        }
    }
    // A spectrum with no positive value would give no peak band, nor any colour.
    if (*std::max_element(values.begin(), values.end()) <= 0) {
        SetAll(m, "the spectrum has no positive value");
        return m;
    }
    // Band and Par use the raw samples and run before the colorimetry checks, so they can hold
    // values while the colour figures hold reasons.
    Band(nm, values, m);
    Par(nm, values, m);

    // Colorimetry needs the visible range and the 2° observer.
    std::string why;
    if (!Loaded(tables.cmf2))
        why = "the CIE 1931 colour matching functions cannot be read: " + tables.cmf2Why;
    else if (nm.front() > kVisFirst + 1e-6 || nm.back() < kVisLast - 1e-6)
        why = "the spectrum covers " + Range(nm) + "; this needs 380–780 nm";
    Grid s;
    Xyz w;
    if (why.empty()) {
        s = OnGridLinear(nm, values);
        w = Tristimulus(s, tables.cmf2, nullptr);
        if (!(w.Y > 0) || !(w.X + w.Y + w.Z > 0)) why = "the light has no power the eye sees (Y <= 0)";
    }
    if (!why.empty()) {
        // The peak, centroid, FWHM and PAR figures keep what Band and Par set.
        for (Figure* f :
             {&m.x, &m.y, &m.uPrime, &m.vPrime, &m.cctK, &m.duv, &m.ra, &m.rf, &m.rg, &m.dominantNm, &m.purity})
            *f = Why(why);
        for (Figure& f : m.r) f = Why(why);
        return m;
    }
    const double sum = w.X + w.Y + w.Z;
    const double x = w.X / sum, y = w.Y / sum;
    double u, v;
    Uv(w, u, v);
    m.x = Value(x);
    m.y = Value(y);
    m.uPrime = Value(u);
    m.vPrime = Value(1.5 * v);
    Dominant(x, y, tables, m);

    const std::optional<CctDuv> cd = CctOhno2013(u, v, tables.cmf2);
    if (!cd) {
        for (Figure* f : {&m.cctK, &m.duv, &m.ra, &m.rf, &m.rg})
            *f =
                Why("the chromaticity is beyond the "
                    "Planckian locus's 1000–100000 K");
        // R1–R14 take the same reason as Ra.
        for (Figure& f : m.r) f = m.ra;
        return m;
    }
    m.duv = Value(cd->duv);
    const std::string off = "the light is " + Fixed(std::fabs(cd->duv), 4) + " from the Planckian locus";
    // Beyond |Duv| 0.05 there is no CCT and no TM-30, and the test below then refuses Ra too.
    // Between 0.0054 and 0.05, Ra is computed only with criBeyondDuvLimit. Example: Duv 0.01 gives
    // CCT, Rf and Rg, but Ra gets a reason unless that option is set.
    if (std::fabs(cd->duv) > kMaxDuvCct) {
        m.cctK = m.rf = m.rg = Why(off + " (a CCT needs |Duv| <= 0.05)");
    } else {
        m.cctK = Value(cd->cctK);
        Tm30(s, cd->cctK, tables, m);
    }
    if (std::fabs(cd->duv) > kMaxDuvCri && !(options.criBeyondDuvLimit && m.cctK.value)) {
        m.ra = Why(off + " (CIE 13.3 needs |Duv| <= 0.0054)");
        for (Figure& f : m.r) f = m.ra;
    } else {
        Cri(s, cd->cctK, tables, m);
    }
    return m;
}

// Keys go in a fixed order: chromaticity, CCT, Duv, Ra, r1–r14, then the rest. A figure with a
// value prints "key,value". A reason groups the keys of every figure with identical text, in order
// of first appearance, as "rf, rg: not defined: …". Reasons starting with "not available" drop the
// "not defined:" prefix.
void LightMetricsText(const LightMetrics& m, std::string& out, std::string& err) {
    struct Line {
        std::string key;
        const Figure* figure;
        int decimals;
    };
    std::vector<Line> lines = {
        {"x", &m.x, 5},        {"y", &m.y, 5},     {"u_prime", &m.uPrime, 5}, {"v_prime", &m.vPrime, 5},
        {"cct_k", &m.cctK, 1}, {"duv", &m.duv, 5}, {"ra", &m.ra, 1}};
    for (std::size_t i = 0; i < m.r.size(); ++i) lines.push_back({"r" + std::to_string(i + 1), &m.r[i], 1});
    for (const Line& l : std::vector<Line>{{"rf", &m.rf, 1},
                                           {"rg", &m.rg, 1},
                                           {"peak_nm", &m.peakNm, 1},
                                           {"dominant_nm", &m.dominantNm, 1},
                                           {"centroid_nm", &m.centroidNm, 1},
                                           {"fwhm_nm", &m.fwhmNm, 1},
                                           {"purity", &m.purity, 4},
                                           {"par_fraction", &m.parFraction, 4}})
        lines.push_back(l);
    // The keys of each reason, in the order the reasons first come.
    std::vector<std::pair<std::string, std::string>> reasons;
    for (const Line& l : lines) {
        if (l.figure->value) {
            // A rounded -0 would print as "-0.0".
            std::string text = Fixed(*l.figure->value, l.decimals);
            if (text.find_first_not_of("-0.") == std::string::npos) text = Fixed(0, l.decimals);
            out += l.key + "," + text + "\n";
            continue;
        }
        auto it =
            std::find_if(reasons.begin(), reasons.end(), [&](const auto& r) { return r.second == l.figure->why; });
        if (it == reasons.end())
            reasons.emplace_back(l.key, l.figure->why);
        else
            it->first += ", " + l.key;
    }
    for (const auto& [keys, why] : reasons)
        err += keys + (why.rfind("not available", 0) == 0 ? ": " : ": not defined: ") + why + "\n";
}

}  // namespace light
