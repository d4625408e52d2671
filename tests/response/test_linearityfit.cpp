// Fitting the transfer curve to exposure series of a known camera: 8-bit
// codes with noise, rows of different brightness, some columns saturated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "response/linearityfit.h"
#include "response/transfer.h"

namespace {

using response::ExposureFrame;
using response::Linearity;
using response::TransferCurve;

// A strip of W columns and H rows of a steady lamp at each exposure: the
// light of column k, channel c is level(k, c) * exposure * row factor (a slit
// image is dimmer at its edges), on a dark of 2 with noise of 1.5 (linear
// units), encoded by `camera` and rounded to whole codes.
std::vector<ExposureFrame> Series(const Linearity& camera, const std::vector<double>& exposures,
                                  double brightest = 120) {
    const int W = 40, H = 16;
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.5);
    std::vector<ExposureFrame> out;
    for (double e : exposures) {
        ExposureFrame f;
        f.exposure = e;
        f.width = W;
        f.height = H;
        for (int j = 0; j < H; ++j) {
            const double row = 0.8 + 0.2 * std::sin(3.14159 * j / (H - 1));
            for (int k = 0; k < W; ++k) {
                for (int c = 0; c < 3; ++c) {
                    const double level = brightest * (0.1 + 0.9 * k / (W - 1)) * (1.0 - 0.25 * c);
                    const double light = std::clamp(2 + level * e * row + noise(rng), 0.0, 255.0);
                    f.pixels.push_back(static_cast<std::uint8_t>(std::lround(response::ToCode(camera, light))));
                }
            }
        }
        out.push_back(std::move(f));
    }
    return out;
}

TEST(LinearityFit, RecoversTheCameraCurveFromAnExposureSeries) {
    // Exposures from 0.25 to 2: the brightest columns saturate at the top.
    const std::vector<double> exposures = {0.25, 0.4, 0.6, 0.9, 1.3, 2.0};
    struct Case {
        Linearity camera;
        TransferCurve chosen;
    };
    const Case cases[] = {
        {{TransferCurve::None, 2.2}, TransferCurve::None},     {{TransferCurve::Srgb, 2.2}, TransferCurve::Srgb},
        {{TransferCurve::Rec709, 2.2}, TransferCurve::Rec709}, {{TransferCurve::Gamma, 1.8}, TransferCurve::Gamma},
        {{TransferCurve::Gamma, 2.6}, TransferCurve::Gamma},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(response::CurveLabel(c.camera));
        const auto series = Series(c.camera, exposures);
        const response::LinearityFit fit = response::FitLinearity(series);
        ASSERT_TRUE(fit.ok) << fit.problem;
        EXPECT_EQ(fit.best.curve, c.chosen);
        if (c.chosen == TransferCurve::Gamma) {
            EXPECT_NEAR(fit.gamma, c.camera.gamma, 0.02 * c.camera.gamma);
        }
        if (c.chosen == TransferCurve::None) {
            EXPECT_NEAR(fit.gamma, 1.0, 0.02);
        }
        // Linearised, the signal is proportional to the exposure within 2 %;
        // the raw codes of an encoding camera are far from it.
        EXPECT_LT(fit.residual, 0.02);
        EXPECT_LE(fit.residual, response::Residual(series, c.camera) * 1.5 + 1e-3);
        if (c.chosen != TransferCurve::None) {
            EXPECT_GT(fit.tried[0].residual, 0.05);
        }
        EXPECT_GT(fit.usedSignals, 40);
    }
}

TEST(LinearityFit, SaysWhyASeriesCannotBeFitted) {
    const Linearity srgb{TransferCurve::Srgb, 2.2};
    auto mixed = Series(srgb, {0.5, 1, 2});
    mixed[1].width = 20;
    auto broken = Series(srgb, {0.5, 1, 2});
    broken[2].pixels.pop_back();
    struct Case {
        const char* what;
        std::vector<ExposureFrame> series;
        const char* says;
    };
    const Case cases[] = {
        {"two exposures", Series(srgb, {0.5, 1}), "three exposures"},
        {"an exposure of 0", Series(srgb, {0.5, 0, 2}), "above 0"},
        {"a NaN exposure", Series(srgb, {0.5, std::nan(""), 2}), "above 0"},
        {"strips of two sizes", mixed, "no strip"},
        {"a short frame", broken, "no strip"},
        {"all dark", Series(srgb, {0.01, 0.02, 0.04}, 1), "well above the dark"},
        {"all saturated", Series(srgb, {20, 40, 80}), "unsaturated"},
        {"too narrow a range", Series(srgb, {1, 1.2, 1.4}), "twice the smallest"},
        {"none", {}, "three exposures"},
    };
    for (const Case& c : cases) {
        const response::LinearityFit fit = response::FitLinearity(c.series);
        EXPECT_FALSE(fit.ok) << c.what;
        EXPECT_NE(fit.problem.find(c.says), std::string::npos) << c.what << ": " << fit.problem;
    }
}

}  // namespace

TEST(LinearityFit, SeriesExposuresStayInTheControlsRangeAndSteps) {
    struct Case {
        int current, minimum, maximum, step;
        std::vector<int> want;
    };
    const Case cases[] = {
        {250, 3, 2047, 1, {63, 100, 158, 250, 400}},
        {2000, 3, 2047, 1, {500, 800, 1260, 2000, 2047}},
        {10, 3, 2047, 1, {3, 4, 6, 10, 16}},
        {250, 3, 2047, 10, {63, 103, 153, 253, 403}},
        {5000, 1, 100, 1, {25, 40, 63, 100}},  // current beyond the range: from its top
        {5, 5, 6, 1, {5, 6}},                  // too narrow for a series
        {5, 9, 1, 1, {}},                      // a range the driver got wrong
    };
    for (const Case& c : cases)
        EXPECT_EQ(response::SeriesExposures(c.current, c.minimum, c.maximum, c.step), c.want) << c.current;
}
