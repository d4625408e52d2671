#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/konstatyapremenne.h"
#include "core/pipeline.h"
#include "frame_fixture.h"
#include "tests/support/ownstate.h"

namespace {

using kp::FrameResult;

class Pipeline : public ::testing::Test {
  protected:
    std::unique_ptr<kp::State> own_ = NewState();
    kp::State& st = *own_;
    double At(int k, int index) const {
        return st.spectrum[static_cast<std::size_t>(k)][static_cast<std::size_t>(index)];
    }
};

TEST_F(Pipeline, UniformFrameGivesItsBytesAndTheFilterStart) {
    TestFrame frame(16, 12, 10, 20, 30);
    PlaceStrip(st, 3, 3, 6, 4, kp::stStrip, 16);
    const FrameResult out = kp::ProcessFrame(st, frame.Input(), NoOptions());
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(At(k, kp::blue), 10.0);
        EXPECT_EQ(At(k, kp::green), 20.0);
        EXPECT_EQ(At(k, kp::red), 30.0);
        EXPECT_EQ(At(k, kp::mean), 19.99999998);
        EXPECT_EQ(At(k, kp::maximum), 30.0);
        EXPECT_EQ(At(k, kp::filtered), 4.999999998);
        EXPECT_EQ(At(k, kp::peak), 0.0);  // peak detection off: untouched
    }
    EXPECT_EQ(st.spectrum[6], kp::SpectrumColumn{});  // the spare element is never written
    EXPECT_EQ(st.samplesPerFrame, 24);
    EXPECT_TRUE(out.postMainCommand);
    EXPECT_FALSE(out.postTotaliserUpdate);
    EXPECT_FALSE(out.stripOutside);
    EXPECT_EQ(st.totalAll, 0);

    st.aggressiveFilter = true;
    kp::ProcessFrame(st, frame.Input(), NoOptions());
    // 4.999999998 * 0.95 + 30 * 0.025 + 19.99999998 * 0.025
    EXPECT_EQ(At(0, kp::filtered), 5.9999999976);
}

// Products with the filter constants are formed in extended precision: these
// frames give the double nearest to the decimal result, where double
// arithmetic would land one unit in the last place above it.
TEST_F(Pipeline, ExtendedPrecisionProducts) {
    const struct {
        std::uint8_t b, g, r;
        double mean, filtered;
    } rows[] = {
        {1, 2, 2, 1.666666665, 0.3666666665},
        {1, 1, 3, 1.666666665, 0.4666666665},
    };
    for (const auto& r : rows) {
        kp::Initialise(st);
        TestFrame frame(8, 4, r.b, r.g, r.r);
        PlaceStrip(st, 2, 2, 3, 1, kp::stStrip, 8);
        kp::ProcessFrame(st, frame.Input(), NoOptions());
        EXPECT_EQ(At(1, kp::mean), r.mean);
        EXPECT_EQ(At(1, kp::filtered), r.filtered);
    }
}

TEST_F(Pipeline, LevelCutAndNoiseFloor) {
    const struct {
        int levelCut;
        bool noise;
        std::uint8_t noiseByte;
        double b, g, r, mean;
    } rows[] = {
        {25, false, 0, 1.0, 1.0, 30.0, 10.666666656},  // 32 * 0.333333333
        {0, false, 0, 10.0, 20.0, 30.0, 19.99999998},
        {-1, false, 0, 10.0, 20.0, 30.0, 19.99999998},
        {30, false, 0, 1.0, 1.0, 30.0, 10.666666656},  // equal to the cut stays
        {0, true, 15, 0.0, 5.0, 15.0, 6.666666660},    // the noise row is brighter than blue: 0, not negative
        {0, true, 200, 0.0, 0.0, 0.0, 0.0},
        {25, true, 15, 0.0, 0.0, 15.0, 4.999999995},  // cut first, then the noise
    };
    for (const auto& r : rows) {
        kp::Initialise(st);
        TestFrame frame(16, 12, 10, 20, 30);
        for (int x = 0; x < 16; ++x) frame.Set(x, 9, r.noiseByte, r.noiseByte, r.noiseByte);  // row FH - 3
        PlaceStrip(st, 3, 3, 6, 4, kp::stStrip, 16);
        st.levelCut = r.levelCut;
        st.detectNoise = r.noise;
        kp::ProcessFrame(st, frame.Input(), NoOptions());
        SCOPED_TRACE(testing::Message() << "cut " << r.levelCut << " noise " << r.noise << " " << int(r.noiseByte));
        EXPECT_EQ(At(2, kp::blue), r.b);
        EXPECT_EQ(At(2, kp::green), r.g);
        EXPECT_EQ(At(2, kp::red), r.r);
        EXPECT_EQ(At(2, kp::mean), r.mean);
        if (r.noise) {
            EXPECT_EQ(st.noiseRed, r.noiseByte);
        }
    }
}

TEST_F(Pipeline, NoiseFloorIsTheMeanOfTheThirdRowFromTheBottom) {
    TestFrame frame(4, 6);
    frame.Set(0, 3, 1, 10, 100);
    frame.Set(1, 3, 2, 20, 200);
    frame.Set(3, 3, 3, 0, 1);
    PlaceStrip(st, 1, 2, 4, 1, kp::stStrip, 4);
    st.detectNoise = true;
    kp::ProcessFrame(st, frame.Input(), NoOptions());
    EXPECT_EQ(st.noiseBlue, 1.5);
    EXPECT_EQ(st.noiseGreen, 7.5);
    EXPECT_EQ(st.noiseRed, 75.25);

    st.detectNoise = false;  // kept while off
    kp::ProcessFrame(st, TestFrame(4, 6, 9, 9, 9).Input(), NoOptions());
    EXPECT_EQ(st.noiseRed, 75.25);
}

TEST_F(Pipeline, AllZeroColumnKeepsTheTinyStartValue) {
    TestFrame frame(8, 8);
    PlaceStrip(st, 1, 2, 5, 4, kp::stStrip, 8);
    kp::ProcessFrame(st, frame.Input(), NoOptions());
    EXPECT_EQ(At(0, kp::blue), 1e-16 * (1.0 / 4));
}

TEST_F(Pipeline, FlipReversesColumnsAndRowsOfTheCurrentFrame) {
    TestFrame old(10, 6, 200, 200, 200);
    TestFrame frame(10, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) frame.Set(x, y, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0);
    PlaceStrip(st, 3, 2, 5, 3, kp::stStrip, 10);  // frame columns 2..6, rows 1..3
    kp::ProcessFrame(st, old.Input(), NoOptions());
    st.flipStrip = true;
    kp::ProcessFrame(st, frame.Input(), NoOptions());
    for (int k = 0; k < 5; ++k) EXPECT_EQ(At(k, kp::blue), 6 - k) << k;
    EXPECT_EQ(st.stripPixels[0][0].b, 6);  // row H-1-j, column W-1-k
    EXPECT_EQ(st.stripPixels[0][0].g, 3);
    EXPECT_EQ(st.stripPixels[2][4].b, 2);
    EXPECT_EQ(st.stripPixels[2][4].g, 1);

    st.flipStrip = false;
    kp::ProcessFrame(st, frame.Input(), NoOptions());
    for (int k = 0; k < 5; ++k) EXPECT_EQ(At(k, kp::blue), 2 + k) << k;
    EXPECT_EQ(st.stripPixels[0][0].b, 2);
    EXPECT_EQ(st.stripPixels[0][0].g, 1);
}

TEST_F(Pipeline, LineTypesSampleOnePixelPerColumn) {
    TestFrame frame(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) frame.Set(x, y, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7);
    const struct {
        int type;
        int firstRow, rowStep;
    } rows[] = {{kp::stLineUp, 14, -1}, {kp::stLineDown, 5, 1}};
    for (const auto& r : rows) {
        PlaceStrip(st, 4, 5, 20, 10, r.type, 40);  // run of 2 columns per row
        kp::ProcessFrame(st, frame.Input(), NoOptions());
        EXPECT_EQ(st.samplesPerFrame, 20);
        for (int k = 0; k < 20; ++k) {
            EXPECT_EQ(At(k, kp::blue), 4 + k) << k;
            EXPECT_EQ(At(k, kp::green), r.firstRow + r.rowStep * (k / 2)) << k;
        }
    }
}

TEST_F(Pipeline, HorizontalFilterRunsInPlaceLeftToRight) {
    TestFrame frame(10, 4);
    frame.Set(4, 1, 0, 0, 250);  // strip column 3
    PlaceStrip(st, 2, 2, 7, 1, kp::stStrip, 10);
    kp::MenuChecks checks = NoOptions();
    checks.horfiltermn = true;
    kp::ProcessFrame(st, frame.Input(), checks);
    const double x = 250 * 0.1 + 250 * 0.333333333 * 0.1;  // filtered of the bright column before smoothing
    const double expect[7] = {0, 0, 0.2 * x, 0.24 * x, 0.088 * x, 0, 0};
    for (int k = 0; k < 7; ++k) EXPECT_NEAR(At(k, kp::filtered), expect[k], 1e-9) << k;
}

// One smoothing pass as written plainly: value `index` of columns 2..W-3,
// left to right and in place, each the mean of five computed in extended
// precision and rounded to double.
void SequentialPass(kp::xdata& s, int index, int W) {
    for (int k = 2; k <= W - 3; ++k) {
        auto v = [&](int i) {
            return static_cast<long double>(s[static_cast<std::size_t>(i)][static_cast<std::size_t>(index)]);
        };
        s[static_cast<std::size_t>(k)][static_cast<std::size_t>(index)] =
            static_cast<double>(0.2L * v(k + 2) + 0.2L * v(k + 1) + 0.2L * v(k - 2) + 0.2L * v(k - 1) + 0.2L * v(k));
    }
}

// The peak wave: halfway to the filtered wave, then five passes.
void SequentialPeakPasses(kp::xdata& s, int W) {
    for (int k = 0; k < W; ++k) {
        auto& c = s[static_cast<std::size_t>(k)];
        c[kp::peak] = c[kp::peak] * 0.5 + c[kp::filtered] * 0.5;
    }
    for (int p = 0; p < 5; ++p) SequentialPass(s, kp::peak, W);
}

// The filter and the peak passes run interleaved for speed; they must give to
// the last bit what running them one after the other, in place, gives.
TEST_F(Pipeline, SmoothingEqualsTheSequentialPassesBitForBit) {
    std::mt19937 rng(7);
    for (int W : {5, 6, 7, 12, 13, 300}) {
        TestFrame frame(W + 4, 6);
        for (auto& b : frame.bytes) b = static_cast<std::uint8_t>(rng());
        PlaceStrip(st, 2, 2, W, 3, kp::stStrip, W + 4);
        std::uniform_real_distribution<double> any(0, 300);
        for (auto& c : st.spectrum) {
            c[kp::filtered] = any(rng);
            c[kp::peak] = any(rng);
        }
        const kp::xdata start = st.spectrum;
        for (int options = 1; options < 4; ++options) {
            kp::MenuChecks checks = NoOptions();
            st.spectrum = start;
            kp::ProcessFrame(st, frame.Input(), checks);  // filtered before smoothing
            kp::xdata expect = st.spectrum;
            checks.horfiltermn = options & 1;
            checks.peakdetectmn = options & 2;
            if (checks.horfiltermn) SequentialPass(expect, kp::filtered, W);
            if (checks.peakdetectmn) SequentialPeakPasses(expect, W);
            st.spectrum = start;
            kp::ProcessFrame(st, frame.Input(), checks);
            for (int k = 0; k <= W; ++k)
                for (int i = 0; i < 7; ++i)
                    ASSERT_EQ(st.spectrum[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)],
                              expect[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)])
                        << "W " << W << " options " << options << " column " << k << " value " << i;
        }
    }
}

// Where the processor has AVX-512, the smoothing works most values out in
// double arithmetic and leaves to the x87 those it cannot be sure of. Values
// of every size, few-bit values whose sums often land near halfway between two
// doubles, zeros, subnormal and huge values, and negative and not-a-number
// ones (which no frame gives, but the state might hold) must all come out as
// the plain passes give them, to the bit, with the vector code and without it.
TEST_F(Pipeline, SmoothingOfAwkwardValuesEqualsTheSequentialPassesBitForBit) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0, 1);
    auto any = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
    auto value = [&](int family) -> double {
        switch (family) {
            case 0:
                return unit(rng) * 300;
            case 1:
                return std::ldexp(any(0, 20), any(-30, 30));  // few bits, exact sums
            case 2:
                return any(0, 12750) / 50.0;  // column sums over 50 rows
            case 3: {
                if (any(0, 2) == 0) return 0.0;
                return std::ldexp(unit(rng), any(-1074, 1020));  // subnormal to huge
            }
            default: {
                const int pick = any(0, 20);
                if (pick == 0) return -0.0;
                if (pick == 1) return std::numeric_limits<double>::quiet_NaN();
                if (pick == 2) return std::numeric_limits<double>::max();
                return (any(0, 3) == 0 ? -1 : 1) * unit(rng) * 300;
            }
        }
    };
    const int W = 3002;
    TestFrame frame(W + 4, 6);
    for (auto& b : frame.bytes) b = static_cast<std::uint8_t>(rng());
    PlaceStrip(st, 2, 2, W, 3, kp::stStrip, W + 4);
    for (int family = 0; family < 5; ++family) {
        for (auto& c : st.spectrum) {
            c[kp::filtered] = value(family);
            c[kp::peak] = value(family);
        }
        const kp::xdata start = st.spectrum;
        kp::MenuChecks checks = NoOptions();
        kp::ProcessFrame(st, frame.Input(), checks);  // filtered before smoothing
        kp::xdata expect = st.spectrum;
        SequentialPass(expect, kp::filtered, W);
        SequentialPeakPasses(expect, W);
        checks.horfiltermn = checks.peakdetectmn = true;
        for (bool vector : {true, false}) {
            st.pipeline.vectorCode = vector;
            st.spectrum = start;
            kp::ProcessFrame(st, frame.Input(), checks);
            for (int k = 0; k < W; ++k)
                ASSERT_EQ(std::memcmp(&st.spectrum[static_cast<std::size_t>(k)], &expect[static_cast<std::size_t>(k)],
                                      sizeof(kp::SpectrumColumn)),
                          0)
                    << "family " << family << " vector " << vector << " column " << k;
        }
        st.pipeline.vectorCode = true;
    }
}

// One frame from the strip pixels to the spectrum (sampling, averaging, level
// cut, noise, flip, maxima and filters) written out as plainly as they read, one value
// after the other: the reference the optimised pipeline must match to the last
// bit. A strip pixel whose frame column lies outside the frame is black.
struct ReferenceFrame {
    kp::xdata spectrum;
    std::int32_t totalBlue = 0, totalGreen = 0, totalRed = 0;
    double noiseBlue, noiseGreen, noiseRed;

    ReferenceFrame(const kp::State& st, const TestFrame& f, const kp::MenuChecks& checks)
        : spectrum(st.spectrum), noiseBlue(st.noiseBlue), noiseGreen(st.noiseGreen), noiseRed(st.noiseRed) {
        const int W = st.stripWidth, H = st.stripHeight;
        auto column = [&](int k) -> std::array<double, 7>& { return spectrum[static_cast<std::size_t>(k)]; };
        for (int k = 0; k < W; ++k) column(k)[kp::blue] = column(k)[kp::green] = column(k)[kp::red] = 1e-16;
        for (int j = 0; j < H; ++j) {
            for (int k = 0; k < W; ++k) {
                // Column k holds frame column stripLeft + W - 1 - k when flipped.
                const int source = st.flipStrip ? W - 1 - k : k;
                std::int64_t x, at;
                if (st.stripType == kp::stStrip) {
                    x = st.stripLeft + source;
                    at = (static_cast<std::int64_t>(st.stripTop + (st.flipStrip ? H - 1 - j : j)) * f.FW + x) * 3;
                } else {
                    x = st.stripLeft + 1 + source;
                    at = st.lineOffsets[static_cast<std::size_t>(source)];
                }
                std::uint8_t b = 0, g = 0, r = 0;
                if (x >= 0 && x < f.FW) {
                    b = f.bytes[static_cast<std::size_t>(at)];
                    g = f.bytes[static_cast<std::size_t>(at) + 1];
                    r = f.bytes[static_cast<std::size_t>(at) + 2];
                }
                column(k)[kp::blue] += b;
                column(k)[kp::green] += g;
                column(k)[kp::red] += r;
                if (st.totaliserActive) {
                    totalBlue += b;
                    totalGreen += g;
                    totalRed += r;
                }
            }
        }
        if (st.detectNoise) {
            noiseBlue = noiseGreen = noiseRed = 0;
            for (int k = 0; k < f.FW; ++k) {
                const std::size_t at = (static_cast<std::size_t>(f.FH - 3) * f.FW + k) * 3;
                noiseBlue += f.bytes[at];
                noiseGreen += f.bytes[at + 1];
                noiseRed += f.bytes[at + 2];
            }
            noiseBlue /= f.FW;
            noiseGreen /= f.FW;
            noiseRed /= f.FW;
        }
        const double reciprocal = 1.0 / H;
        for (int k = 0; k < W; ++k) {
            auto& c = column(k);
            const double noise[3] = {noiseBlue, noiseGreen, noiseRed};
            for (int i = kp::blue; i <= kp::red; ++i) {
                c[i] *= reciprocal;
                if (st.levelCut > 0 && c[i] < st.levelCut) c[i] = 1.0;
                if (st.detectNoise) {
                    c[i] -= noise[i];
                    if (c[i] < 0) c[i] = 0;
                }
            }
            const double sum = c[kp::blue] + c[kp::green] + c[kp::red];
            c[kp::mean] = static_cast<double>(sum * 0.333333333L);
            c[kp::maximum] = c[kp::green];
            if (c[kp::blue] > c[kp::maximum]) c[kp::maximum] = c[kp::blue];
            if (c[kp::red] > c[kp::maximum]) c[kp::maximum] = c[kp::red];
            const long double f = c[kp::filtered], m = c[kp::maximum], a = c[kp::mean];
            c[kp::filtered] = static_cast<double>(st.aggressiveFilter ? f * 0.95L + m * 0.025L + a * 0.025L
                                                                      : f * 0.8L + m * 0.1L + a * 0.1L);
        }
        auto pass = [&](int index) {
            for (int k = 2; k <= W - 3; ++k) {
                auto v = [&](int i) { return static_cast<long double>(column(i)[static_cast<std::size_t>(index)]); };
                column(k)[static_cast<std::size_t>(index)] = static_cast<double>(
                    0.2L * v(k + 2) + 0.2L * v(k + 1) + 0.2L * v(k - 2) + 0.2L * v(k - 1) + 0.2L * v(k));
            }
        };
        if (checks.horfiltermn) pass(kp::filtered);
        if (checks.peakdetectmn) {
            for (int k = 0; k < W; ++k) column(k)[kp::peak] = column(k)[kp::peak] * 0.5 + column(k)[kp::filtered] * 0.5;
            for (int p = 0; p < 5; ++p) pass(kp::peak);
        }
    }
};

// Random geometries of every strip type (narrow, wide, the widest, flipped,
// partly beyond the frame's left or right edge), random options and frames,
// three frames in a row so the filter and peak values carry over: the
// spectrum, totals and noise floor equal the plain sequential steps bit for bit.
TEST_F(Pipeline, RandomFramesEqualThePlainSequentialStepsBitForBit) {
    std::mt19937 rng(2026);
    auto any = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
    const int widths[] = {1, 4, 5, 6, 7, 9, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 64, 101, 333, 1070, 3002};
    for (int type : {kp::stStrip, kp::stLineUp, kp::stLineDown}) {
        for (int W : widths) {
            const int H = type == kp::stStrip ? any(1, 50) : any(1, std::min(W, 50));
            // Now and then a frame a little narrower than the strip's end, or a
            // strip starting left of the frame: the columns outside are black.
            const int edge = any(0, 3);
            const int left = edge == 1 ? 0 : any(1, 5);
            const int FW = edge == 2 ? std::max(left + 1, left + W - any(1, W / 3 + 1)) : left + W + any(0, 6);
            const int FH = 4 * H + 10;
            TestFrame frame(FW, FH);
            PlaceStrip(st, left, 2 * H + 2, W, H, type, FW);
            std::uniform_real_distribution<double> value(0, 300);
            for (auto& c : st.spectrum) {
                c[kp::filtered] = value(rng);
                c[kp::peak] = value(rng);
            }
            st.flipStrip = any(0, 1);
            st.detectNoise = any(0, 1);
            st.aggressiveFilter = any(0, 1);
            st.totaliserActive = any(0, 1);
            st.levelCut = std::array<int, 4>{0, -1, 40, 200}[static_cast<std::size_t>(any(0, 3))];
            kp::MenuChecks checks = NoOptions();
            checks.horfiltermn = any(0, 1);
            checks.peakdetectmn = any(0, 3) != 0;
            for (int n = 0; n < 3; ++n) {
                // Dark frames now and then, so that the noise floor clamps at 0.
                const int top = any(0, 1) ? 256 : 40;
                for (auto& b : frame.bytes) b = static_cast<std::uint8_t>(any(0, top - 1));
                const ReferenceFrame expect(st, frame, checks);
                const FrameResult out = kp::ProcessFrame(st, frame.Input(), checks);
                ASSERT_FALSE(out.stripOutside) << "type " << type << " W " << W;
                EXPECT_EQ(st.totalBlue, expect.totalBlue);
                EXPECT_EQ(st.totalGreen, expect.totalGreen);
                EXPECT_EQ(st.totalRed, expect.totalRed);
                EXPECT_EQ(st.noiseBlue, expect.noiseBlue);
                EXPECT_EQ(st.noiseRed, expect.noiseRed);
                EXPECT_EQ(st.samplesPerFrame, W * st.stripHeight);
                for (int k = 0; k < W; ++k)
                    for (std::size_t i = 0; i < 7; ++i)
                        ASSERT_EQ(st.spectrum[static_cast<std::size_t>(k)][i],
                                  expect.spectrum[static_cast<std::size_t>(k)][i])
                            << "type " << type << " W " << W << " H " << st.stripHeight << " FW " << FW << " frame "
                            << n << " column " << k << " value " << i << " flip " << st.flipStrip << " filter "
                            << checks.horfiltermn << " peaks " << checks.peakdetectmn;
            }
        }
    }
}

TEST_F(Pipeline, NarrowStripSkipsTheSmoothingButAveragesThePeak) {
    TestFrame frame(10, 4, 10, 20, 30);
    PlaceStrip(st, 2, 2, 4, 1, kp::stStrip, 10);
    kp::MenuChecks checks = NoOptions();
    checks.horfiltermn = true;
    checks.peakdetectmn = true;
    kp::ProcessFrame(st, frame.Input(), checks);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(At(k, kp::filtered), 4.999999998);
        EXPECT_EQ(At(k, kp::peak), 4.999999998 * 0.5);
    }
}

TEST_F(Pipeline, PeakPassesSmoothAWideStrip) {
    TestFrame frame(20, 4, 10, 20, 30);
    PlaceStrip(st, 2, 2, 12, 1, kp::stStrip, 20);
    kp::MenuChecks checks = NoOptions();
    checks.peakdetectmn = true;
    kp::ProcessFrame(st, frame.Input(), checks);
    // A flat wave stays flat through the five passes, up to rounding.
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(At(k, kp::peak), 2.499999999, 1e-12) << k;
    st.spectrum[5][kp::peak] = 100;  // a bump spreads to its neighbours
    kp::ProcessFrame(st, frame.Input(), checks);
    EXPECT_GT(At(3, kp::peak), At(0, kp::peak) + 1);
    EXPECT_LT(At(5, kp::peak), 50.0);
    EXPECT_EQ(At(0, kp::peak), At(11, kp::peak));
}

TEST_F(Pipeline, FreezeKeepsTheSpectrumButUpdatesRateCaptionAndPreview) {
    TestFrame frame(16, 12, 10, 20, 30);
    PlaceStrip(st, 3, 3, 6, 4, kp::stStrip, 16);
    kp::ProcessFrame(st, frame.Input(0), NoOptions());
    const kp::xdata before = st.spectrum;
    TestImage strip(6, 4);
    kp::MenuChecks checks;
    checks.freezemn = true;
    const TestFrame next(16, 12, 1, 2, 3);
    kp::FrameInput in = next.Input(100);
    in.stripImage = strip.Bits();
    const FrameResult out = kp::ProcessFrame(st, in, checks);
    EXPECT_EQ(st.spectrum, before);
    EXPECT_FALSE(out.postMainCommand);
    EXPECT_FALSE(out.postTotaliserUpdate);
    EXPECT_TRUE(out.stripPreviewed);
    EXPECT_EQ(strip.At(5, 3)[2], 3);
    EXPECT_DOUBLE_EQ(st.frameRate, 0.5);
    EXPECT_STREQ(out.caption, "Video size: 16\u00D712 px   0.5 fps   Strip size: 6\u00D74 px");
}

// A source without a frame rate (a picture, a camera's first frame): the
// caption leaves the rate out, also when the strip leaves the frame.
TEST_F(Pipeline, CaptionWithoutRate) {
    TestFrame frame(16, 12, 10, 20, 30);
    PlaceStrip(st, 3, 3, 6, 4, kp::stStrip, 16);
    kp::FrameInput in = frame.Input(100);
    in.showRate = false;
    EXPECT_STREQ(kp::ProcessFrame(st, in, NoOptions()).caption, "Video size: 16\u00D712 px   Strip size: 6\u00D74 px");
    PlaceStrip(st, 14, 3, 6, 4, kp::stStrip, 16);
    const FrameResult out = kp::ProcessFrame(st, in, NoOptions());
    ASSERT_GT(out.columnsOutside, 0);
    EXPECT_EQ(std::string(out.caption),
              "Video size: 16\u00D712 px   Strip size: 6\u00D74 px   Strip leaves the frame: " +
                  std::to_string(out.columnsOutside) + " columns black");
}

TEST_F(Pipeline, TotalsOnlyWhileTheTotaliserIsActive) {
    TestFrame frame(16, 12, 10, 20, 30);
    PlaceStrip(st, 3, 3, 6, 4, kp::stStrip, 16);
    FrameResult out = kp::ProcessFrame(st, frame.Input(), NoOptions());
    EXPECT_EQ(st.totalBlue + st.totalGreen + st.totalRed + st.totalAll, 0);
    EXPECT_FALSE(out.postTotaliserUpdate);
    st.totaliserActive = true;
    out = kp::ProcessFrame(st, frame.Input(), NoOptions());
    EXPECT_EQ(st.totalBlue, 240);
    EXPECT_EQ(st.totalGreen, 480);
    EXPECT_EQ(st.totalRed, 720);
    EXPECT_EQ(st.totalAll, 1440);
    EXPECT_TRUE(out.postTotaliserUpdate);
    EXPECT_TRUE(out.postMainCommand);
}

std::uint32_t FixedTick() { return 5000; }

TEST_F(Pipeline, FrameRate) {
    const struct {
        std::uint32_t last, now;
        double before, after;
    } rows[] = {
        {1000, 1100, 0.0, 0.5},
        {1000, 1100, 10.0, 10.0},     // steady at 10 fps
        {1000, 1000, 7.0, 7.0},       // same millisecond: rate kept
        {0xFFFFFFF6u, 90, 0.0, 0.5},  // the tick wrapped: 100 ms
        {0, 0xFFFFFFFFu, 0.0, 0.05 / 4294967.295},
    };
    for (const auto& r : rows) {
        st.lastFrameTick = r.last;
        st.frameRate = r.before;
        kp::ProcessFrame(st, TestFrame(4, 4).Input(r.now), NoOptions());
        EXPECT_NEAR(st.frameRate, r.after, 1e-12) << r.last << " -> " << r.now;
        EXPECT_TRUE(std::isfinite(st.frameRate));
        EXPECT_EQ(st.lastFrameTick, r.now);
    }
    const TestFrame small(4, 4);
    kp::FrameInput in = small.Input(100);
    in.freshTick = FixedTick;
    const FrameResult out = kp::ProcessFrame(st, in, NoOptions());
    EXPECT_EQ(st.lastFrameTick, 5000u);
    EXPECT_EQ(out.widthMax, 4);
    EXPECT_TRUE(out.stripOutside);  // no strip placed yet: arrays are empty
}

TEST_F(Pipeline, LiveImageFollowsTheFrameWhenDue) {
    TestFrame frame(6, 4, 1, 2, 3);
    frame.Set(5, 3, 7, 8, 9);
    PlaceStrip(st, 2, 2, 3, 1, kp::stStrip, 6);
    const struct {
        bool checked;
        int w, h;
        std::uint32_t next, tick;
        int interval;
        bool refreshed;
    } rows[] = {
        {true, 6, 4, 99, 100, 0, true},        {true, 3, 8, 99, 100, 0, true},  // same pixel count: copied in order
        {true, 6, 4, 100, 100, 0, false},                                       // not later than the refresh point
        {false, 6, 4, 0, 100, 0, false},       {true, 6, 5, 0, 100, 0, false},
        {true, 6, 4, 0xFFFFFFF0u, 5, 0, true},  // the tick wrapped since the last refresh
        {true, 6, 4, 0, 100, 250, true},
    };
    for (const auto& r : rows) {
        TestImage live(r.w, r.h);
        kp::MenuChecks checks = NoOptions();
        checks.livevideowindmn = r.checked;
        st.nextLiveRefresh = r.next;
        st.liveRefreshInterval = r.interval;
        kp::FrameInput in = frame.Input(r.tick);
        in.liveImage = live.Bits();
        const FrameResult out = kp::ProcessFrame(st, in, checks);
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " next " << r.next << " tick " << r.tick);
        EXPECT_EQ(out.liveImageRefreshed, r.refreshed);
        if (r.refreshed) {
            EXPECT_EQ(st.nextLiveRefresh, r.tick + static_cast<std::uint32_t>(r.interval));
            const std::uint8_t* last = live.At(r.w - 1, r.h - 1);
            EXPECT_EQ(last[0], 7);
            EXPECT_EQ(last[2], 9);
            EXPECT_EQ(last[3], 0xAB);  // the fourth byte is never written
            EXPECT_EQ(live.At(0, 0)[1], 2);
        } else {
            EXPECT_EQ(st.nextLiveRefresh, r.next);
            EXPECT_EQ(live.At(0, 0)[0], 0xAB);
        }
    }
}

TEST_F(Pipeline, StripPreviewPaintsTheUnflippedStrip) {
    TestFrame frame(12, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) frame.Set(x, y, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 1);
    st.flipStrip = true;
    kp::MenuChecks checks;

    PlaceStrip(st, 3, 2, 5, 3, kp::stStrip, 12);
    TestImage rect(5, 3);
    kp::FrameInput in = frame.Input();
    in.stripImage = rect.Bits();
    EXPECT_TRUE(kp::ProcessFrame(st, in, checks).stripPreviewed);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(rect.At(k, j)[0], 2 + k);
            EXPECT_EQ(rect.At(k, j)[1], 1 + j);
            EXPECT_EQ(rect.At(k, j)[3], 0xAB);
        }

    PlaceStrip(st, 3, 2, 5, 3, kp::stLineDown, 12);
    TestImage line(5, 4);
    in.stripImage = line.Bits();
    kp::ProcessFrame(st, in, checks);
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(line.At(k, j)[0], 3 + k);      // the line types start at column left, row top
            EXPECT_EQ(line.At(k, j)[1], 2 + k / 2);  // and fall one row every 2 columns
        }

    TestImage small(2, 1);  // an image not yet resized is clipped, not overrun
    in.stripImage = small.Bits();
    kp::ProcessFrame(st, in, checks);
    EXPECT_EQ(small.At(1, 0)[0], 4);

    checks.previewstripmn = false;
    TestImage off(5, 4);
    in.stripImage = off.Bits();
    EXPECT_FALSE(kp::ProcessFrame(st, in, checks).stripPreviewed);
    EXPECT_EQ(off.At(0, 0)[0], 0xAB);
}

TEST_F(Pipeline, StripOutsideTheFrameBufferIsNotRead) {
    const struct {
        int left, top, width, height, type, videoWidth;
        int FW, FH;
        bool fits;
        int outside;  // columns beyond the left or right edge, read as black
    } rows[] = {
        {1, 2, 10, 4, kp::stStrip, 10, 10, 5, true, 0},               // last row is the bottom row
        {1, 2, 10, 5, kp::stStrip, 10, 10, 5, false, 0},              // one row below the frame
        {0, 2, 10, 4, kp::stStrip, 10, 10, 5, true, 1},               // left 0: column 0 lies left of the frame
        {0, 1, 10, 4, kp::stStrip, 10, 10, 5, true, 1},               // ... also on row 0
        {1, 0, 10, 4, kp::stStrip, 10, 10, 5, false, 0},              // top 0: row -1
        {5, 2, 10, 4, kp::stStrip, 10, 10, 5, true, 4},               // past the right edge of the last row
        {5, 2, 10, 3, kp::stStrip, 10, 10, 5, true, 4},               // past the right edge, not the last row
        {11, 2, 3, 3, kp::stStrip, 10, 10, 5, false, 0},              // wholly right of the frame
        {220, 237, 1070, 50, kp::stStrip, 1280, 1280, 300, true, 9},  // the default strip on a 1280 camera
        {1, 1, 4, 4, kp::stLineUp, 10, 10, 5, true, 0},               // rises from row 4 (the bottom row)
        {1, 2, 4, 4, kp::stLineUp, 10, 10, 5, false, 0},              // starts on row 5
        {1, 0, 4, 3, kp::stLineUp, 10, 10, 5, false, 0},              // climbs above row 0
        {1, 2, 3, 5, kp::stLineDown, 10, 10, 5, true, 0},             // falls from row 2 to row 4
        {1, 2, 4, 5, kp::stLineDown, 10, 10, 5, false, 0},            // ... and one row further
        {1, 2, 8, 2, kp::stLineDown, 40, 10, 5, false, 0},            // lineOffsets for 40-pixel rows
        {8, 1, 5, 1, kp::stLineDown, 10, 10, 5, true, 3},             // columns 10..12 lie right of the frame
        {-2, 1, 5, 1, kp::stLineUp, 10, 10, 5, true, 2},              // columns -2 and -1 lie left of it
        {10, 1, 2, 1, kp::stLineDown, 10, 10, 5, false, 0},           // wholly right of the frame
        {1, 2, 3, 1, kp::stStrip, 10, 3, 1, false, 0},
        {1, 1, 3, 1, kp::stStrip, 10, 3, 1, true, 0},  // one row
        {1, 1, 1, 1, kp::stStrip, 1, 1, 1, true, 0},
        {2, 1, 1, 1, kp::stStrip, 1, 1, 1, false, 0},
        {-3, 1, 1, 1, kp::stStrip, 1, 1, 1, false, 0},
    };
    for (const auto& r : rows) {
        kp::Initialise(st);
        PlaceStrip(st, r.left, r.top, r.width, r.height, r.type, r.videoWidth);
        for (auto& c : st.spectrum) c.fill(-1);
        TestFrame frame(r.FW, r.FH, 5, 5, 5);
        TestImage strip(r.width, 4);
        st.detectNoise = true;
        st.noiseRed = -2;
        kp::FrameInput in = frame.Input();
        in.stripImage = strip.Bits();
        const FrameResult out = kp::ProcessFrame(st, in, kp::MenuChecks{});
        SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.width << "," << r.height << " type "
                                        << r.type << " in " << r.FW << "x" << r.FH);
        EXPECT_EQ(kp::StripFitsFrame(st, r.FW, r.FH, 0, frame.bytes.size()), r.fits);
        EXPECT_EQ(out.stripOutside, !r.fits);
        EXPECT_EQ(out.columnsOutside, r.outside);
        EXPECT_EQ(std::string(out.caption).find("Strip leaves the frame") != std::string::npos, r.outside > 0);
        EXPECT_EQ(out.postMainCommand, r.fits);
        EXPECT_EQ(out.stripPreviewed, r.fits);
        EXPECT_EQ(At(0, kp::blue) == -1.0, !r.fits);
        EXPECT_EQ(st.samplesPerFrame, r.fits ? st.stripWidth * st.stripHeight : 0);
        EXPECT_EQ(st.noiseRed, r.fits && r.FH >= 3 ? 5.0 : -2.0);  // no noise row in frames under 3 rows
    }
}

// Strip columns past the frame's right (or left) edge are black; none takes
// the pixels that follow in the buffer, which belong to the next row.
TEST_F(Pipeline, ColumnsPastTheFrameEdgeAreBlackNotTheNextRow) {
    TestFrame frame(12, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x)
            frame.Set(x, y, static_cast<std::uint8_t>(10 + x), static_cast<std::uint8_t>(100 + 10 * y), 7);
    const struct {
        int left, top, width, height, type;
        bool flip;
        int firstX;  // frame column of strip column 0
        int inside;  // columns [0, inside) or, with firstInside, [firstInside, width) lie in the frame
        int firstInside;
        double green;  // green of an inside column: the mean over the strip's rows
    } rows[] = {
        {9, 3, 6, 2, kp::stStrip, false, 8, 4, 0, 125.0},       // frame columns 8..13 on rows 2, 3
        {9, 3, 6, 2, kp::stStrip, true, 8, 4, 0, 125.0},        // the same, stored rotated
        {10, 2, 5, 1, kp::stLineDown, false, 10, 2, 0, 120.0},  // line columns 10..14 on row 2
        {10, 2, 5, 1, kp::stLineUp, true, 10, 2, 0, 120.0},
        {0, 2, 3, 1, kp::stStrip, false, -1, 3, 1, 110.0},  // left 0: frame column -1 first
    };
    for (const auto& r : rows) {
        kp::Initialise(st);
        st.flipStrip = r.flip;
        const kp::StripTableResult tables = PlaceStrip(st, r.left, r.top, r.width, r.height, r.type, 12);
        TestImage preview(tables.stripImageWidth, tables.stripImageHeight);
        kp::FrameInput in = frame.Input();
        in.stripImage = preview.Bits();
        const FrameResult out = kp::ProcessFrame(st, in, kp::MenuChecks{});
        SCOPED_TRACE(testing::Message() << "left " << r.left << " type " << r.type << " flip " << r.flip);
        const int end = r.firstInside > 0 ? r.width : r.inside;
        ASSERT_FALSE(out.stripOutside);
        EXPECT_EQ(out.columnsOutside, r.width - (end - r.firstInside));
        EXPECT_NE(std::string(out.caption)
                      .find("Strip leaves the frame: " + std::to_string(out.columnsOutside) + " columns black"),
                  std::string::npos);
        for (int k = 0; k < r.width; ++k) {
            // The spectrum is in frame column order even when the strip is stored rotated.
            const int c = r.flip ? r.width - 1 - k : k;
            const int x = r.firstX + c;
            const bool inFrame = c >= r.firstInside && c < end;
            SCOPED_TRACE(testing::Message() << "column " << c << " frame x " << x);
            if (inFrame) {
                EXPECT_EQ(At(k, kp::blue), 10.0 + x);
                EXPECT_EQ(At(k, kp::green), r.green);
            } else {
                EXPECT_LT(At(k, kp::blue), 1e-15);
                EXPECT_LT(At(k, kp::green), 1e-15);
                EXPECT_LT(At(k, kp::red), 1e-15);
            }
            for (int j = 0; j < st.stripHeight; ++j) {
                const kp::Pixel& p = st.stripPixels[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
                const int stored = r.flip ? r.width - 1 - k : k;  // the stored pixel's unrotated column
                if (!(stored >= r.firstInside && stored < end)) {
                    EXPECT_EQ(p.b + p.g + p.r, 0) << "row " << j;
                }
            }
            // The preview is unrotated: image column c is strip column c.
            for (int j = 0; j < tables.stripImageHeight; ++j) {
                const std::uint8_t* px = preview.At(c, j);
                if (inFrame) {
                    EXPECT_EQ(px[0], 10 + x);
                } else {
                    EXPECT_EQ(px[0] + px[1] + px[2], 0);
                }
                EXPECT_EQ(px[3], 0xAB);
            }
        }
    }
}

// A driver may pad its rows: every result (spectrum, strip, noise, live image,
// preview) is the one of the same pixels in packed rows, and the padding
// (bright 0xFF here) never shows.
TEST_F(Pipeline, PaddedRowsGiveTheSameResultsAsPackedRows) {
    TestFrame frame(24, 10);
    std::mt19937 rng(7);
    for (std::uint8_t& b : frame.bytes) b = static_cast<std::uint8_t>(rng() % 200);
    struct Run {
        std::vector<kp::SpectrumColumn> spectrum;
        std::vector<kp::Pixel> strip;
        std::vector<std::uint8_t> live, preview;
        double noise[3];
    };
    const auto run = [&](int type, bool flip, const std::uint8_t* data, std::size_t size, int bytesPerLine) {
        kp::Initialise(st);
        st.flipStrip = flip;
        st.detectNoise = true;
        const kp::StripTableResult tables = PlaceStrip(st, 3, 3, 17, 6, type, 24);
        TestImage live(24, 10), preview(tables.stripImageWidth, tables.stripImageHeight);
        kp::MenuChecks checks;
        checks.livevideowindmn = true;
        checks.previewstripmn = true;
        st.nextLiveRefresh = 0;
        kp::FrameInput in = frame.Input(100);
        in.data = data;
        in.size = size;
        in.bytesPerLine = bytesPerLine;
        in.liveImage = live.Bits();
        in.stripImage = preview.Bits();
        const FrameResult out = kp::ProcessFrame(st, in, checks);
        EXPECT_FALSE(out.stripOutside);
        EXPECT_TRUE(out.liveImageRefreshed);
        EXPECT_TRUE(out.stripPreviewed);
        Run r{{st.spectrum.begin(), st.spectrum.begin() + st.stripWidth}, {}, live.bits, preview.bits, {}};
        for (int j = 0; j < st.stripHeight; ++j)
            r.strip.insert(r.strip.end(), st.stripPixels[static_cast<std::size_t>(j)].begin(),
                           st.stripPixels[static_cast<std::size_t>(j)].begin() + st.stripWidth);
        r.noise[0] = st.noiseBlue;
        r.noise[1] = st.noiseGreen;
        r.noise[2] = st.noiseRed;
        return r;
    };
    for (int type : {kp::stStrip, kp::stLineUp, kp::stLineDown})
        for (bool flip : {false, true})
            for (int pad : {1, 8, 200}) {
                SCOPED_TRACE(testing::Message() << "type " << type << " flip " << flip << " pad " << pad);
                const Run packed = run(type, flip, frame.bytes.data(), frame.bytes.size(), 0);
                const std::vector<std::uint8_t> padded = frame.Padded(pad);
                const Run got = run(type, flip, padded.data(), padded.size(), 24 * 3 + pad);
                ASSERT_EQ(got.spectrum.size(), packed.spectrum.size());
                for (std::size_t k = 0; k < got.spectrum.size(); ++k)
                    for (std::size_t i = 0; i < got.spectrum[k].size(); ++i)
                        EXPECT_EQ(got.spectrum[k][i], packed.spectrum[k][i]) << "column " << k << " index " << i;
                ASSERT_EQ(got.strip.size(), packed.strip.size());
                for (std::size_t k = 0; k < got.strip.size(); ++k)
                    EXPECT_TRUE(std::memcmp(&got.strip[k], &packed.strip[k], 3) == 0) << "strip pixel " << k;
                EXPECT_EQ(got.live, packed.live);
                EXPECT_EQ(got.preview, packed.preview);
                EXPECT_EQ(std::memcmp(got.noise, packed.noise, sizeof got.noise), 0);
            }
}

// A stride shorter than a row would make rows overlap, and a padded frame
// needs more bytes than a packed one: neither is read.
TEST_F(Pipeline, BadStrideOrBufferTooShortForItIsNotRead) {
    TestFrame frame(10, 5, 5, 5, 5);
    const std::vector<std::uint8_t> padded = frame.Padded(6);
    const struct {
        int type, bytesPerLine;
        std::size_t size;
        bool fits;
    } rows[] = {
        {kp::stStrip, 29, 150, false},   // one byte short of a row
        {kp::stStrip, -30, 150, false},  // nonsense
        {kp::stStrip, 36, padded.size(), true},
        {kp::stStrip, 36, 150, false},  // the packed size: the strip's last row lies past it
        {kp::stLineDown, 36, 150, false},
        {kp::stLineDown, 36, padded.size(), true},
        {kp::stLineDown, 36, padded.size() - 1, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " stride " << r.bytesPerLine << " size " << r.size);
        kp::Initialise(st);
        PlaceStrip(st, 1, r.type == kp::stStrip ? 1 : 0, 10, 5, r.type, 10);  // both reach the bottom row's end
        st.nextLiveRefresh = 0;
        TestImage live(10, 5);
        kp::MenuChecks checks = NoOptions();
        checks.livevideowindmn = true;
        kp::FrameInput in = frame.Input(100);
        in.data = padded.data();
        in.bytesPerLine = r.bytesPerLine;
        in.size = r.size;
        in.liveImage = live.Bits();
        const FrameResult out = kp::ProcessFrame(st, in, checks);
        EXPECT_EQ(kp::StripFitsFrame(st, 10, 5, r.bytesPerLine, r.size), r.fits);
        EXPECT_EQ(out.stripOutside, !r.fits);
        EXPECT_EQ(out.liveImageRefreshed, r.fits);  // the whole frame is needed for the live image
    }
}

TEST_F(Pipeline, ShortBufferOrMissingFrameIsNotRead) {
    TestFrame frame(10, 5, 5, 5, 5);
    PlaceStrip(st, 1, 2, 10, 4, kp::stStrip, 10);
    kp::FrameInput in = frame.Input();
    in.size -= 1;  // the component reported more than it delivered
    EXPECT_TRUE(kp::ProcessFrame(st, in, NoOptions()).stripOutside);
    in.data = nullptr;
    in.size = 0;
    EXPECT_TRUE(kp::ProcessFrame(st, in, NoOptions()).stripOutside);
    in = frame.Input();
    in.FH = 0;
    EXPECT_TRUE(kp::ProcessFrame(st, in, NoOptions()).stripOutside);
    // A frame size whose byte count does not fit in 64 bits: only the real buffer counts.
    st.detectNoise = true;
    in = frame.Input();
    in.FW = in.FH = 2147483647;
    TestImage live(1, 1);
    in.liveImage = live.Bits();
    kp::MenuChecks checks = NoOptions();
    checks.livevideowindmn = true;
    const FrameResult out = kp::ProcessFrame(st, in, checks);
    EXPECT_FALSE(out.liveImageRefreshed);
    EXPECT_TRUE(out.stripOutside);
}

}  // namespace
