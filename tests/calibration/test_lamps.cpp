// Reference lists, line identification and calibration accuracy on real
// lamp spectra.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <tuple>

#include "calibration/fit.h"
#include "calibration/lamps.h"
#include "calibration/lines.h"
#include "real_spectra.h"

using namespace calibration;
using realspectra::Spectrum;

// Every list is sorted, inside the visible/near-infrared range and the
// helium-neon laser is its line in air.
TEST(Lamps, ReferenceListsSane) {
    for (Lamp l : {Lamp::Mercury, Lamp::Neon, Lamp::Argon, Lamp::Helium, Lamp::Sodium, Lamp::HighPressureSodium,
                   Lamp::HeNeLaser, Lamp::Fluorescent}) {
        const auto& ref = ReferenceLines(l);
        ASSERT_FALSE(ref.empty()) << LampName(l);
        for (std::size_t i = 0; i < ref.size(); ++i) {
            EXPECT_GT(ref[i].nm, 350) << LampName(l);
            EXPECT_LT(ref[i].nm, 900) << LampName(l);
            if (i > 0) {
                EXPECT_GT(ref[i].nm, ref[i - 1].nm) << LampName(l);
            }
        }
    }
    EXPECT_DOUBLE_EQ(ReferenceLines(Lamp::HeNeLaser)[0].nm, 632.816);
}

TEST(Lamps, IdentifyRefusesWithoutLines) {
    IdentifyOptions o;
    o.columns = 800;
    const Identification none = IdentifyLines({}, ReferenceLines(Lamp::Mercury), o);
    EXPECT_FALSE(none.ok);
    EXPECT_FALSE(none.message.empty());
    Line one;
    one.centre = 100;
    one.height = 50;
    const Identification single = IdentifyLines({one}, ReferenceLines(Lamp::Mercury), o);
    EXPECT_FALSE(single.ok);
    EXPECT_FALSE(single.message.empty());
}

namespace {

struct Figures {
    double rms = 0, worst = 0;
    int count = 0;
};

Figures ReadBack(const std::vector<LineMatch>& matches, const PolyFit& scale, const std::vector<double>& nms,
                 bool wholeColumns, const std::vector<Line>& lines) {
    Figures f;
    double ss = 0;
    for (double nm : nms) {
        for (const LineMatch& m : matches) {
            if (std::fabs(m.nm - nm) >= 0.05) continue;
            const double col = wholeColumns ? lines[static_cast<std::size_t>(m.line)].column : m.column;
            const double e = scale.Evaluate(col) - nm;
            ss += e * e;
            f.worst = std::max(f.worst, std::fabs(e));
            ++f.count;
        }
    }
    f.rms = f.count > 0 ? std::sqrt(ss / f.count) : 0;
    return f;
}

const LineMatch* Find(const Identification& id, double nm) {
    for (const LineMatch& m : id.matches)
        if (std::fabs(m.nm - nm) < 0.05)  // He and Ne both have a line at 667.82
            return &m;
    return nullptr;
}

bool Rises(const PolyFit& scale, int columns) { return scale.Evaluate(columns - 1) > scale.Evaluate(0); }

class RealSpectrum : public testing::TestWithParam<Spectrum> {};

}  // namespace

// A scale never runs the other way than the current one, nor, without one,
// the other way than the caller allows (rising unless told otherwise): the
// spacings of a few lines can match a list read backwards.
TEST(Lamps, ScaleRunsTheAllowedWay) {
    const std::vector<double> wave = realspectra::LoadWave("cfl-pointsadded.txt");
    ASSERT_EQ(wave.size(), 800u);
    const int w = static_cast<int>(wave.size());
    const std::vector<double> mirrored(wave.rbegin(), wave.rend());
    const std::vector<Line> lines = FindLines(wave.data(), w), back = FindLines(mirrored.data(), w);
    const ColumnToNm stated = realspectra::Spectra()[0].stated;
    const ColumnToNm falling = [stated, w](double c) { return stated(w - 1 - c); };
    IdentifyOptions rising;
    rising.columns = w;
    IdentifyOptions either = rising, down = rising;
    either.direction = ScaleDirection::Either;
    down.direction = ScaleDirection::Falling;

    // A mirrored picture is found only when falling scales are allowed.
    for (const IdentifyOptions& o : {either, down}) {
        const Identification id = IdentifyLines(back, ReferenceLines(Lamp::Fluorescent), o);
        ASSERT_TRUE(id.ok) << id.message;
        EXPECT_FALSE(Rises(id.scale, w));
        const LineMatch* hg = Find(id, 546.0750);
        ASSERT_NE(hg, nullptr);
        EXPECT_NEAR(hg->column, w - 1 - 430, 2.0);
        EXPECT_EQ(IdentifyFromScaleOrPattern(back, ReferenceLines(Lamp::Fluorescent), rising, falling).ok, true);
    }
    const Identification notMirrored = IdentifyLines(back, ReferenceLines(Lamp::Fluorescent), rising);
    EXPECT_TRUE(!notMirrored.ok || Rises(notMirrored.scale, w));

    // Against a current scale that runs the other way (even when the options
    // allow either way), nothing that runs like the picture is proposed.
    const std::pair<const std::vector<Line>*, ColumnToNm> against[] = {{&lines, falling}, {&back, stated}};
    for (const auto& [l, current] : against) {
        const Identification id = IdentifyFromScaleOrPattern(*l, ReferenceLines(Lamp::Fluorescent), either, current);
        EXPECT_TRUE(!id.ok || Rises(id.scale, w) == (current(w - 1) > current(0))) << id.message;
    }

    // The argon list on the fluorescent lamp: without the rule it proposed
    // 811 nm falling to 738 nm across a strip that shows 395 to 683 nm.
    const Identification argon = IdentifyFromScaleOrPattern(lines, ReferenceLines(Lamp::Argon), rising, stated);
    EXPECT_FALSE(argon.ok);
    EXPECT_NE(argon.message.find("another lamp"), std::string::npos) << argon.message;
}

// A lamp is accepted only when its assignment holds: the right lamps of the
// real spectra pass, with or without a starting scale, while helium and
// sodium read into a fluorescent lamp match a few spacings only loosely and
// are refused with the matches kept (loose).
TEST(Lamps, LooseMatchesOfAWrongLampRefused) {
    for (const Spectrum& s : realspectra::Spectra()) {
        const std::vector<double> wave = realspectra::LoadWave(s.file);
        if (wave.empty()) continue;  // a picture kept outside the repository, not found here
        const std::vector<Line> lines = FindLines(wave.data(), static_cast<int>(wave.size()));
        IdentifyOptions o;
        o.columns = static_cast<int>(wave.size());
        for (const ColumnToNm& start : {ColumnToNm{}, s.stated}) {
            SCOPED_TRACE(testing::Message() << s.file << (start ? " from the stated scale" : " without a scale"));
            const Identification right = IdentifyFromScaleOrPattern(lines, realspectra::Reference(s), o, start);
            EXPECT_TRUE(right.ok) << right.message;
            EXPECT_TRUE(right.anchorsMissing.empty());
            EXPECT_LE(right.looRmsUnits, MaxLooRmsUnits);
            EXPECT_GE(right.explained, MinExplained);
            if (s.lamps != std::vector<Lamp>{Lamp::Fluorescent}) continue;
            for (Lamp wrong : {Lamp::Helium, Lamp::Sodium}) {
                const Identification id = IdentifyFromScaleOrPattern(lines, ReferenceLines(wrong), o, start);
                EXPECT_FALSE(id.ok) << LampName(wrong) << ": " << id.matches.size() << " lines, rms " << id.scale.rms;
                EXPECT_NE(id.message.find("another lamp"), std::string::npos) << id.message;
            }
        }
    }
    // Nothing to judge stays refused as it was.
    Identification none;
    none.message = "x";
    EXPECT_FALSE(Judge(none, 800).ok);
    EXPECT_EQ(Judge(none, 800).message, "x");
}

namespace {

// A line as FindLines reports it, for fixtures made from a known scale.
Line At(double column, double height, double fwhm = 4, bool saturated = false) {
    Line l;
    l.centre = column;
    l.column = static_cast<int>(std::lround(column));
    l.height = height;
    l.peak = height + 5;
    l.baseline = 5;
    l.fwhm = fwhm;
    l.saturated = saturated;
    return l;
}

// Lines of a fluorescent lamp on a scale, in column order: nm, height,
// width in columns.
std::vector<Line> LinesAt(const std::function<double(double)>& columnOf,
                          const std::vector<std::tuple<double, double, double>>& nmHeightWidth) {
    std::vector<Line> lines;
    for (const auto& [nm, h, w] : nmHeightWidth) lines.push_back(At(columnOf(nm), h, w, h >= 250));
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.centre < b.centre; });
    return lines;
}

// Every pair lies within a column (at least 1.2 nm; 2 nm for a band or a
// blend) of the wavelength the true scale gives its line.
void ExpectTruePairs(const Identification& id, const std::function<double(double)>& truth, double perColumn) {
    for (const LineMatch& m : id.matches) {
        const double tol = m.atomic ? std::max(1.2, 1.2 * perColumn) : std::max(2.0, 1.5 * perColumn);
        EXPECT_NEAR(truth(m.column), m.nm, tol) << "column " << m.column;
    }
}

// A fluorescent lamp's lines on a straight scale of 0.35 nm per column from
// 390 nm, with the close Hg pair 404.66/407.78 and the Tb band beside Hg 546.
double FluorescentNm(double column) { return 390 + 0.35 * column; }
std::vector<Line> FluorescentLines() {
    const auto col = [](double nm) { return (nm - 390) / 0.35; };
    return LinesAt(col, {{404.6565, 40, 4},
                         {407.7837, 12, 4},
                         {435.8335, 95, 4},
                         {487.7, 34, 20},
                         {543.5, 30, 6},
                         {546.075, 200, 5},
                         {576.961, 9, 4},
                         {579.067, 11, 4},
                         {587.6, 30, 12},
                         {611.6, 80, 12},
                         {631.0, 10, 6}});
}

}  // namespace

// Hg 404.66 and 407.78, 3 nm apart: each line is named for itself, and the
// one beside 404.66 is never taken for it, with or without a scale that is
// 5 nm off.
TEST(Lamps, CloseHgPairNamedForItself) {
    const auto col = [](double nm) { return (nm - 390) / 0.35; };
    const auto truth = FluorescentNm;
    const std::vector<Line> lines = FluorescentLines();
    IdentifyOptions o;
    o.columns = 800;
    for (const ColumnToNm& start : {ColumnToNm{}, ColumnToNm([&](double c) { return truth(c) + 5; })}) {
        const Identification id = IdentifyFromScaleOrPattern(lines, ReferenceLines(Lamp::Fluorescent), o, start);
        ASSERT_TRUE(id.ok) << id.message;
        ExpectTruePairs(id, truth, 0.35);
        const LineMatch* a = Find(id, 404.6565);
        const LineMatch* b = Find(id, 407.7837);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NEAR(a->column, col(404.6565), 0.01);
        EXPECT_NEAR(b->column, col(407.7837), 0.01);
    }
}

// A clipped Hg 546.07 (Tb 543.5 blended into it at 1.4 nm a column) with a
// weak ripple on its flank: the clipped line is named as the blend it is
// (after its dominant line, with a band's tolerance), the ripple is left
// out, and neither takes the other's name.
TEST(Lamps, SaturatedLineAndItsRipple) {
    const auto col = [](double nm) { return (nm - 274) / 1.4; };
    const auto truth = [](double c) { return 274 + 1.4 * c; };
    std::vector<Line> lines = LinesAt(
        col,
        {{435.8335, 55, 2.3}, {487.7, 104, 21}, {546.075, 255, 8}, {587.6, 135, 10}, {611.6, 84, 4.5}, {631.0, 8, 3}});
    const double hg = col(546.075);
    lines.push_back(At(hg + 5.1, 13, 0.9));
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.centre < b.centre; });
    IdentifyOptions o;
    o.columns = 640;
    const Identification id = IdentifyFromScaleOrPattern(lines, ReferenceLines(Lamp::Fluorescent), o, {});
    ASSERT_TRUE(id.ok) << id.message;
    ExpectTruePairs(id, truth, 1.4);
    bool clipped = false;
    for (const LineMatch& m : id.matches) {
        EXPECT_GT(std::fabs(m.column - (hg + 5.1)), 0.5) << "the ripple was named " << m.nm;
        if (std::fabs(m.column - hg) < 0.01) {
            clipped = true;
            EXPECT_TRUE(m.blend);
            EXPECT_FALSE(m.atomic);
            EXPECT_EQ(m.nm, 546.075);
        }
    }
    EXPECT_TRUE(clipped);
}

// Two lines of equal strength closer than the strip resolves (Hg 576.96 and
// 579.07 at 0.86 nm a column) show as one peak between them: the pair is
// named by their mean, a blend, not by the first of them (1.05 nm off).
TEST(Lamps, EqualPairNamedByItsMean) {
    const auto truth = [](double c) { return 269 + 0.8629 * c; };
    const auto col = [](double nm) { return (nm - 269) / 0.8629; };
    std::vector<Line> lines = LinesAt(col, {{404.6565, 20, 2},
                                            {435.8335, 90, 2},
                                            {487.7, 40, 6},
                                            {546.075, 250, 3},
                                            {587.6, 50, 4},
                                            {611.6, 120, 4},
                                            {631.0, 20, 3}});
    lines.push_back(At(col(0.5 * (576.961 + 579.067)), 30, 3, false));
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.centre < b.centre; });
    IdentifyOptions o;
    o.columns = 800;
    const Identification id = IdentifyFromScaleOrPattern(lines, ReferenceLines(Lamp::Fluorescent), o, {});
    ASSERT_TRUE(id.ok) << id.message;
    ExpectTruePairs(id, truth, 0.8629);
    const LineMatch* pair = Find(id, 578.014);
    ASSERT_NE(pair, nullptr);
    EXPECT_TRUE(pair->blend);
    EXPECT_NEAR(pair->nm, 578.014, 1e-3);
}

// A starting scale 8 nm off with its dispersion 10 % wrong (lines up to
// 20 nm from their place at the ends): the right lines are found either way
// the dispersion is wrong, and a wrong lamp from the same start is refused.
TEST(Lamps, StartWithWrongDispersion) {
    const auto truth = FluorescentNm;
    const std::vector<Line> lines = FluorescentLines();
    IdentifyOptions o;
    o.columns = 800;
    for (double stretch : {1.1, 0.9}) {
        SCOPED_TRACE(stretch);
        const ColumnToNm start = [&truth, stretch](double c) {
            return truth(400) + 8 + stretch * (truth(c) - truth(400));
        };
        const Identification id = IdentifyFromScaleOrPattern(lines, ReferenceLines(Lamp::Fluorescent), o, start);
        ASSERT_TRUE(id.ok) << id.message;
        ExpectTruePairs(id, truth, 0.35);
        for (double anchor : {404.6565, 435.8335, 546.075, 611.6}) EXPECT_NE(Find(id, anchor), nullptr) << anchor;
        EXPECT_FALSE(IdentifyFromScaleOrPattern(lines, ReferenceLines(Lamp::Helium), o, start).ok);
    }
}

// Three lines, three parameters: the identification cannot be checked, so it
// is refused rather than given an RMS of nothing.
TEST(Lamps, TooFewLinesToCheckRefused) {
    const auto col = [](double nm) { return (nm - 274) / 1.4; };
    const std::vector<Line> lines = LinesAt(col, {{435.8335, 55, 2.3}, {546.075, 200, 5}, {611.6, 84, 4.5}});
    IdentifyOptions o;
    o.columns = 640;
    const Identification id =
        IdentifyFromScaleOrPattern(lines, ReferenceLines(Lamp::Fluorescent), o, [](double c) { return 274 + 1.4 * c; });
    EXPECT_FALSE(id.ok);
    EXPECT_TRUE(id.loose);
    EXPECT_NE(id.message.find("too few to check"), std::string::npos) << id.message;
}

// Without any scale the pattern of line spacings finds the lamp's lines at
// the columns the source names; with the source's own scale as a start the
// same lines are found, also when that scale has drifted by 12 nm.
TEST_P(RealSpectrum, IdentifiesKnownLines) {
    const Spectrum& s = GetParam();
    const std::vector<double> wave = realspectra::LoadWave(s.file);
    if (wave.empty() && s.file == std::string(realspectra::kPictureOnly))
        GTEST_SKIP() << s.file << " is not at " << realspectra::PictureDir() << " (set ORVEX_REAL_SPECTRA)";
    ASSERT_GT(wave.size(), 100u) << s.file;
    const std::vector<Line> lines = FindLines(wave.data(), static_cast<int>(wave.size()));
    IdentifyOptions o;
    o.columns = static_cast<int>(wave.size());
    const ColumnToNm stated = s.stated;
    const ColumnToNm drifted = [stated](double c) { return stated(c) + 12; };
    const std::pair<const char*, ColumnToNm> starts[] = {
        {"without a scale", {}}, {"with the stated scale", stated}, {"with the stated scale 12 nm off", drifted}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.first);
        const Identification id = IdentifyLines(lines, realspectra::Reference(s), o, start.second);
        ASSERT_TRUE(id.ok) << id.message;
        EXPECT_GE(id.matches.size(), s.known.size());
        for (const realspectra::Known& k : s.known) {
            const LineMatch* m = Find(id, k.nm);
            ASSERT_NE(m, nullptr) << k.nm << " nm not identified";
            EXPECT_NEAR(m->column, k.column, 2.0) << k.nm << " nm";
        }
        // Blends and phosphor bands stray further than atomic lines: the
        // judgement weighs each by what it may stray.
        EXPECT_TRUE(Judge(id, o.columns).ok) << Judge(id, o.columns).message;
    }
}

// The accuracy figure: a scale fitted through a few lines read at their
// centres, checked on the other atomic lines of the same picture.
TEST_P(RealSpectrum, AccuracyOnOtherLines) {
    const Spectrum& s = GetParam();
    const std::vector<double> wave = realspectra::LoadWave(s.file);
    if (wave.empty() && s.file == std::string(realspectra::kPictureOnly))
        GTEST_SKIP() << s.file << " is not at " << realspectra::PictureDir() << " (set ORVEX_REAL_SPECTRA)";
    ASSERT_GT(wave.size(), 100u) << s.file;
    IdentifyOptions o;
    o.columns = static_cast<int>(wave.size());
    for (CentreMethod method : {CentreMethod::Gaussian, CentreMethod::Parabola, CentreMethod::Centroid}) {
        LineOptions lo;
        lo.method = method;
        const std::vector<Line> lines = FindLines(wave.data(), static_cast<int>(wave.size()), lo);
        const Identification id = IdentifyLines(lines, realspectra::Reference(s), o, s.stated);
        ASSERT_TRUE(id.ok) << id.message;
        for (bool whole : {false, true}) {
            std::vector<CalPair> pairs;
            for (double nm : s.calibrate) {
                const LineMatch* m = Find(id, nm);
                if (method != CentreMethod::Gaussian && m == nullptr)
                    break;  // the other methods are only compared where they find the lines
                ASSERT_NE(m, nullptr) << nm << " nm not identified";
                pairs.push_back({whole ? lines[static_cast<std::size_t>(m->line)].column : m->column, nm});
            }
            const char* names[] = {"centroid", "parabola", "gaussian"};
            if (pairs.size() < s.calibrate.size()) {
                std::printf("%-20s %-8s: calibration lines not all identified\n", s.file,
                            names[static_cast<int>(method)]);
                continue;
            }
            const int order = std::min(3, static_cast<int>(pairs.size()) - 2);
            const PolyFit scale = FitPolynomial(pairs, order, o.columns);
            ASSERT_TRUE(scale.ok) << scale.message;
            const Figures atomic = ReadBack(id.matches, scale, s.atomic, whole, lines);
            const Figures phosphor = ReadBack(id.matches, scale, s.phosphor, whole, lines);
            std::printf(
                "%-20s %-8s %-7s order %d on %zu lines: atomic %d lines rms %.3f worst %.3f nm; "
                "phosphor %d rms %.3f worst %.3f nm\n",
                s.file, names[static_cast<int>(method)], whole ? "columns" : "centres", order, pairs.size(),
                atomic.count, atomic.rms, atomic.worst, phosphor.count, phosphor.rms, phosphor.worst);
            if (!whole && method == CentreMethod::Gaussian) {
                EXPECT_EQ(atomic.count, static_cast<int>(s.atomic.size()));
                EXPECT_EQ(phosphor.count, static_cast<int>(s.phosphor.size()));
                EXPECT_LE(atomic.rms, s.atomicRms);
                EXPECT_LE(atomic.worst, s.atomicWorst);
                EXPECT_LE(phosphor.worst, s.phosphorWorst);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealSpectrum, testing::ValuesIn(realspectra::Spectra()),
                         [](const testing::TestParamInfo<Spectrum>& info) {
                             std::string n = info.param.file;
                             n = n.substr(0, n.find('.'));
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });
