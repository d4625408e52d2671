// Absorbance measured the way a user measures it: frames with known content
// (a dark, a lamp as reference, the lamp times a known transmittance curve,
// with camera-like noise) go through the frame pipeline, the dark and the
// reference are averaged, and the sample is shown as transmittance and
// absorbance. Also: scan averaging reduces the noise by the square root of K.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/konstatyapremenne.h"
#include "frame_fixture.h"
#include "measurement/measurement.h"
#include "tests/support/ownstate.h"

using namespace measurement;

namespace {

constexpr int FW = 320, FH = 60;
constexpr int Left = 10, Top = 5, W = 300, H = 50;
constexpr double DarkLevel = 10.0;
const double ChannelScale[3] = {0.6, 1.0, 0.8};  // blue, green, red of the lamp

// The lamp's green light in column k (counts above the dark):
//   0..14     no light at all (R - D under the noise threshold: undefined)
//   15..139   a smooth hump between 60 and 200 counts
//   140..149  a line far beyond full scale (saturated: undefined)
//   150..299  the hump again
double Lamp(int k) {
    if (k < 15) return 0.0;
    if (k >= 140 && k < 150) return 400.0;
    return 60.0 + 140.0 * std::pow(std::sin(3.14159265358979 * (k - 15) / 285.0), 2);
}

// The sample's transmittance: a smooth curve from 8 % (columns 0, 100, 200)
// to 100 % (50, 150, 250), and a completely opaque band (250..269) where
// absorbance is undefined. The sample's light stays well above the noise
// threshold elsewhere, so which columns are undefined is certain.
double Transmittance(int k) {
    if (k >= 250 && k < 270) return 0.0;
    return 0.08 + 0.92 * (0.5 + 0.5 * std::cos(2 * 3.14159265358979 * (k - 50) / 100.0));
}

// Camera-like noise: read noise of 1.2 counts and shot noise of 8 electrons
// per count, rounded to whole counts and clipped to 0..255.
struct Camera {
    std::mt19937 rng{12345};
    std::uint8_t Pixel(double light) {
        std::normal_distribution<double> n(0.0, std::sqrt(1.44 + std::max(light, 0.0) / 8.0));
        const double v = std::round(DarkLevel + light + n(rng));
        return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    // A frame whose strip columns carry light(k) times the channel scale.
    template <typename Light>
    TestFrame Frame(Light light) {
        TestFrame f(FW, FH);
        for (int y = 0; y < FH; ++y)
            for (int x = 0; x < FW; ++x) {
                const int k = x - Left;
                const double l = (k >= 0 && k < W) ? light(k) : 0.0;
                f.Set(x, y, Pixel(l * ChannelScale[0]), Pixel(l * ChannelScale[1]), Pixel(l * ChannelScale[2]));
            }
        return f;
    }
};

class Absorbance : public testing::Test {
  protected:
    std::unique_ptr<kp::State> own_ = NewState();
    kp::State& st = *own_;

    void SetUp() override {
        st.levelCut = -1;
        st.detectNoise = false;
        PlaceStrip(st, Left + 1, Top + 1, W, H, kp::stStrip, FW);
        ASSERT_EQ(st.stripWidth, W);
        ASSERT_EQ(st.stripHeight, H);
        flags.assign(W, 0);
    }
    void TearDown() override { kp::Release(st); }

    // One frame through the pipeline; its saturation flags into flags.
    void Run(const TestFrame& f) {
        const kp::FrameResult r = kp::ProcessFrame(st, f.Input(), NoOptions());
        ASSERT_FALSE(r.stripOutside);
        CountSaturated(st.stripPixels, W, H, flags.data());
    }
    template <typename Light>
    StoredSpectrum Store(Light light, int frames) {
        FrameAverager avg;
        avg.Reset(W, frames);
        for (int i = 0; i < frames; ++i) {
            Run(camera.Frame(light));
            avg.Add(st.spectrum.data(), flags.data(), W);
        }
        EXPECT_TRUE(avg.Done());
        return avg.Result(CurrentGeometry(st, FW, FH), 250);
    }

    Camera camera;
    std::vector<std::uint8_t> flags;
};

TEST_F(Absorbance, KnownTransmittanceIsMeasuredWithinOneHundredthAndUndefinedWhereTheRuleSays) {
    const int N = 20;
    const StoredSpectrum dark = Store([](int) { return 0.0; }, N);
    const StoredSpectrum reference = Store(Lamp, N);
    EXPECT_EQ(GeometryMismatch(reference, CurrentGeometry(st, FW, FH), "reference"), "");
    auto sample = [](int k) { return Lamp(k) * Transmittance(k); };

    for (DisplayMode mode : {DisplayMode::Transmittance, DisplayMode::Absorbance}) {
        SCOPED_TRACE(DisplayModeName(mode));
        Processor p;
        p.Configure(W, ProcessorSettings{mode, N, 0}, &dark, &reference);
        int shown = 0;
        for (int i = 0; i < N; ++i) {
            Run(camera.Frame(sample));
            shown += p.AddFrame(st.spectrum.data(), flags.data(), W);
        }
        ASSERT_EQ(shown, 1);  // one block of N scans

        int compared = 0;
        for (int k = 0; k < W; ++k) {
            const double T = Transmittance(k);
            const bool saturated = k >= 140 && k < 150;
            const bool noLight = k < 15;
            const bool opaque = k >= 250 && k < 270;
            const bool undefined = saturated || noLight || (mode == DisplayMode::Absorbance && opaque);
            for (int c = 0; c < Channels; ++c) {
                SCOPED_TRACE(testing::Message() << "column " << k << " channel " << c);
                const double v = p.Values()[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)];
                ASSERT_TRUE(std::isfinite(v));
                ASSERT_EQ(p.IsDefined(k, c), !undefined);
                if (undefined) continue;
                const double scale =
                    c == 3 ? (ChannelScale[0] + ChannelScale[1] + ChannelScale[2]) / 3 : ChannelScale[c];
                const bool inRange = T >= 0.1 && Lamp(k) * scale >= 0.2 * FullScale;
                if (mode == DisplayMode::Transmittance) {
                    if (opaque) {
                        EXPECT_NEAR(v, 0.0, 1.0);
                    }
                    if (inRange) {
                        EXPECT_NEAR(v, 100.0 * T, 100.0 * T * (std::pow(10.0, 0.01) - 1));
                    }
                } else if (inRange) {
                    EXPECT_NEAR(v, -std::log10(T), 0.01);
                    ++compared;
                }
            }
        }
        if (mode == DisplayMode::Absorbance) {
            EXPECT_GT(compared, 300);
        }
    }
}

TEST(ScanAveraging, KNoisyFramesReduceTheNoiseBySquareRootOfK) {
    constexpr int Columns = 3000;
    std::mt19937 rng(99);
    std::normal_distribution<double> noise(0.0, 3.0);
    std::vector<Column4> frame(Columns);
    auto noiseOf = [&](int K) {
        Processor p;
        p.Configure(Columns, ProcessorSettings{DisplayMode::Intensity, K, 0}, nullptr, nullptr);
        double sum2 = 0;
        long n = 0;
        for (int block = 0; block < 4; ++block) {
            for (int i = 0; i < K; ++i) {
                for (Column4& c : frame)
                    for (double& v : c) v = std::round(100.0 + noise(rng));  // whole counts, as a camera gives
                const bool shown = p.AddFrame(frame.data(), nullptr, Columns);
                EXPECT_EQ(shown, i == K - 1);
            }
            for (const Column4& c : p.Values()) {
                sum2 += (c[1] - 100.0) * (c[1] - 100.0);
                ++n;
            }
        }
        return std::sqrt(sum2 / static_cast<double>(n));
    };
    const double one = noiseOf(1);
    for (int K : {4, 16, 100}) {
        SCOPED_TRACE(K);
        EXPECT_NEAR(one / noiseOf(K), std::sqrt(K), 0.1 * std::sqrt(K));
    }
}

}  // namespace
