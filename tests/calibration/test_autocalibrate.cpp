// Automatic calibration as the calibration window and "orvex calibrate" both
// run it: the scale it starts from, the lamps' merged lines, the refusals,
// and the stored form of a fit.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "calibration/autocalibrate.h"
#include "real_spectra.h"

using namespace calibration;

namespace {

std::unique_ptr<kp::State> StripOf(int width) {
    auto st = std::make_unique<kp::State>();
    kp::Initialise(*st);
    kp::ResizeArrays(*st, width, 1);
    st->stripWidth = width;
    return st;
}

}  // namespace

// The scale read between whole columns: straight on either scale, and at the
// end of a calibration curve (its entries read 0 beyond) the last wavelength
// holds: a 0 is no wavelength to run towards, so a line just past the
// curve's end is not moved halfway to 0 nm.
TEST(AutoCalibrate, StartingScaleReadsBetweenColumnsAndHoldsAtTheCurvesEnd) {
    auto st = StripOf(400);
    st->nmMin = 400;
    st->nmMax = 800;
    const ColumnToNm straight = StartingScale(*st);
    ASSERT_TRUE(straight);
    EXPECT_DOUBLE_EQ(straight(10.25), 410.25);
    EXPECT_DOUBLE_EQ(straight(0), 400);

    st->menuChecks.usecalcumn = true;
    st->calibratedNm.fill(0);
    for (int c = 0; c < 100; ++c) st->calibratedNm[static_cast<std::size_t>(c)] = 500 + 2.0 * c;
    const ColumnToNm curve = StartingScale(*st);
    ASSERT_TRUE(curve);
    const struct { double column, nm; } cases[] = {{50.5, 601}, {98.75, 697.5}, {99, 698}, {99.5, 698}, {99.99, 698}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(curve(c.column), c.nm) << c.column;

    // No scale to start from: a curve without a wavelength at column 0, or
    // an empty straight range.
    st->calibratedNm[0] = 0;
    EXPECT_FALSE(StartingScale(*st));
    st->menuChecks.usecalcumn = false;
    st->nmMax = st->nmMin;
    EXPECT_FALSE(StartingScale(*st));
}

TEST(AutoCalibrate, MeanWaveStopsAtTheStripOrTheSpectrum) {
    auto st = StripOf(5);
    for (std::size_t c = 0; c < 5; ++c) st->spectrum[c][kp::mean] = 10.0 * static_cast<double>(c);
    EXPECT_EQ(MeanWave(*st), (std::vector<double>{0, 10, 20, 30, 40}));
    st->stripWidth = 3;
    EXPECT_EQ(MeanWave(*st).size(), 3u);
    st->stripWidth = 9000;
    EXPECT_EQ(MeanWave(*st).size(), st->spectrum.size());
}

TEST(AutoCalibrate, LampsMergeInWavelengthOrderEachOnce) {
    EXPECT_EQ(ReferenceOf({Lamp::Mercury}).size(), ReferenceLines(Lamp::Mercury).size());
    const std::vector<RefLine> mix = ReferenceOf({Lamp::Helium, Lamp::Neon, Lamp::Helium});
    EXPECT_EQ(mix.size(), ReferenceLines(Lamp::Helium).size() + ReferenceLines(Lamp::Neon).size());
    for (std::size_t i = 1; i < mix.size(); ++i) EXPECT_LE(mix[i - 1].nm, mix[i].nm) << i;
}

// The real fluorescent lamp from a close straight scale: pairs in the table's
// form, the order leave-one-out chooses for them, the fit through them and
// its curve; and each way the calibration stops.
TEST(AutoCalibrate, FluorescentLampToCurveAndItsRefusals) {
    auto st = StripOf(800);
    const std::vector<double> wave = realspectra::LoadWave("cfl-pointsadded.txt");
    ASSERT_EQ(wave.size(), 800u);
    st->nmMin = 400;
    st->nmMax = 682;
    AutoCalibrationRequest request;
    request.wave = wave;
    request.lamps = {Lamp::Fluorescent};
    request.scale = StartingScale(*st);
    request.stripWidth = 800;
    const AutoCalibration cal = AutoCalibrate(request);
    ASSERT_TRUE(cal.ok()) << cal.message;
    const std::size_t pairs = cal.identification.matches.size();
    ASSERT_GE(pairs, 5u);
    ASSERT_EQ(cal.grid.size(), pairs + 1);
    EXPECT_EQ(cal.grid[0], (std::array<std::string, 2>{"pixel", "nm"}));
    ASSERT_TRUE(cal.fit.ok);
    EXPECT_EQ(cal.order, OrderByLeaveOneOut(cal.fit.pairs, 800));
    EXPECT_EQ(cal.order, cal.identification.order);
    EXPECT_EQ(cal.fit.fit.order, cal.order);
    ASSERT_EQ(cal.fit.pairs.size(), pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        EXPECT_NEAR(cal.fit.pairs[i].pixel, cal.identification.matches[i].column, 0.005) << i;
        EXPECT_EQ(cal.fit.pairs[i].nm, cal.identification.matches[i].nm) << i;
    }
    for (int c : {0, 430, 799}) EXPECT_EQ(cal.curve[static_cast<std::size_t>(c)], cal.fit.fit.Evaluate(c)) << c;
    EXPECT_EQ(cal.curve[kp::TableSize - 1], cal.curve[799]);
    EXPECT_NEAR(cal.curve[430], 546.07, 1.0);
    const StoredFit stored = cal.Stored();
    EXPECT_EQ(stored.order, cal.order);
    EXPECT_EQ(stored.pairs.size(), pairs);

    const struct {
        std::vector<Lamp> lamps;
        std::vector<double> onlyLines;
        Refusal refusal;
    } cases[] = {
        {{Lamp::HeNeLaser}, {}, Refusal::NotIdentified},
        {{Lamp::Helium}, {}, Refusal::LooseMatch},
        {{Lamp::Fluorescent}, {435.8, 999}, Refusal::NamedLineMissing},
    };
    for (const auto& c : cases) {
        AutoCalibrationRequest r = request;
        r.lamps = c.lamps;
        r.onlyLines = c.onlyLines;
        const AutoCalibration refused = AutoCalibrate(r);
        EXPECT_EQ(refused.refusal, c.refusal) << refused.message;
        EXPECT_FALSE(refused.message.empty());
        EXPECT_EQ(refused.Stored().order, 0);
    }
    // Named lines make the only pairs; a list that matches only loosely is
    // refused with them too, unless forced, and the result then says so.
    AutoCalibrationRequest named = request;
    named.onlyLines = {435.8335, 546.075, 611.6};
    const AutoCalibration three = AutoCalibrate(named);
    ASSERT_TRUE(three.ok()) << three.message;
    EXPECT_EQ(three.grid.size(), 4u);
    EXPECT_EQ(three.order, 1);
    named.lamps = {Lamp::Helium};
    named.onlyLines.clear();
    const AutoCalibration loose = AutoCalibrate(named);
    ASSERT_EQ(loose.refusal, Refusal::LooseMatch);
    ASSERT_GE(loose.identification.matches.size(), 2u);
    EXPECT_FALSE(loose.forced);
    named.onlyLines = {loose.identification.matches[0].nm, loose.identification.matches[1].nm};
    EXPECT_EQ(AutoCalibrate(named).refusal, Refusal::LooseMatch);
    named.force = true;
    const AutoCalibration two = AutoCalibrate(named);
    EXPECT_TRUE(two.ok()) << two.message;
    EXPECT_TRUE(two.forced);
    EXPECT_EQ(two.grid.size(), 3u);
    EXPECT_FALSE(AutoCalibrate(request).forced) << "an accepted identification is never forced";
}

// The state's request carries its clipped columns: a line whose core holds a
// 255 is found saturated, centred between its half-height crossings, and
// its pair says so. A row at 255 all along does not count.
TEST(AutoCalibrate, ClippedColumnsReachTheIdentification) {
    auto st = StripOf(800);
    const std::vector<double> wave = realspectra::LoadWave("cfl-pointsadded.txt");
    ASSERT_EQ(wave.size(), 800u);
    for (std::size_t c = 0; c < wave.size(); ++c) st->spectrum[c][kp::mean] = wave[c];
    st->nmMin = 400;
    st->nmMax = 682;
    st->stripHeight = 1;
    for (std::size_t c = 114; c <= 124; ++c) st->stripPixels[0][c].b = 255;  // Hg 435.8 nm
    // A row at full scale all along (a line drawn over the picture) is no light.
    st->stripHeight = 2;
    for (kp::Pixel& p : st->stripPixels[1]) p.g = 255;
    AutoCalibrationRequest request = RequestFor(*st);
    EXPECT_EQ(request.wave, wave);
    EXPECT_EQ(request.stripWidth, 800);
    ASSERT_TRUE(request.scale);
    ASSERT_EQ(request.clipped.size(), 800u);
    request.lamps = {Lamp::Fluorescent};
    const AutoCalibration cal = AutoCalibrate(request);
    ASSERT_TRUE(cal.ok()) << cal.message;
    ASSERT_EQ(cal.saturated.size(), cal.grid.size() - 1);
    int saturated = 0;
    for (std::size_t i = 0; i < cal.saturated.size(); ++i) {
        EXPECT_EQ(cal.saturated[i], cal.grid[i + 1][1] == "435.8335") << cal.grid[i + 1][1];
        saturated += cal.saturated[i];
    }
    EXPECT_EQ(saturated, 1);
    // Without the flags the same line is not saturated.
    request.clipped.clear();
    const AutoCalibration plain = AutoCalibrate(request);
    ASSERT_TRUE(plain.ok()) << plain.message;
    for (bool s : plain.saturated) EXPECT_FALSE(s);
}

// The fit refused: its message and row; the curve stays all zero.
TEST(AutoCalibrate, FitPairsRefusesAsTheTableIsRefused) {
    AutoCalibration cal;
    FitPairs({{"pixel", "nm"}, {"10", "400"}, {"x", "500"}}, 1, 640, cal);
    EXPECT_EQ(cal.refusal, Refusal::Fit);
    EXPECT_EQ(cal.message, cal.fit.message);
    EXPECT_EQ(cal.fit.badRow, 2);
    EXPECT_EQ(cal.curve[0], 0);
    FitPairs({{"pixel", "nm"}, {"10", "400"}, {"600", "700"}}, 1, 640, cal);
    EXPECT_TRUE(cal.ok());
    EXPECT_NEAR(cal.curve[600], 700, 1e-9);
}

// What a configuration stores of a fit, and back.
TEST(AutoCalibrate, StoredFitRoundTrip) {
    const std::vector<CalPair> pairs{{10.5, 400}, {300.25, 550}, {600, 700}};
    const PolyFit fit = FitPolynomial(pairs, 2, 640);
    ASSERT_TRUE(fit.ok);
    const StoredFit stored = StoredFitOf(fit, pairs);
    EXPECT_EQ(stored.order, 2);
    EXPECT_EQ(stored.coef, fit.coef);
    EXPECT_EQ(stored.pairs, (std::vector<std::array<double, 2>>{{10.5, 400}, {300.25, 550}, {600, 700}}));
    std::vector<CalPair> back{{1, 2}};
    const PolyFit again = FitOfStored(stored, back);
    ASSERT_TRUE(again.ok);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].pixel, 300.25);
    EXPECT_EQ(again.Evaluate(123.4), fit.Evaluate(123.4));
    EXPECT_EQ(StoredFitOf(PolyFit{}, pairs), StoredFit{});
    EXPECT_FALSE(FitOfStored(StoredFit{}, back).ok);
}
