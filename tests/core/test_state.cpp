#include <gtest/gtest.h>

#include "app/appstate.h"

namespace {

TEST(MeasurementState, InitialiseSetsStartValuesAndKeepsConfigPaths) {
    kp::verticalZoom = 3;
    kp::frameRateSetting = 30;
    kp::liveRefreshInterval = 1000;
    kp::colourizedWave = 0;
    kp::cursorX = 17;
    kp::stripWidth = 9;
    kp::frameRate = 12.5;
    kp::detectNoise = true;
    kp::exposure = 5;
    kp::statusText = "x";
    kp::configDir = "/home/u/.config/fernwick/orvex";
    kp::currentConfigFile = "/home/u/.config/fernwick/orvex/a.cfg";
    kp::ResizeArrays(10, 3);

    kp::Initialise();
    EXPECT_EQ(kp::verticalZoom, 1.0);
    EXPECT_EQ(kp::frameRateSetting, 10);
    EXPECT_EQ(kp::liveRefreshInterval, 0);
    EXPECT_EQ(kp::colourizedWave, 5);
    EXPECT_EQ(kp::cursorX, 0);
    EXPECT_EQ(kp::stripWidth, 0);
    EXPECT_EQ(kp::frameRate, 0.0);
    EXPECT_FALSE(kp::detectNoise);
    EXPECT_EQ(kp::exposure, 0);
    EXPECT_TRUE(kp::statusText.empty());
    EXPECT_TRUE(kp::spectrum.empty());
    EXPECT_TRUE(kp::stripPixels.empty());
    for (const auto& h : kp::history) EXPECT_TRUE(h.empty());
    // Set from HOME by the configuration code, which may run first.
    EXPECT_EQ(kp::configDir, "/home/u/.config/fernwick/orvex");
    EXPECT_EQ(kp::currentConfigFile, "/home/u/.config/fernwick/orvex/a.cfg");

    kp::Release();
    EXPECT_TRUE(kp::configDir.empty());
    EXPECT_TRUE(kp::currentConfigFile.empty());
}

TEST(MeasurementState, ResizeKeepsSurvivingColumnsAndZeroFillsNewOnes) {
    kp::Initialise();
    kp::ResizeArrays(100, 4);
    for (std::size_t k = 0; k < kp::spectrum.size(); ++k) {
        kp::spectrum[k][kp::filtered] = 1.0 + static_cast<double>(k);
        kp::spectrum[k][kp::peak] = 2.0 + static_cast<double>(k);
        kp::history[50][k][kp::mean] = 3.0;
    }
    kp::stripPixels[4][100] = kp::Pixel{1, 2, 3};

    kp::ResizeArrays(120, 6);
    ASSERT_EQ(kp::spectrum.size(), 121u);
    ASSERT_EQ(kp::referenceSpectrum.size(), 121u);
    ASSERT_EQ(kp::referenceWave.size(), 121u);
    ASSERT_EQ(kp::stripPixels.size(), 7u);
    for (const auto& row : kp::stripPixels) EXPECT_EQ(row.size(), 121u);
    for (const auto& h : kp::history) EXPECT_EQ(h.size(), 121u);
    for (std::size_t k = 0; k <= 120; ++k) {
        const double f = k <= 100 ? 1.0 + static_cast<double>(k) : 0.0;
        const double p = k <= 100 ? 2.0 + static_cast<double>(k) : 0.0;
        EXPECT_EQ(kp::spectrum[k][kp::filtered], f) << k;
        EXPECT_EQ(kp::spectrum[k][kp::peak], p) << k;
        EXPECT_EQ(kp::history[50][k][kp::mean], k <= 100 ? 3.0 : 0.0) << k;
    }
    EXPECT_EQ(kp::stripPixels[4][100].r, 3);
    EXPECT_EQ(kp::stripPixels[6][120].r, 0);

    kp::ResizeArrays(0, -5);  // never below one column and one row
    EXPECT_EQ(kp::spectrum.size(), 2u);
    EXPECT_EQ(kp::stripPixels.size(), 2u);
}

}  // namespace
