#include "calibration/lamps.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

#include "core/numfmt.h"

namespace calibration {

namespace {

// Air wavelengths in nm. Weights are a rough guide to what a webcam behind a
// grating shows (silicon fades beyond 700 nm and below 420 nm), not measured
// intensities; they only rank candidate scales.

// Hg I: Sansonetti, Salit and Reader, Appl. Opt. 35, 74 (1996), as used by the
// NIST Atomic Spectra Database. Anchors (the lamp's strongest lines, which an
// identification must explain wherever they lie on the strip) are marked A.
constexpr bool A = true;
const std::vector<RefLine> kMercury = {
    {404.6565, 0.5, true, "Hg", A}, {407.7837, 0.2, true, "Hg"},  {435.8335, 1, true, "Hg", A},
    {491.6068, 0.2, true, "Hg"},    {546.0750, 1, true, "Hg", A}, {576.9610, 0.5, true, "Hg"},
    {579.0670, 0.5, true, "Hg"},
};

// Ne I: NIST Atomic Spectra Database, strong lines 540-750 nm.
const std::vector<RefLine> kNeon = {
    {540.0562, 0.5, true, "Ne"},  {576.4419, 0.5, true, "Ne"}, {582.0156, 0.5, true, "Ne"},
    {585.2488, 1, true, "Ne", A}, {588.1895, 0.5, true, "Ne"}, {594.4834, 0.5, true, "Ne"},
    {597.5534, 0.2, true, "Ne"},  {602.9997, 0.2, true, "Ne"}, {607.4338, 0.2, true, "Ne"},
    {609.6163, 0.5, true, "Ne"},  {614.3063, 0.5, true, "Ne"}, {616.3594, 0.2, true, "Ne"},
    {621.7281, 0.2, true, "Ne"},  {626.6495, 0.5, true, "Ne"}, {630.4789, 0.2, true, "Ne"},
    {633.4428, 0.5, true, "Ne"},  {638.2991, 0.5, true, "Ne"}, {640.2248, 1, true, "Ne", A},
    {650.6528, 0.5, true, "Ne"},  {653.2882, 0.2, true, "Ne"}, {659.8953, 0.5, true, "Ne"},
    {667.8277, 0.5, true, "Ne"},  {671.7043, 0.2, true, "Ne"}, {692.9467, 0.5, true, "Ne"},
    {703.2413, 0.5, true, "Ne"},  {717.3938, 0.2, true, "Ne"}, {724.5167, 0.2, true, "Ne"},
    {743.8898, 0.2, true, "Ne"},
};

// Ar I: NIST Atomic Spectra Database, strong red and near-infrared lines.
const std::vector<RefLine> kArgon = {
    {696.5431, 0.5, true, "Ar", A}, {706.7218, 0.5, true, "Ar"},  {714.7042, 0.2, true, "Ar"},
    {727.2936, 0.2, true, "Ar"},    {738.3980, 0.5, true, "Ar"},  {750.3869, 0.5, true, "Ar"},
    {751.4652, 0.5, true, "Ar"},    {763.5106, 1, true, "Ar", A}, {772.3761, 0.5, true, "Ar"},
    {794.8176, 0.5, true, "Ar"},    {800.6157, 0.5, true, "Ar"},  {801.4786, 0.5, true, "Ar"},
    {810.3693, 0.5, true, "Ar"},    {811.5311, 1, true, "Ar", A}, {826.4522, 0.5, true, "Ar"},
    {842.4648, 0.5, true, "Ar"},
};

// He I: NIST Atomic Spectra Database (587.56 is the unresolved D3 triplet).
const std::vector<RefLine> kHelium = {
    {388.8648, 0.5, true, "He"},  {402.6191, 0.2, true, "He"}, {438.7929, 0.2, true, "He"},
    {447.1479, 1, true, "He", A}, {471.3146, 0.2, true, "He"}, {492.1931, 0.5, true, "He"},
    {501.5678, 1, true, "He", A}, {504.7738, 0.2, true, "He"}, {587.5621, 1, true, "He", A},
    {667.8151, 0.5, true, "He"},  {706.5190, 0.5, true, "He"}, {728.1349, 0.2, true, "He"},
};

// Na I: NIST Atomic Spectra Database. In high-pressure sodium lamps the D
// lines are broadened and self-reversed; read them with care.
const std::vector<RefLine> kSodium = {
    {498.2813, 0.2, true, "Na"}, {515.3402, 0.2, true, "Na"},  {568.2633, 0.5, true, "Na"},
    {568.8205, 0.5, true, "Na"}, {588.9950, 1, true, "Na", A}, {589.5924, 1, true, "Na", A},
    {615.4225, 0.2, true, "Na"}, {616.0747, 0.2, true, "Na"},  {818.3256, 0.5, true, "Na"},
    {819.4824, 0.5, true, "Na"},
};

// High-pressure sodium lamp: the Hg lines of its amalgam and the Na lines
// that stay narrow. At these pressures the D lines spread over several nm and
// are self-reversed, so their peaks are not at 589.0/589.6: they are one band
// here, known to about 1.5 nm, so that the brightest thing in the picture
// explains itself instead of taking the name of a nearby Hg line.
// The 568.3/568.8 and 615.4/616.1 pairs are unresolved in webcam spectrometers.
const std::vector<RefLine> kHighPressureSodium = {
    {404.6565, 0.5, true, "Hg"}, {435.8335, 1, true, "Hg", A}, {546.0750, 1, true, "Hg", A},
    {568.2633, 0.2, true, "Na"}, {568.8205, 0.5, true, "Na"},  {576.9610, 0.5, true, "Hg"},
    {579.0670, 0.5, true, "Hg"}, {589.3, 1, false, "Na"},      {615.4225, 0.2, true, "Na"},
    {616.0747, 0.2, true, "Na"},
};

// Helium-neon laser, 632.816 nm in air (the 632.991 nm vacuum value).
const std::vector<RefLine> kHeNeLaser = {
    {632.816, 1, true, "HeNe", A},
};

// Fluorescent lamp: the Hg lines above plus the peaks of the usual
// tri-phosphor blend. The phosphor values are peak positions of emission
// bands, not atomic lines, and depend on the phosphor and on the spectrometer's
// resolution: Tb3+ 487.7 and 543.5 (to about 1 nm), Eu3+ in Y2O3 611.6 (to about
// 0.5 nm), 587.6 and 631 (least sure; quoted from 630 to 631.1). Hg 407.78 lies
// 3 nm beside 404.66: without it that line would be taken for its neighbour.
const std::vector<RefLine> kFluorescent = {
    {404.6565, 0.5, true, "Hg", A}, {407.7837, 0.2, true, "Hg"}, {435.8335, 1, true, "Hg", A},
    {487.7, 1, false, "Tb"},        {543.5, 0.5, false, "Tb"},   {546.0750, 1, true, "Hg", A},
    {576.9610, 0.2, true, "Hg"},    {579.0670, 0.2, true, "Hg"}, {587.6, 0.5, false, "Eu"},
    {611.6, 1, false, "Eu", A},     {631.0, 0.5, false, "Eu"},
};

// The reference list as a strip of the given dispersion sees it: sorted by
// wavelength, and lines closer than BlendColumns merged into one blend at
// their weighted mean, or at the dominant line's wavelength (a blend is no
// atomic line: its peak depends on the lines' strengths and on the
// resolution).
struct WorkRef {
    double nm = 0, weight = 0;
    bool atomic = true, anchor = false, blend = false;
    int index = 0;  // into the caller's list: the strongest of the merged lines
};

std::vector<WorkRef> WorkingList(const std::vector<RefLine>& ref, double nmPerColumn) {
    std::vector<std::size_t> order(ref.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ref[a].nm < ref[b].nm; });
    const double gap = BlendColumns * std::fabs(nmPerColumn);
    std::vector<WorkRef> out;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() && ref[order[j]].nm - ref[order[j - 1]].nm < gap) ++j;
        WorkRef w;
        double sw = 0, snm = 0;
        for (std::size_t k = i; k < j; ++k) {
            const RefLine& r = ref[order[k]];
            const double weight = r.weight > 0 ? r.weight : 1e-3;
            sw += weight;
            snm += weight * r.nm;
            w.anchor = w.anchor || r.anchor;
            w.atomic = w.atomic && r.atomic;
            if (weight > w.weight) {
                w.weight = weight;
                w.index = static_cast<int>(order[k]);
            }
        }
        // A line at least twice as strong as the rest of its group together
        // holds the peak near itself: the group is named after it.
        w.nm = 3 * w.weight >= 2 * sw ? ref[static_cast<std::size_t>(w.index)].nm : snm / sw;
        w.blend = ref[order[j - 1]].nm - ref[order[i]].nm > 0.2;
        if (w.blend) w.atomic = false;
        out.push_back(w);
        i = j;
    }
    return out;
}

// A line this many times weaker than a neighbour within its flank, and less
// than half as wide (narrower than the optics draw a line), is a ripple of
// that neighbour (a colour fringe, a clipped top's edge): it is left out
// rather than given a wavelength of its own.
constexpr double kRippleRatio = 5;

std::vector<std::size_t> UsableLines(const std::vector<Line>& lines) {
    std::vector<std::size_t> use;
    for (std::size_t j = 0; j < lines.size(); ++j) {
        const Line& l = lines[j];
        if (!std::isfinite(l.centre) || !std::isfinite(l.height) || !(l.height > 0)) continue;
        bool ripple = false;
        for (std::size_t i = 0; i < lines.size() && !ripple; ++i) {
            const Line& big = lines[i];
            ripple = i != j && big.height >= kRippleRatio * l.height && l.fwhm < 0.5 * big.fwhm &&
                     std::fabs(big.centre - l.centre) <= std::max(1.5 * big.fwhm, 3.0);
        }
        if (!ripple) use.push_back(j);
    }
    std::sort(use.begin(), use.end(), [&](std::size_t a, std::size_t b) { return lines[a].centre < lines[b].centre; });
    return use;
}

// nm per column of a scale, on average over the strip.
double PerColumn(const ColumnToNm& scale, int width) {
    const double d = std::fabs(scale(width - 1) - scale(0)) / std::max(width - 1, 1);
    return std::isfinite(d) ? d : 0;
}

// The way a scale runs over a strip of the given width; Either when it is flat
// or not a number at the ends.
ScaleDirection DirectionOf(const ColumnToNm& scale, int width) {
    const double d = scale(std::max(width, 2) - 1) - scale(0);
    return d > 0 ? ScaleDirection::Rising : d < 0 ? ScaleDirection::Falling : ScaleDirection::Either;
}

bool Allowed(ScaleDirection way, ScaleDirection allowed) { return allowed == ScaleDirection::Either || way == allowed; }

const char* const kWrongWay =
    "The lines match the lamp's reference lines only on a scale that runs the wrong way along the strip "
    "(wavelengths falling where they should rise, or the reverse): this is likely another lamp.";

// How far (in columns) a line may lie from its reference under a first
// straight guess, and under a fit through matched lines.
constexpr double kGuessColumns = 4, kFitColumns = 2.5;

// How far a line may lie from a reference under a scale still being refined.
double Tolerance(const WorkRef& r, double nmPerColumn, double columns, const IdentifyOptions& o) {
    const double t = o.tolerance > 0 ? o.tolerance : std::max(0.5, columns * nmPerColumn);
    return r.atomic ? t : std::max(t, MatchBandNm);
}

// All usable lines matched to the references in order along the strip (no
// crossing pairs), the assignment with the largest sum of line strength
// times reference weight, closeness breaking near ties.
std::vector<LineMatch> MatchInOrder(const std::vector<Line>& lines, const std::vector<std::size_t>& use,
                                    const std::vector<WorkRef>& refs, const ColumnToNm& scale, int width,
                                    double columns, std::pair<double, double> span, const IdentifyOptions& o,
                                    double& score) {
    score = 0;
    const std::size_t n = use.size(), m = refs.size();
    if (n == 0 || m == 0) return {};
    double top = 0;
    for (std::size_t i : use) top = std::max(top, lines[i].height);
    const bool rising = DirectionOf(scale, width) != ScaleDirection::Falling;
    const double perColumn = PerColumn(scale, width);
    std::vector<double> at(n);
    for (std::size_t i = 0; i < n; ++i) at[i] = scale(lines[use[i]].centre);
    const auto refAt = [&](std::size_t k) -> const WorkRef& { return refs[rising ? k : m - 1 - k]; };
    const auto gain = [&](std::size_t i, std::size_t k) {
        const WorkRef& r = refAt(k);
        // Beyond the lines the scale was fitted through it is extrapolated:
        // there an atomic line may lie as far off as under a first guess (a
        // band is wide enough already).
        const double c = lines[use[i]].centre;
        const bool beyond = c < span.first || c > span.second;
        const double cols = beyond && r.atomic ? std::max(columns, kGuessColumns) : columns;
        const double d = std::fabs(at[i] - r.nm), tol = Tolerance(r, perColumn, cols, o);
        if (!std::isfinite(d) || d > tol) return 0.0;
        return r.weight * std::sqrt(lines[use[i]].height / top) * (1 - 0.5 * (d / tol) * (d / tol));
    };
    std::vector<double> best((n + 1) * (m + 1), 0);
    const auto B = [&](std::size_t i, std::size_t k) -> double& { return best[i * (m + 1) + k]; };
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t k = 1; k <= m; ++k) {
            const double g = gain(i - 1, k - 1);
            B(i, k) = std::max({B(i - 1, k), B(i, k - 1), g > 0 ? B(i - 1, k - 1) + g : 0.0});
        }
    score = B(n, m);
    std::vector<LineMatch> out;
    for (std::size_t i = n, k = m; i > 0 && k > 0;) {
        const double g = gain(i - 1, k - 1);
        if (g > 0 && std::fabs(B(i, k) - (B(i - 1, k - 1) + g)) <= 1e-12 * std::max(1.0, B(i, k))) {
            const WorkRef& r = refAt(k - 1);
            LineMatch lm;
            lm.line = static_cast<int>(use[i - 1]);
            lm.ref = r.index;
            lm.column = lines[use[i - 1]].centre;
            lm.nm = r.nm;
            lm.residual = at[i - 1] - r.nm;
            lm.anchor = r.anchor;
            lm.blend = r.blend;
            lm.atomic = r.atomic;
            out.push_back(lm);
            --i;
            --k;
        } else if (B(i, k) == B(i - 1, k)) {
            --i;
        } else {
            --k;
        }
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<CalPair> PairsOf(const std::vector<LineMatch>& matches) {
    std::vector<CalPair> pairs;
    for (const LineMatch& m : matches) pairs.push_back({m.column, m.nm});
    return pairs;
}

// The highest order up to maxOrder that the pairs support with a spare pair
// and that stays valid over the strip.
PolyFit FitUpTo(const std::vector<CalPair>& pairs, int maxOrder, int width) {
    PolyFit fit;
    for (int order = std::min(maxOrder, std::max(1, static_cast<int>(pairs.size()) - 2)); order >= 1; --order) {
        fit = FitPolynomial(pairs, order, width);
        if (fit.ok) break;
    }
    return fit;
}

struct Candidate {
    Identification id;
    double value = -INFINITY;  // the assignment's score less its unexplained anchors
};

// From a proposed scale: matches all lines in order, fits, and again until
// the matches hold; then the order by leave-one-out and the anchors.
Candidate Refine(const std::vector<Line>& lines, const std::vector<std::size_t>& use,
                 const std::vector<RefLine>& reference, ColumnToNm scale, const IdentifyOptions& o) {
    Candidate c;
    Identification& id = c.id;
    const int width = std::clamp(o.columns, 2, MaxCurveWidth);
    std::vector<LineMatch> matches;
    double score = 0;
    PolyFit fit;
    for (int pass = 0; pass < 5; ++pass) {
        const std::vector<WorkRef> refs = WorkingList(reference, PerColumn(scale, width));
        const std::pair<double, double> span = matches.empty()
                                                   ? std::make_pair(-HUGE_VAL, HUGE_VAL)
                                                   : std::make_pair(matches.front().column, matches.back().column);
        std::vector<LineMatch> next =
            MatchInOrder(lines, use, refs, scale, width, pass == 0 ? kGuessColumns : kFitColumns, span, o, score);
        const bool same =
            pass > 0 && next.size() == matches.size() &&
            std::equal(next.begin(), next.end(), matches.begin(), [](const LineMatch& a, const LineMatch& b) {
                return a.line == b.line && std::fabs(a.nm - b.nm) < 1e-9;
            });
        matches = next;
        if (matches.size() < 2) break;
        fit = FitUpTo(PairsOf(matches), 2, width);
        if (!fit.ok) break;
        scale = [fit](double col) { return fit.Evaluate(col); };
        if (same) break;
    }
    id.matches = matches;
    if (matches.size() < 3 || !fit.ok) {
        id.message = "Too few lines could be matched to the lamp's reference lines.";
        return c;
    }
    const std::vector<CalPair> pairs = PairsOf(matches);
    id.order = OrderByLeaveOneOut(pairs, width);
    PolyFit chosen = FitPolynomial(pairs, id.order, width);
    if (!chosen.ok) {
        id.order = fit.order;
        chosen = fit;
    }
    id.scale = chosen;
    id.check = chosen.check;
    for (std::size_t i = 0; i < id.matches.size(); ++i) {
        LineMatch& m = id.matches[i];
        m.residual = chosen.Evaluate(m.column) - m.nm;
        m.looResidual = id.check.checkable ? id.check.residuals[i] : 0;
    }
    // The anchors that lie on the strip (two columns in from either end).
    const ColumnToNm f = [&chosen](double col) { return chosen.Evaluate(col); };
    const double perColumn = PerColumn(f, width);
    const double lo = std::min(f(2), f(width - 3)), hi = std::max(f(2), f(width - 3));
    double onStrip = 0, seen = 0;
    for (const WorkRef& r : WorkingList(reference, perColumn)) {
        if (r.nm < lo || r.nm > hi) continue;
        const bool matched = std::any_of(id.matches.begin(), id.matches.end(),
                                         [&r](const LineMatch& m) { return std::fabs(m.nm - r.nm) < 1e-9; });
        onStrip += r.weight;
        seen += matched ? r.weight : 0;
        if (!r.anchor) continue;
        ++id.anchorsOnStrip;
        const bool found = std::any_of(id.matches.begin(), id.matches.end(),
                                       [&r](const LineMatch& m) { return std::fabs(m.nm - r.nm) < 1e-9; });
        if (found) continue;
        if (r.nm < SensitiveFromNm || r.nm > SensitiveToNm) {
            // Only a line that is there, named otherwise or left out, counts.
            const double tol = Tolerance(r, perColumn, kFitColumns, o);
            const bool there = std::any_of(use.begin(), use.end(),
                                           [&](std::size_t i) { return std::fabs(f(lines[i].centre) - r.nm) <= tol; });
            if (!there) {
                --id.anchorsOnStrip;
                continue;
            }
        }
        id.anchorsMissing.push_back(r.nm);
    }
    id.explained = onStrip > 0 ? seen / onStrip : 0;
    // The strongest lines must be the lamp's, where the lamp has lines.
    double top = 0;
    for (std::size_t i : use) top = std::max(top, lines[i].height);
    const double first = reference.front().nm, last = reference.back().nm;  // sorted by the caller
    for (std::size_t i : use) {
        const double nm = f(lines[i].centre);
        if (lines[i].height < StrongLine * top || nm < first || nm > last) continue;
        const bool matched = std::any_of(id.matches.begin(), id.matches.end(),
                                         [&](const LineMatch& m) { return m.line == static_cast<int>(i); });
        if (!matched) id.strongUnexplained.push_back(lines[i].centre);
    }
    id.ok = true;
    c.value = score - static_cast<double>(id.anchorsMissing.size());
    return c;
}
}  // namespace

const std::vector<RefLine>& ReferenceLines(Lamp lamp) {
    switch (lamp) {
        case Lamp::Mercury:
            return kMercury;
        case Lamp::Neon:
            return kNeon;
        case Lamp::Argon:
            return kArgon;
        case Lamp::Helium:
            return kHelium;
        case Lamp::Sodium:
            return kSodium;
        case Lamp::HighPressureSodium:
            return kHighPressureSodium;
        case Lamp::HeNeLaser:
            return kHeNeLaser;
        case Lamp::Fluorescent:
            return kFluorescent;
    }
    return kMercury;
}

const char* LampName(Lamp lamp) {
    switch (lamp) {
        case Lamp::Mercury:
            return "Mercury (Hg)";
        case Lamp::Neon:
            return "Neon (Ne)";
        case Lamp::Argon:
            return "Argon (Ar)";
        case Lamp::Helium:
            return "Helium (He)";
        case Lamp::Sodium:
            return "Sodium (Na)";
        case Lamp::HighPressureSodium:
            return "High-pressure sodium lamp";
        case Lamp::HeNeLaser:
            return "He-Ne laser";
        case Lamp::Fluorescent:
            return "Fluorescent lamp";
    }
    return "";
}

Identification IdentifyLines(const std::vector<Line>& lines, const std::vector<RefLine>& reference,
                             const IdentifyOptions& options, const ColumnToNm& currentScale) {
    Identification id;
    if (lines.empty() || reference.empty()) {
        id.message = "No lines to identify. Point the spectrometer at the lamp and try again.";
        return id;
    }
    const int width = std::clamp(options.columns, 2, MaxCurveWidth);
    const std::vector<std::size_t> use = UsableLines(lines);

    // The strongest lines, in column order, propose the scales.
    std::vector<std::size_t> strong = use;
    std::stable_sort(strong.begin(), strong.end(),
                     [&](std::size_t a, std::size_t b) { return lines[a].height > lines[b].height; });
    if (strong.size() > static_cast<std::size_t>(std::max(options.maxDetected, 2)))
        strong.resize(static_cast<std::size_t>(std::max(options.maxDetected, 2)));
    std::sort(strong.begin(), strong.end(),
              [&](std::size_t a, std::size_t b) { return lines[a].centre < lines[b].centre; });
    if (strong.size() < 2) {
        id.message = "At least two lines are needed to find the scale.";
        return id;
    }
    double top = 0;
    for (std::size_t i : strong) top = std::max(top, lines[i].height);
    std::vector<RefLine> sorted = reference;
    std::stable_sort(sorted.begin(), sorted.end(), [](const RefLine& a, const RefLine& b) { return a.nm < b.nm; });

    // A proposed scale is nm = a + b g(column), g the current scale or, without
    // one, the column itself.
    const ColumnToNm g = currentScale ? currentScale : ColumnToNm([](double c) { return c; });
    const double gMid = g(0.5 * (width - 1));
    const ScaleDirection currentWay = currentScale ? DirectionOf(currentScale, width) : ScaleDirection::Either;
    std::vector<double> u(lines.size());
    for (std::size_t i : strong) u[i] = g(lines[i].centre);
    struct Guess {
        double a, b, score;
    };
    std::vector<Guess> guesses;
    bool wrongWay = false;  // some scale was left out only for the way it runs
    for (std::size_t x = 0; x < strong.size(); ++x) {
        for (std::size_t y = x + 1; y < strong.size(); ++y) {
            const std::size_t i = strong[x], j = strong[y];
            const double du = u[j] - u[i];
            if (!std::isfinite(du) || du == 0) continue;
            for (std::size_t r = 0; r < sorted.size(); ++r) {
                for (std::size_t s = 0; s < sorted.size(); ++s) {
                    if (r == s) continue;
                    const double b = (sorted[s].nm - sorted[r].nm) / du;
                    const double a = sorted[r].nm - b * u[i];
                    if (currentScale) {
                        // Shifted and stretched, never turned round.
                        if (!(b >= 1 - options.dispersionTolerance && b <= 1 + options.dispersionTolerance)) continue;
                        if (!(std::fabs(a + b * gMid - gMid) <= options.scaleTolerance)) continue;
                    } else {
                        if (!(std::fabs(b) >= options.minDispersion && std::fabs(b) <= options.maxDispersion)) continue;
                        if (!Allowed(b > 0 ? ScaleDirection::Rising : ScaleDirection::Falling, options.direction)) {
                            wrongWay = true;
                            continue;
                        }
                    }
                    const double e0 = a + b * g(0), e1 = a + b * g(width - 1);
                    if (!(std::min(e0, e1) >= options.minNm && std::max(e0, e1) <= options.maxNm)) continue;
                    // A quick score: strong lines near a reference line.
                    const double tol = std::max(1.0, 4 * std::fabs(e1 - e0) / (width - 1));
                    double score = 0;
                    std::vector<char> used(sorted.size(), 0);
                    for (std::size_t k : strong) {
                        const double nm = a + b * u[k];
                        const auto it = std::lower_bound(sorted.begin(), sorted.end(), nm,
                                                         [](const RefLine& l, double v) { return l.nm < v; });
                        std::size_t best = sorted.size();
                        double d = INFINITY;
                        for (auto c = it == sorted.begin() ? it : it - 1; c != sorted.end() && c <= it; ++c)
                            if (std::fabs(c->nm - nm) < d) {
                                d = std::fabs(c->nm - nm);
                                best = static_cast<std::size_t>(c - sorted.begin());
                            }
                        if (best < sorted.size() && d <= tol && !used[best]) {
                            used[best] = 1;
                            score += sorted[best].weight * std::sqrt(lines[k].height / top) * (1 - 0.5 * d / tol);
                        }
                    }
                    guesses.push_back({a, b, score});
                }
            }
        }
    }
    if (guesses.empty()) {
        id.message = wrongWay       ? kWrongWay
                     : currentScale ? "The lines do not fit the lamp's reference lines near the current scale."
                                    : "The lines do not fit the lamp's reference lines on any plausible scale.";
        return id;
    }
    std::sort(guesses.begin(), guesses.end(), [](const Guess& p, const Guess& q) { return p.score > q.score; });

    // The best few distinct proposals are refined; the assignment that
    // explains the most (each unexplained anchor costing a strong line) wins.
    Candidate best;
    std::vector<Guess> tried;
    for (const Guess& gs : guesses) {
        if (tried.size() >= 30 || !(gs.score > 0)) break;
        const double p0 = gs.a + gs.b * g(0), p1 = gs.a + gs.b * g(width - 1);
        const double near = 2 * std::fabs(p1 - p0) / (width - 1);
        bool seen = false;
        for (const Guess& t : tried)
            seen = seen || (std::fabs(t.a + t.b * g(0) - p0) < near && std::fabs(t.a + t.b * g(width - 1) - p1) < near);
        if (seen) continue;
        tried.push_back(gs);
        const double a = gs.a, b = gs.b;
        Candidate c = Refine(
            lines, use, sorted, [a, b, g](double col) { return a + b * g(col); }, options);
        if (!c.id.ok) continue;
        // The refinement may bend a scale that started the right way.
        const ScaleDirection way = DirectionOf([&c](double col) { return c.id.scale.Evaluate(col); }, width);
        if (!Allowed(way, currentScale ? currentWay : options.direction)) continue;
        if (c.value > best.value + 1e-9 ||
            (std::fabs(c.value - best.value) <= 1e-9 && c.id.check.rms < best.id.check.rms))
            best = c;
    }
    if (!best.id.ok) {
        best.id.message = currentScale ? "The lines do not fit the lamp's reference lines near the current scale."
                                       : "The lines do not fit the lamp's reference lines on any plausible scale.";
        return best.id;
    }
    // Matches name the caller's list: the index of the strongest line of a
    // blend in the list as given.
    for (LineMatch& m : best.id.matches) {
        const RefLine& r = sorted[static_cast<std::size_t>(m.ref)];
        for (std::size_t k = 0; k < reference.size(); ++k)
            if (reference[k].nm == r.nm && reference[k].label == r.label) {
                m.ref = static_cast<int>(k);
                break;
            }
    }
    return best.id;
}

const std::vector<Lamp>& AllLamps() {
    static const std::vector<Lamp> lamps = {
        Lamp::Fluorescent,        Lamp::Mercury,  Lamp::Neon, Lamp::Argon, Lamp::Helium, Lamp::Sodium,
        Lamp::HighPressureSodium, Lamp::HeNeLaser};
    return lamps;
}

double MatchUnit(const LineMatch& m, double nmPerColumn) {
    const double atomic = std::max(MatchColumns * std::fabs(nmPerColumn), MatchAtomicNm);
    return m.atomic ? atomic : std::max(atomic, MatchBandNm);
}

namespace {

std::string ListNm(const std::vector<double>& nms) {
    std::string s;
    for (std::size_t i = 0; i < nms.size(); ++i)
        s += (i == 0 ? "" : i + 1 == nms.size() ? " and " : ", ") + numfmt::Format("%.1f", nms[i]);
    return s + " nm";
}

Identification Refused(Identification id, const std::string& why) {
    id.ok = false;
    id.loose = true;
    id.message = why;
    return id;
}

}  // namespace

Identification Judge(Identification id, int columns) {
    if (!id.ok) return id;
    const int width = std::clamp(columns, 2, MaxCurveWidth);
    const double perColumn = std::fabs(id.scale.Evaluate(width - 1) - id.scale.Evaluate(0)) / (width - 1);
    id.looRmsUnits = id.looWorstUnits = 0;
    if (id.check.checkable && perColumn > 0 && std::isfinite(perColumn)) {
        double ss = 0;
        for (std::size_t i = 0; i < id.matches.size(); ++i) {
            // A pair at the end of the strip is predicted by extrapolating
            // the others, so it strays further even when right: the leave-
            // one-out residual e and the fit's own r relate as r = (1 - h) e,
            // h the pair's leverage, and e sqrt(1 - h) = sqrt(r e) strays
            // alike wherever the pair lies.
            const double e = id.check.residuals[i], own = id.matches[i].residual;
            const double even = own * e > 0 ? std::copysign(std::sqrt(own * e), e) : 0.0;
            const double r = even / MatchUnit(id.matches[i], perColumn);
            ss += r * r;
            id.looWorstUnits = std::max(id.looWorstUnits, std::fabs(r));
        }
        id.looRmsUnits = std::sqrt(ss / static_cast<double>(id.matches.size()));
    }
    int anchors = 0;
    for (const LineMatch& m : id.matches) anchors += m.anchor ? 1 : 0;
    if (static_cast<int>(id.matches.size()) < MinPairs || anchors < 2)
        return Refused(id, numfmt::Format("The lines match the lamp's reference lines only loosely: only %d of them "
                                          "(%d of its strong lines) could be matched, too few to check the match "
                                          "(at least %d, two of them strong, are needed): too few of its lines are "
                                          "visible, or this is likely another lamp.",
                                          static_cast<int>(id.matches.size()), anchors, MinPairs));
    if (!id.anchorsMissing.empty())
        return Refused(id, "The lines match the lamp's reference lines only loosely: no line explains its strong " +
                               std::string(id.anchorsMissing.size() == 1 ? "line at " : "lines at ") +
                               ListNm(id.anchorsMissing) + ". This is likely another lamp.");
    if (!id.strongUnexplained.empty())
        return Refused(id, numfmt::Format("The lines match the lamp's reference lines only loosely: the strong line "
                                          "at column %.1f is none of the lamp's lines. This is likely another lamp.",
                                          id.strongUnexplained.front()));
    if (id.explained < MinExplained)
        return Refused(id, numfmt::Format("The lines match the lamp's reference lines only loosely: of the lamp's "
                                          "lines that would lie on the strip, only %.0f %% (by strength) are there "
                                          "(at least %.0f %%). This is likely another lamp.",
                                          100 * id.explained, 100 * MinExplained));
    if (!id.check.checkable || !(perColumn > 0) || !std::isfinite(perColumn))
        return Refused(id,
                       "The matches cannot be checked: each would have to be read on a fit through the others. "
                       "This is likely another lamp.");
    if (id.looRmsUnits > MaxLooRmsUnits || id.looWorstUnits > MaxLooWorstUnits) {
        const LineMatch& w = id.matches[static_cast<std::size_t>(std::max(id.check.worstPair, 0))];
        return Refused(
            id, numfmt::Format("The lines match the lamp's reference lines only loosely: read on a fit through the "
                               "others, the %.2f nm line is %.2f nm off and the lines stray %.1f times as far as a "
                               "right match may (at most %.1f). This is likely another lamp.",
                               w.nm, std::fabs(id.check.residuals[static_cast<std::size_t>(id.check.worstPair)]),
                               id.looRmsUnits, MaxLooRmsUnits));
    }
    return id;
}

Identification IdentifyFromScaleOrPattern(const std::vector<Line>& lines, const std::vector<RefLine>& reference,
                                          const IdentifyOptions& options, const ColumnToNm& currentScale) {
    if (!currentScale) return Judge(IdentifyLines(lines, reference, options), options.columns);
    Identification id = Judge(IdentifyLines(lines, reference, options, currentScale), options.columns);
    if (id.ok) return id;
    // The current scale is too far off to start from, but which way it runs
    // still holds: the camera and grating have not been turned round.
    IdentifyOptions o = options;
    const ScaleDirection way = DirectionOf(currentScale, options.columns);
    if (way != ScaleDirection::Either) o.direction = way;
    Identification pattern = IdentifyLines(lines, reference, o);
    // A dense list (argon, neon) matches the spacings of almost any lines
    // somewhere; a scale that shares no wavelength with the current one would
    // mean the strip moved by more than its width, so the lamp is another.
    const int last = std::max(options.columns, 2) - 1;
    const double c0 = currentScale(0), c1 = currentScale(last);
    const double p0 = pattern.scale.Evaluate(0), p1 = pattern.scale.Evaluate(last);
    if (pattern.ok && std::isfinite(c0) && std::isfinite(c1) &&
        (std::max(p0, p1) < std::min(c0, c1) || std::min(p0, p1) > std::max(c0, c1))) {
        pattern.ok = false;
        pattern.message = numfmt::Format(
            "The lines match the lamp's reference lines only from %.0f to %.0f nm, outside the current scale "
            "(%.0f to %.0f nm): this is likely another lamp.",
            std::min(p0, p1), std::max(p0, p1), std::min(c0, c1), std::max(c0, c1));
        return pattern;
    }
    pattern = Judge(pattern, options.columns);
    // Near the current scale the lines were matched but did not hold: that
    // says more than a failure to find any pattern at all.
    if (!pattern.ok && id.loose && !pattern.loose) return id;
    return pattern;
}

int SuggestedOrder(std::size_t pairs) { return pairs >= 5 ? 3 : pairs == 4 ? 2 : 1; }

}  // namespace calibration
