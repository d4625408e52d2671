// The measurement arithmetic case by case: the undefined rule at its edges,
// the boxcar and its saturation spread, block averaging, averaging into a
// dark or reference, saturation counting and the geometry check.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/konstatyapremenne.h"
#include "measurement/measurement.h"

using namespace measurement;

namespace {

// Builds a present one-frame spectrum of W columns with all four channels at level; only the
// listed columns are flagged saturated, so every index must be below W.
StoredSpectrum Flat(int W, double level, std::vector<int> saturated = {}) {
    StoredSpectrum s;
    s.present = true;
    s.geometry.width = W;
    s.frames = 1;
    s.columns.assign(static_cast<std::size_t>(W), Column4{level, level, level, level});
    s.saturated.assign(static_cast<std::size_t>(W), 0);
    for (int k : saturated) s.saturated[static_cast<std::size_t>(k)] = 1;
    return s;
}

// A raw frame of W columns with every channel at v, fed to AddFrame as the sample.
std::vector<Column4> Same(int W, double v) { return std::vector<Column4>(static_cast<std::size_t>(W), {v, v, v, v}); }

// Transmittance is (S - D) / (R - D) * 100 and absorbance -log10 of that ratio: dark 10, reference
// 110, sample 60 gives 50 / 100, 50 %; sample 20 gives 0.1, absorbance 1.0.
TEST(Modes, OneColumnCaseByCase) {
    // Dark, reference and sample in counts; expected value or undefined (NAN).
    struct Case {
        const char* what;
        DisplayMode mode;
        double dark, reference, sample;
        bool refSat, sampleSat;
        // NAN marks a column that must come out undefined; only defined cases compare the value.
        // The threshold rows show the rule is strict: R - D or S - D equal to NoiseThreshold is
        // undefined, 0.01 above it is defined.
        double expected;
    } cases[] = {
        {"intensity ignores dark and reference", DisplayMode::Intensity, 10, 110, 60, false, false, 60},
        {"intensity of a saturated column is shown", DisplayMode::Intensity, 10, 110, 255, false, true, 255},
        {"dark-corrected", DisplayMode::DarkCorrected, 10, 110, 60, false, false, 50},
        {"dark-corrected below the dark is negative", DisplayMode::DarkCorrected, 10, 110, 8, false, false, -2},
        {"transmittance", DisplayMode::Transmittance, 10, 110, 60, false, false, 50},
        {"transmittance above 100 %", DisplayMode::Transmittance, 10, 110, 130, false, false, 120},
        {"transmittance of no light is 0", DisplayMode::Transmittance, 10, 110, 10, false, false, 0},
        {"R - D at the threshold", DisplayMode::Transmittance, 0, NoiseThreshold, 1, false, false, NAN},
        {"R - D just above the threshold", DisplayMode::Transmittance, 10, 10 + NoiseThreshold + 0.01, 11, false, false,
         100.0 / (NoiseThreshold + 0.01)},
        {"R - D negative", DisplayMode::Transmittance, 10, 5, 11, false, false, NAN},
        {"saturated reference", DisplayMode::Transmittance, 10, 110, 60, true, false, NAN},
        {"saturated sample", DisplayMode::Transmittance, 10, 110, 60, false, true, NAN},
        {"absorbance", DisplayMode::Absorbance, 10, 110, 20, false, false, 1.0},
        {"absorbance of full transmission", DisplayMode::Absorbance, 10, 110, 110, false, false, 0.0},
        {"absorbance with S - D at the threshold", DisplayMode::Absorbance, 0, 100, NoiseThreshold, false, false, NAN},
        {"absorbance with S - D just above", DisplayMode::Absorbance, 10, 265, 10 + NoiseThreshold + 0.01, false, false,
         -std::log10((NoiseThreshold + 0.01) / 255)},
        {"absorbance of no light", DisplayMode::Absorbance, 10, 110, 10, false, false, NAN},
        {"absorbance of a saturated sample", DisplayMode::Absorbance, 10, 110, 60, false, true, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StoredSpectrum dark = Flat(1, c.dark);
        const StoredSpectrum ref = Flat(1, c.reference, c.refSat ? std::vector<int>{0} : std::vector<int>{});
        Processor p;
        // One scan shows every frame at once and a boxcar of 0 leaves the column unsmoothed, so
        // the result is the formula on a single column.
        p.Configure(1, ProcessorSettings{c.mode, 1, 0}, &dark, &ref);
        const std::vector<Column4> s = Same(1, c.sample);
        const std::uint8_t sat = c.sampleSat;
        ASSERT_TRUE(p.AddFrame(s.data(), &sat, 1));
        for (int ch = 0; ch < Channels; ++ch) {
            const double v = p.Values()[0][static_cast<std::size_t>(ch)];
            // Undefined columns still hold a finite number: the undefined state lives only in
            // IsDefined, never as NaN in Values.
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_EQ(p.IsDefined(0, ch), !std::isnan(c.expected));
            if (!std::isnan(c.expected)) {
                EXPECT_NEAR(v, c.expected, 1e-9);
            }
        }
    }
}

TEST(Modes, WithoutReferenceTransmittanceIsUndefinedAndWithoutDarkTheDarkIsZero) {
    const StoredSpectrum ref = Flat(3, 100);
    Processor p;
    // No reference is given, so transmittance has nothing to divide by and every column is
    // undefined.
    p.Configure(3, ProcessorSettings{DisplayMode::Transmittance, 1, 0}, nullptr, nullptr);
    const std::vector<Column4> s = Same(3, 50);
    ASSERT_TRUE(p.AddFrame(s.data(), nullptr, 3));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p.Defined()[static_cast<std::size_t>(k)], 0);

    // A reference without a dark takes the dark as 0: 50 / 100 gives 50 %.
    p.Configure(3, ProcessorSettings{DisplayMode::Transmittance, 1, 0}, nullptr, &ref);
    ASSERT_TRUE(p.AddFrame(s.data(), nullptr, 3));
    EXPECT_DOUBLE_EQ(p.Values()[1][2], 50.0);

    // A reference of another width than the strip is not used.
    const StoredSpectrum narrow = Flat(2, 100);
    // The reference is two columns wide against a strip of three, so Configure drops it and every
    // column is undefined again.
    p.Configure(3, ProcessorSettings{DisplayMode::Transmittance, 1, 0}, nullptr, &narrow);
    EXPECT_FALSE(p.HasReference());
    ASSERT_TRUE(p.AddFrame(s.data(), nullptr, 3));
    EXPECT_EQ(p.Defined()[0], 0);
}

TEST(Boxcar, AveragesTheWindowThatExistsAndSpreadsSaturation) {
    const int W = 7;
    std::vector<Column4> in(W), out(W), prefix(W + 1);
    for (int k = 0; k < W; ++k) in[static_cast<std::size_t>(k)] = {double(k), double(k * k), 1.0, 0.0};
    // spread starts at 9 so the checks below also prove Boxcar writes every entry.
    std::vector<std::uint8_t> flags(W, 0), spread(W, 9);
    flags[3] = 1;
    // The half-width 1 window is k - 1 .. k + 1, cut to the strip, so column 0 averages columns 0
    // and 1 only; prefix is scratch of W + 1 entries. The flag at column 3 spreads to every column
    // whose window holds it, 2 to 4.
    Boxcar(in.data(), flags.data(), W, 1, prefix.data(), out.data(), spread.data());
    EXPECT_DOUBLE_EQ(out[0][0], 0.5);  // columns 0 and 1
    EXPECT_DOUBLE_EQ(out[3][0], 3.0);  // 2, 3, 4
    EXPECT_DOUBLE_EQ(out[3][1], (4 + 9 + 16) / 3.0);
    EXPECT_DOUBLE_EQ(out[6][0], 5.5);  // 5 and 6
    EXPECT_DOUBLE_EQ(out[4][2], 1.0);
    EXPECT_EQ(spread, (std::vector<std::uint8_t>{0, 0, 1, 1, 1, 0, 0}));

    // A window wider than the strip averages everything; width 0 copies.
    Boxcar(in.data(), flags.data(), W, 25, prefix.data(), out.data(), spread.data());
    for (int k = 0; k < W; ++k) EXPECT_DOUBLE_EQ(out[static_cast<std::size_t>(k)][0], 3.0);
    EXPECT_EQ(spread, std::vector<std::uint8_t>(W, 1));
    // Half-width 0 copies the input (column 5 keeps 5 * 5 = 25) and the flags unchanged.
    Boxcar(in.data(), flags.data(), W, 0, prefix.data(), out.data(), spread.data());
    EXPECT_DOUBLE_EQ(out[5][1], 25.0);
    EXPECT_EQ(spread, flags);
}

TEST(Boxcar, IsAppliedAfterTheDarkAndToTheReferenceAlike) {
    // A dark that varies column by column, a flat light of 100 above it, and a
    // reference saturated in column 5: with a boxcar of 2 the transmittance is
    // exactly 50 %, and columns 3..7 are undefined.
    const int W = 10;
    StoredSpectrum dark = Flat(W, 0), ref = Flat(W, 0, {5});
    std::vector<Column4> sample(W);
    for (int k = 0; k < W; ++k) {
        // The dark cycles 0, 7, 14, so smoothing before subtracting it would not give a flat 50
        // and 100. Subtracting first leaves 50 and 100 in every column, and their boxcars of 2
        // give exactly 50 %.
        const double d = (k % 3) * 7.0;
        dark.columns[static_cast<std::size_t>(k)] = {d, d, d, d};
        ref.columns[static_cast<std::size_t>(k)] = {d + 100, d + 100, d + 100, d + 100};
        sample[static_cast<std::size_t>(k)] = {d + 50, d + 50, d + 50, d + 50};
    }
    Processor p;
    p.Configure(W, ProcessorSettings{DisplayMode::Transmittance, 1, 2}, &dark, &ref);
    ASSERT_TRUE(p.AddFrame(sample.data(), nullptr, W));
    for (int k = 0; k < W; ++k) {
        SCOPED_TRACE(k);
        // The reference's saturated column 5 spreads over 5 - 2 .. 5 + 2, and a saturated
        // reference makes a column undefined.
        const bool undefined = k >= 3 && k <= 7;
        EXPECT_EQ(p.IsDefined(k, 0), !undefined);
        if (!undefined) {
            EXPECT_NEAR(p.Values()[static_cast<std::size_t>(k)][0], 50.0, 1e-9);
        }
    }
}

TEST(ScanAveraging, BlockMeanShownEveryKFramesWithSaturationOfAnyFrame) {
    const int W = 2;
    Processor p;
    // Three scans: a value is shown only on every third frame, as the mean of that block.
    p.Configure(W, ProcessorSettings{DisplayMode::Intensity, 3, 0}, nullptr, nullptr);
    const double frames[6] = {10, 20, 60, 1, 2, 3};
    std::uint8_t sat[W] = {0, 0};
    for (int i = 0; i < 6; ++i) {
        const std::vector<Column4> f = Same(W, frames[i]);
        // Column 1 is saturated in frame 1 only, so only the first block sees it.
        sat[1] = i == 1;  // column 1 saturated in the first block only
        const bool shown = p.AddFrame(f.data(), sat, W);
        EXPECT_EQ(shown, i == 2 || i == 5) << i;
        if (i == 2) {
            // The first block's mean is (10 + 20 + 60) / 3 = 30.
            EXPECT_DOUBLE_EQ(p.Values()[0][3], 30.0);
        }
        if (i == 5) {
            // The second block starts afresh: (1 + 2 + 3) / 3 = 2, with nothing of the first block
            // kept.
            EXPECT_DOUBLE_EQ(p.Values()[1][0], 2.0);
        }
    }
    // The settings are kept inside their ranges.
    p.Configure(W, ProcessorSettings{DisplayMode::Intensity, 1000, -4}, nullptr, nullptr);
    EXPECT_EQ(p.Settings().scans, MaxScans);
    EXPECT_EQ(p.Settings().boxcar, 0);
    p.Configure(W, ProcessorSettings{static_cast<DisplayMode>(17), 0, 99}, nullptr, nullptr);
    EXPECT_EQ(p.Settings().scans, MinScans);
    EXPECT_EQ(p.Settings().boxcar, MaxBoxcar);
    EXPECT_EQ(p.Settings().mode, DisplayMode::Intensity);
}

TEST(FrameAverager, MeanOfNFramesWithGeometryExposureAndSaturation) {
    FrameAverager a;
    // Collects four frames of three columns; Add returns true once the set is full.
    a.Reset(3, 4);
    kp::xdata spectrum(3);
    std::uint8_t sat[3] = {0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 7; ++c) spectrum[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] = i + k + c;
        sat[2] = i == 3;
        EXPECT_EQ(a.Add(spectrum.data(), sat, 3), i == 3);
        // A frame of another strip width is not taken.
        EXPECT_EQ(a.Add(spectrum.data(), sat, 2), i == 3);
    }
    EXPECT_EQ(a.Collected(), 4);
    StripGeometry g;
    g.width = 3;
    // Result stamps the geometry and exposure it is given onto the mean: column 1, channel 2 is
    // the mean of i + 1 + 2 over i = 0..3, 1.5 + 3 = 4.5.
    const StoredSpectrum s = a.Result(g, 123);
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.frames, 4);
    EXPECT_EQ(s.exposure, 123);
    EXPECT_DOUBLE_EQ(s.columns[1][2], 1.5 + 1 + 2);  // mean of i = 1.5, k = 1, c = 2
    // Column 2 was saturated only in the last frame but is flagged, so one saturated frame flags
    // the column.
    EXPECT_EQ(s.saturated, (std::vector<std::uint8_t>{0, 0, 1}));
}

TEST(Saturation, ColumnsWithAPixelAt255InAnyChannelAndRow) {
    std::vector<std::vector<kp::Pixel>> strip(3, std::vector<kp::Pixel>(5));
    strip[0][1].r = 255;
    strip[2][1].g = 255;
    strip[1][3].b = 255;
    strip[2][4].b = 254;
    std::vector<std::uint8_t> flags(6, 7);
    // Columns 1 (red in row 0, green in row 2) and 3 (blue in row 1) hold a 255; the 254 in column
    // 4 does not count. Only the first width flags are written, so flags[5] keeps its 7.
    EXPECT_EQ(CountSaturated(strip, 5, 3, flags.data()), 2);
    EXPECT_EQ(flags, (std::vector<std::uint8_t>{0, 1, 0, 1, 0, 7}));
    // Asked for more rows and columns than exist: only what exists is read.
    std::vector<std::uint8_t> wide(8, 7);
    // Rows and columns past the strip are not read, yet every asked flag is written: flags[7],
    // past the five columns, is cleared to 0.
    EXPECT_EQ(CountSaturated(strip, 8, 50, wide.data()), 2);
    EXPECT_EQ(wide[7], 0);
    EXPECT_EQ(CountSaturated(strip, 5, 1, flags.data()), 1);  // row 0 only
    // A pixel full in every channel counts once; a full byte past the width is not read.
    strip[0][0] = {255, 255, 255};
    std::vector<std::uint8_t> narrow(3, 7);
    // Column 0, full in all three channels, counts once; with width 3 the blue 255 in column 3 is
    // not read, so two columns.
    EXPECT_EQ(CountSaturated(strip, 3, 3, narrow.data()), 2);
    EXPECT_EQ(narrow, (std::vector<std::uint8_t>{1, 1, 0}));
}

TEST(Geometry, AnotherStripIsRefusedWithAMessage) {
    StoredSpectrum s = Flat(4, 1);
    s.geometry = StripGeometry{640, 480, 10, 20, 4, 5, kp::stStrip, false};
    // A spectrum compared with its own geometry, and a default spectrum with a default geometry,
    // give no message.
    EXPECT_EQ(GeometryMismatch(s, s.geometry, "dark"), "");
    EXPECT_EQ(GeometryMismatch(StoredSpectrum{}, StripGeometry{}, "dark"), "");
    StripGeometry other = s.geometry;
    other.top = 21;
    // Only the top row differs; the message names the kind of spectrum and both rows, 20 and 21.
    const std::string m = GeometryMismatch(s, other, "dark");
    EXPECT_NE(m.find("The stored dark was taken with another strip"), std::string::npos) << m;
    EXPECT_NE(m.find("row 20"), std::string::npos) << m;
    EXPECT_NE(m.find("row 21"), std::string::npos) << m;
    // Frame width, flip, strip type and height each alone are enough to refuse the stored
    // spectrum.
    for (auto change : {+[](StripGeometry& g) { g.frameWidth = 1280; }, +[](StripGeometry& g) { g.flip = true; },
                        +[](StripGeometry& g) { g.type = kp::stLineUp; }, +[](StripGeometry& g) { g.height = 6; }}) {
        StripGeometry g = s.geometry;
        change(g);
        EXPECT_NE(GeometryMismatch(s, g, "reference"), "");
    }
    // Columns that do not match the stored width: damaged, refused.
    s.columns.pop_back();
    // Three columns against a stored width of 4 are reported as damaged even though the geometry
    // matches.
    EXPECT_NE(GeometryMismatch(s, s.geometry, "dark").find("damaged"), std::string::npos);
}

// What a mode needs before the window shows it: the message names the step to take.
TEST(Geometry, ModeNeedsItsStoredSpectraTakenWithTheStrip) {
    const StripGeometry strip{640, 480, 10, 20, 4, 5, kp::stStrip, false};
    StripGeometry moved = strip;
    moved.left = 11;
    MeasurementSettings none, both, darkOnly, refOnly;
    // The same four-column Flat is copied into each slot, then each copy gets the strip geometry.
    both.dark = both.reference = darkOnly.dark = refOnly.reference = Flat(4, 1);
    both.dark.geometry = both.reference.geometry = darkOnly.dark.geometry = refOnly.reference.geometry = strip;
    const std::string needRef = "Store a reference first: Measurement > Store Reference.";
    const std::string needDark = "Store a dark first: Measurement > Store Dark.";
    const std::string moveDark = "The stored dark was taken with another strip";
    const std::string moveRef = "The stored reference was taken with another strip";
    struct Case {
        const MeasurementSettings* m;
        DisplayMode mode;
        StripGeometry now;
        // The message only has to start with this text, so the checks use rfind at position 0 as a
        // starts-with test.
        std::string starts;  // "" when the mode may be shown
    } cases[] = {
        {&none, DisplayMode::Intensity, moved, ""},
        {&none, DisplayMode::DarkCorrected, strip, needDark},
        {&none, DisplayMode::Transmittance, strip, needRef},
        {&none, DisplayMode::Absorbance, strip, needRef},
        {&darkOnly, DisplayMode::DarkCorrected, strip, ""},
        {&darkOnly, DisplayMode::Absorbance, strip, needRef},
        {&refOnly, DisplayMode::Transmittance, strip, ""},  // without a dark, D is 0
        {&refOnly, DisplayMode::DarkCorrected, strip, needDark},
        {&both, DisplayMode::Absorbance, strip, ""},
        {&both, DisplayMode::Absorbance, moved, moveDark},
        {&refOnly, DisplayMode::Transmittance, moved, moveRef},
        {&refOnly, DisplayMode::Transmittance, StripGeometry{}, ""},  // no frame seen yet
    };
    // Intensity needs nothing stored, dark-corrected needs a dark, transmittance and absorbance
    // need a reference. The moved case with both spectra reports the dark, so the dark is checked
    // first, and a default geometry reports no mismatch.
    for (const Case& c : cases) {
        const std::string why = ModeProblem(*c.m, c.mode, c.now);
        SCOPED_TRACE(DisplayModeName(c.mode));
        if (c.starts.empty())
            EXPECT_EQ(why, "");
        else
            EXPECT_EQ(why.rfind(c.starts, 0), 0u) << why;
    }
}

}  // namespace
