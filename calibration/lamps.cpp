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
// NIST Atomic Spectra Database.
const std::vector<RefLine> kMercury = {
    {404.6565, 0.5, true, "Hg"}, {407.7837, 0.2, true, "Hg"}, {435.8335, 1, true, "Hg"},
    {546.0750, 1, true, "Hg"},   {576.9610, 0.5, true, "Hg"}, {579.0670, 0.5, true, "Hg"},
};

// Ne I: NIST Atomic Spectra Database, strong lines 580-750 nm.
const std::vector<RefLine> kNeon = {
    {585.2488, 1, true, "Ne"},   {588.1895, 0.5, true, "Ne"}, {594.4834, 0.5, true, "Ne"}, {597.5534, 0.2, true, "Ne"},
    {602.9997, 0.2, true, "Ne"}, {607.4338, 0.5, true, "Ne"}, {609.6163, 0.5, true, "Ne"}, {614.3063, 0.5, true, "Ne"},
    {616.3594, 0.5, true, "Ne"}, {621.7281, 0.2, true, "Ne"}, {626.6495, 0.5, true, "Ne"}, {630.4789, 0.2, true, "Ne"},
    {633.4428, 0.5, true, "Ne"}, {638.2991, 0.5, true, "Ne"}, {640.2248, 1, true, "Ne"},   {650.6528, 0.5, true, "Ne"},
    {659.8953, 0.5, true, "Ne"}, {667.8277, 0.5, true, "Ne"}, {671.7043, 0.2, true, "Ne"}, {692.9467, 0.5, true, "Ne"},
    {703.2413, 0.5, true, "Ne"}, {717.3938, 0.2, true, "Ne"}, {724.5167, 0.2, true, "Ne"}, {743.8898, 0.2, true, "Ne"},
};

// Ar I: NIST Atomic Spectra Database, strong red and near-infrared lines.
const std::vector<RefLine> kArgon = {
    {696.5431, 0.5, true, "Ar"}, {706.7218, 0.5, true, "Ar"}, {714.7042, 0.2, true, "Ar"}, {727.2936, 0.2, true, "Ar"},
    {738.3980, 0.5, true, "Ar"}, {750.3869, 0.5, true, "Ar"}, {751.4652, 0.5, true, "Ar"}, {763.5106, 1, true, "Ar"},
    {772.3761, 0.5, true, "Ar"}, {794.8176, 0.5, true, "Ar"}, {800.6157, 0.5, true, "Ar"}, {801.4786, 0.5, true, "Ar"},
    {810.3693, 0.5, true, "Ar"}, {811.5311, 1, true, "Ar"},   {826.4522, 0.5, true, "Ar"}, {842.4648, 0.5, true, "Ar"},
};

// He I: NIST Atomic Spectra Database (587.56 is the unresolved D3 triplet).
const std::vector<RefLine> kHelium = {
    {388.8648, 0.5, true, "He"}, {447.1479, 1, true, "He"},   {471.3146, 0.2, true, "He"},
    {492.1931, 0.5, true, "He"}, {501.5678, 1, true, "He"},   {587.5621, 1, true, "He"},
    {667.8151, 0.5, true, "He"}, {706.5190, 0.5, true, "He"}, {728.1349, 0.2, true, "He"},
};

// Na I: NIST Atomic Spectra Database. In high-pressure sodium lamps the D
// lines are broadened and self-reversed; read them with care.
const std::vector<RefLine> kSodium = {
    {498.2813, 0.2, true, "Na"}, {515.3402, 0.2, true, "Na"}, {568.2633, 0.5, true, "Na"}, {568.8205, 0.5, true, "Na"},
    {588.9950, 1, true, "Na"},   {589.5924, 1, true, "Na"},   {615.4225, 0.2, true, "Na"}, {616.0747, 0.2, true, "Na"},
    {818.3256, 0.5, true, "Na"}, {819.4824, 0.5, true, "Na"},
};

// High-pressure sodium lamp: the Hg lines of its amalgam and the Na lines
// that stay narrow. The D lines are left out: at these pressures they spread
// over several nm and are self-reversed, so their peaks are not at 589.0/589.6.
// The 568.3/568.8 and 615.4/616.1 pairs are unresolved in webcam spectrometers.
const std::vector<RefLine> kHighPressureSodium = {
    {404.6565, 0.5, true, "Hg"}, {435.8335, 1, true, "Hg"},   {546.0750, 1, true, "Hg"},
    {568.2633, 0.2, true, "Na"}, {568.8205, 0.5, true, "Na"}, {576.9610, 0.5, true, "Hg"},
    {579.0670, 0.5, true, "Hg"}, {615.4225, 0.2, true, "Na"}, {616.0747, 0.2, true, "Na"},
};

// Helium-neon laser, 632.816 nm in air (the 632.991 nm vacuum value).
const std::vector<RefLine> kHeNeLaser = {
    {632.816, 1, true, "HeNe"},
};

// Fluorescent lamp: the Hg lines above plus the peaks of the usual
// tri-phosphor blend. The phosphor values are peak positions of emission
// bands, not atomic lines, and depend on the phosphor and on the spectrometer's
// resolution: Tb3+ 487.7 and 543.5 (to about 1 nm), Eu3+ in Y2O3 611.6 (to about
// 0.5 nm), 587.6 and 631 (least sure; quoted from 630 to 631.1).
const std::vector<RefLine> kFluorescent = {
    {404.6565, 0.5, true, "Hg"}, {435.8335, 1, true, "Hg"},   {487.7, 1, false, "Tb"},     {543.5, 0.5, false, "Tb"},
    {546.0750, 1, true, "Hg"},   {576.9610, 0.2, true, "Hg"}, {579.0670, 0.2, true, "Hg"}, {587.6, 0.5, false, "Eu"},
    {611.6, 1, false, "Eu"},     {631.0, 0.5, false, "Eu"},
};

double Nearest(const std::vector<RefLine>& ref, double nm, int& index) {
    double best = INFINITY;
    index = -1;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        const double d = std::fabs(ref[i].nm - nm);
        if (d < best) {
            best = d;
            index = static_cast<int>(i);
        }
    }
    return best;
}

// One-to-one matching: every line takes its nearest reference within tol;
// when two lines want the same reference the closer one keeps it.
std::vector<LineMatch> MatchAll(const std::vector<Line>& lines, const std::vector<RefLine>& ref,
                                const ColumnToNm& scale, double tol) {
    std::vector<LineMatch> best(ref.size());
    std::vector<double> dist(ref.size(), INFINITY);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double nm = scale(lines[i].centre);
        if (!std::isfinite(nm)) continue;
        int r = -1;
        const double d = Nearest(ref, nm, r);
        if (r < 0 || !(d <= tol)) continue;
        const std::size_t ur = static_cast<std::size_t>(r);
        if (d < dist[ur]) {
            dist[ur] = d;
            best[ur] = LineMatch{static_cast<int>(i), r, lines[i].centre, ref[ur].nm, nm - ref[ur].nm};
        }
    }
    std::vector<LineMatch> out;
    for (std::size_t r = 0; r < ref.size(); ++r)
        if (std::isfinite(dist[r])) out.push_back(best[r]);
    std::sort(out.begin(), out.end(), [](const LineMatch& a, const LineMatch& b) { return a.column < b.column; });
    return out;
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

// Fits the matches with the highest order they support (at least two spare
// pairs for the order, at most 3) and matches again, a few times.
Identification Refine(const std::vector<Line>& lines, const std::vector<RefLine>& ref, std::vector<LineMatch> matches,
                      const IdentifyOptions& o) {
    Identification id;
    const int width = std::clamp(o.columns, 2, MaxCurveWidth);
    for (int pass = 0; pass < 4; ++pass) {
        std::vector<CalPair> pairs;
        for (const LineMatch& m : matches) pairs.push_back({m.column, m.nm});
        PolyFit fit;
        for (int order = std::min<int>(MaxFitOrder, static_cast<int>(pairs.size()) - 2); order >= 1; --order) {
            fit = FitPolynomial(pairs, order, width);
            if (fit.ok) break;
        }
        if (!fit.ok) {
            id.message = "Too few lines could be matched to the lamp's reference lines.";
            id.matches = matches;
            return id;
        }
        const double perColumn = std::fabs(fit.Evaluate(width - 1) - fit.Evaluate(0)) / std::max(width - 1, 1);
        const double tol = o.tolerance > 0 ? o.tolerance : std::max(1.0, 3 * perColumn);
        const ColumnToNm f = [&fit](double c) { return fit.Evaluate(c); };
        std::vector<LineMatch> next = MatchAll(lines, ref, f, tol);
        id.scale = fit;
        const bool same = next.size() == matches.size() && std::equal(next.begin(), next.end(), matches.begin(),
                                                                      [](const LineMatch& a, const LineMatch& b) {
                                                                          return a.line == b.line && a.ref == b.ref;
                                                                      });
        matches = next;
        if (same) break;
    }
    if (matches.size() < 3) {
        id.message = "Too few lines could be matched to the lamp's reference lines.";
        id.matches = matches;
        return id;
    }
    for (LineMatch& m : matches) m.residual = id.scale.Evaluate(m.column) - m.nm;
    id.matches = matches;
    id.ok = true;
    return id;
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
    const int width = options.columns > 1 ? options.columns : 2;
    if (currentScale) {
        // The current scale may have drifted by a constant (the camera or the
        // grating moved): every line-reference distance within the tolerance
        // votes for a shift, and the shift that lines up the most lines wins.
        const double perColumn = std::fabs(currentScale(width - 1) - currentScale(0)) / std::max(width - 1, 1);
        const double tight = std::max(1.0, 4 * (std::isfinite(perColumn) ? perColumn : 0.0));
        double bestShift = 0, bestScore = -1, bestSpread = INFINITY;
        for (const Line& l : lines) {
            const double at = currentScale(l.centre);
            if (!std::isfinite(at)) continue;
            for (const RefLine& r : reference) {
                const double shift = r.nm - at;
                if (!(std::fabs(shift) <= options.scaleTolerance)) continue;
                const ColumnToNm shifted = [&](double c) { return currentScale(c) + shift; };
                double score = 0, spread = 0;
                for (const LineMatch& m : MatchAll(lines, reference, shifted, tight)) {
                    score += reference[static_cast<std::size_t>(m.ref)].weight;
                    spread += std::fabs(m.residual);
                }
                if (score > bestScore + 1e-9 ||
                    (std::fabs(score - bestScore) <= 1e-9 && std::fabs(shift) + spread < bestSpread)) {
                    bestScore = score;
                    bestSpread = std::fabs(shift) + spread;
                    bestShift = shift;
                }
            }
        }
        const ColumnToNm shifted = [&](double c) { return currentScale(c) + bestShift; };
        std::vector<LineMatch> m = MatchAll(lines, reference, shifted, tight);
        if (m.size() < 2) {
            id.message = "Fewer than two lines lie near the lamp's reference lines on the current scale.";
            id.matches = m;
            return id;
        }
        id = Refine(lines, reference, m, options);
        const ScaleDirection way = DirectionOf(currentScale, width);
        if (id.ok && way != ScaleDirection::Either &&
            DirectionOf([&id](double c) { return id.scale.Evaluate(c); }, width) != way) {
            id.ok = false;
            id.message = kWrongWay;
        }
        return id;
    }

    // The strongest lines, in column order.
    std::vector<std::size_t> strong(lines.size());
    std::iota(strong.begin(), strong.end(), std::size_t{0});
    std::stable_sort(strong.begin(), strong.end(),
                     [&](std::size_t a, std::size_t b) { return lines[a].height > lines[b].height; });
    if (strong.size() > static_cast<std::size_t>(std::max(options.maxDetected, 2)))
        strong.resize(static_cast<std::size_t>(std::max(options.maxDetected, 2)));
    std::sort(strong.begin(), strong.end());
    std::vector<Line> candidates;
    double topHeight = 0;
    for (std::size_t i : strong) {
        candidates.push_back(lines[i]);
        topHeight = std::max(topHeight, lines[i].height);
    }
    if (candidates.size() < 2 || reference.size() < 2) {
        id.message = "At least two lines are needed to find the scale without a starting calibration.";
        return id;
    }

    // Every straight scale that puts two strong lines on two reference lines
    // is scored by the lines and references that then meet within a few columns.
    struct Guess {
        double a, b, score, spread;
    };
    std::vector<Guess> guesses;
    bool wrongWay = false;  // some scale was left out only for the way it runs
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        for (std::size_t j = i + 1; j < candidates.size(); ++j) {
            const double dc = candidates[j].centre - candidates[i].centre;
            if (!(dc > 0)) continue;
            for (std::size_t r = 0; r < reference.size(); ++r) {
                for (std::size_t s = 0; s < reference.size(); ++s) {
                    if (r == s) continue;
                    const double b = (reference[s].nm - reference[r].nm) / dc;  // nm per column, may be negative
                    if (!(std::fabs(b) >= options.minDispersion && std::fabs(b) <= options.maxDispersion)) continue;
                    const double a = reference[r].nm - b * candidates[i].centre;
                    const double e0 = a, e1 = a + b * (width - 1);
                    if (std::min(e0, e1) < options.minNm || std::max(e0, e1) > options.maxNm) continue;
                    if (!Allowed(b > 0 ? ScaleDirection::Rising : ScaleDirection::Falling, options.direction)) {
                        wrongWay = true;
                        continue;
                    }
                    const double tol = std::max(1.0, 4 * std::fabs(b));
                    double score = 0, spread = 0;
                    std::vector<char> used(reference.size(), 0);
                    for (const Line& l : candidates) {
                        int k = -1;
                        const double d = Nearest(reference, a + b * l.centre, k);
                        if (k >= 0 && d <= tol && !used[static_cast<std::size_t>(k)]) {
                            used[static_cast<std::size_t>(k)] = 1;
                            score += reference[static_cast<std::size_t>(k)].weight *
                                     (0.5 + 0.5 * l.height / std::max(topHeight, 1e-300));
                            spread += d / tol;
                        }
                    }
                    guesses.push_back({a, b, score, spread});
                }
            }
        }
    }
    if (guesses.empty()) {
        id.message = wrongWay ? kWrongWay : "The lines do not fit the lamp's reference lines on any plausible scale.";
        return id;
    }
    std::sort(guesses.begin(), guesses.end(), [](const Guess& x, const Guess& y) {
        return x.score != y.score ? x.score > y.score : x.spread < y.spread;
    });

    // A straight scale is only a start: a grating's scale bends by a few nm
    // over the strip. The best few distinct guesses are refined, and the one
    // that then matches the most (by reference weight) wins, the smaller RMS
    // breaking ties.
    Identification best;
    double bestScore = -1;
    std::vector<Guess> tried;
    for (const Guess& g : guesses) {
        if (tried.size() >= 24 || !(g.score > 0)) break;
        bool seen = false;
        for (const Guess& t : tried)
            if (std::fabs(t.b - g.b) < 0.01 * std::fabs(g.b) && std::fabs(t.a - g.a) < 2) seen = true;
        if (seen) continue;
        tried.push_back(g);
        const double a = g.a, b = g.b;
        const ColumnToNm straight = [a, b](double c) { return a + b * c; };
        Identification refined =
            Refine(lines, reference, MatchAll(lines, reference, straight, std::max(1.0, 4 * std::fabs(b))), options);
        if (!refined.ok) continue;
        // The refinement may bend a scale that started the right way.
        if (!Allowed(DirectionOf([&refined](double c) { return refined.scale.Evaluate(c); }, width), options.direction))
            continue;
        double score = 0;
        for (const LineMatch& m : refined.matches) score += reference[static_cast<std::size_t>(m.ref)].weight;
        if (score > bestScore + 1e-9 || (std::fabs(score - bestScore) <= 1e-9 && refined.scale.rms < best.scale.rms)) {
            bestScore = score;
            best = refined;
        }
    }
    if (!best.ok) best.message = "The lines do not fit the lamp's reference lines on any plausible scale.";
    return best;
}

const std::vector<Lamp>& AllLamps() {
    static const std::vector<Lamp> lamps = {
        Lamp::Fluorescent,        Lamp::Mercury,  Lamp::Neon, Lamp::Argon, Lamp::Helium, Lamp::Sodium,
        Lamp::HighPressureSodium, Lamp::HeNeLaser};
    return lamps;
}

double MatchScatter(const Identification& id, const std::vector<RefLine>& reference, int columns) {
    const int width = std::clamp(columns, 2, MaxCurveWidth);
    const double perColumn = std::fabs(id.scale.Evaluate(width - 1) - id.scale.Evaluate(0)) / (width - 1);
    const double atomic = ScatterColumns * perColumn, band = std::max(atomic, 1.0);
    if (id.matches.empty()) return 0;
    if (!(atomic > 0) || !std::isfinite(atomic)) return INFINITY;  // no scale to stray from
    double sum = 0;
    for (const LineMatch& m : id.matches) {
        const bool isBand = m.ref >= 0 && static_cast<std::size_t>(m.ref) < reference.size() &&
                            !reference[static_cast<std::size_t>(m.ref)].atomic;
        const double r = m.residual / (isBand ? band : atomic);
        sum += r * r;
    }
    const int free = std::max(1, static_cast<int>(id.matches.size()) - id.scale.order - 1);
    const double s = std::sqrt(sum / free);
    return std::isfinite(s) ? s : INFINITY;
}

namespace {

// An identification whose matches stray further from their scale than those
// of the right lamp is refused: the lines matched are likely not the lamp's.
Identification Plausible(Identification id, const std::vector<RefLine>& reference, int columns) {
    if (!id.ok) return id;
    const double scatter = MatchScatter(id, reference, columns);
    if (scatter <= MaxMatchScatter) return id;
    id.ok = false;
    id.loose = true;
    id.message = numfmt::Format(
        "The lines match the lamp's reference lines only loosely: they stray %.1f times as far from the "
        "fitted scale as the lines of the right lamp do (at most %.1f). This is likely another lamp.",
        scatter, MaxMatchScatter);
    return id;
}

}  // namespace

Identification IdentifyFromScaleOrPattern(const std::vector<Line>& lines, const std::vector<RefLine>& reference,
                                          const IdentifyOptions& options, const ColumnToNm& currentScale) {
    if (!currentScale) return Plausible(IdentifyLines(lines, reference, options), reference, options.columns);
    Identification id = Plausible(IdentifyLines(lines, reference, options, currentScale), reference, options.columns);
    if (id.ok) return id;
    // The current scale is too far off to start from, but which way it runs
    // still holds: the camera and grating have not been turned round.
    IdentifyOptions o = options;
    const ScaleDirection way = DirectionOf(currentScale, options.columns);
    if (way != ScaleDirection::Either) o.direction = way;
    id = IdentifyLines(lines, reference, o);
    // A dense list (argon, neon) matches the spacings of almost any lines
    // somewhere; a scale that shares no wavelength with the current one would
    // mean the strip moved by more than its width, so the lamp is another.
    const int last = std::max(options.columns, 2) - 1;
    const double c0 = currentScale(0), c1 = currentScale(last);
    const double p0 = id.scale.Evaluate(0), p1 = id.scale.Evaluate(last);
    if (id.ok && std::isfinite(c0) && std::isfinite(c1) &&
        (std::max(p0, p1) < std::min(c0, c1) || std::min(p0, p1) > std::max(c0, c1))) {
        id.ok = false;
        id.message = numfmt::Format(
            "The lines match the lamp's reference lines only from %.0f to %.0f nm, outside the current scale "
            "(%.0f to %.0f nm): this is likely another lamp.",
            std::min(p0, p1), std::max(p0, p1), std::min(c0, c1), std::max(c0, c1));
    }
    return Plausible(id, reference, options.columns);
}

int SuggestedOrder(std::size_t pairs) { return pairs >= 5 ? 3 : pairs == 4 ? 2 : 1; }

}  // namespace calibration
