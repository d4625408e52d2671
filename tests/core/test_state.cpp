/*
 * Checks the life cycle of kp::State. Initialise puts the measurement settings and per-column
 * buffers back to their start values but leaves the configuration paths alone, and Release then
 * clears those paths. ResizeArrays sizes every per-column array to width + 1 and the strip pixel
 * rows to height + 1. It copies the values that fit the new size, zero-fills the rest and never
 * goes below one column and one row.
 */
#include <gtest/gtest.h>

#include "core/konstatyapremenne.h"
#include "tests/support/ownstate.h"

namespace {

TEST(MeasurementState, InitialiseSetsStartValuesAndKeepsConfigPaths) {
    auto own = std::make_unique<kp::State>();
    kp::State& st = *own;
    st.verticalZoom = 3;
    st.frameRateSetting = 30;
    st.liveRefreshInterval = 1000;
    st.colourizedWave = 0;
    st.cursorX = 17;
    st.stripWidth = 9;
    st.frameRate = 12.5;
    st.detectNoise = true;
    st.exposure = 5;
    st.statusText = "x";
    st.configDir = "/home/u/.config/fernwick/orvex";
    st.currentConfigFile = "/home/u/.config/fernwick/orvex/a.cfg";
    // Filling the arrays first means the emptiness checks below prove that Initialise cleared
    // them, not that they started empty.
    kp::ResizeArrays(st, 10, 3);

    kp::Initialise(st);
    EXPECT_EQ(st.verticalZoom, 1.0);
    EXPECT_EQ(st.frameRateSetting, 10);
    EXPECT_EQ(st.liveRefreshInterval, 0);
    EXPECT_EQ(st.colourizedWave, 5);
    EXPECT_EQ(st.cursorX, 0);
    EXPECT_EQ(st.stripWidth, 0);
    EXPECT_EQ(st.frameRate, 0.0);
    EXPECT_FALSE(st.detectNoise);
    EXPECT_EQ(st.exposure, 0);
    EXPECT_TRUE(st.statusText.empty());
    EXPECT_TRUE(st.spectrum.empty());
    EXPECT_TRUE(st.stripPixels.empty());
    // Each history slot is a separate per-column array, and each one must be emptied.
    for (const auto& h : st.history) EXPECT_TRUE(h.empty());
    // Set from HOME by the configuration code, which may run first.
    EXPECT_EQ(st.configDir, "/home/u/.config/fernwick/orvex");
    EXPECT_EQ(st.currentConfigFile, "/home/u/.config/fernwick/orvex/a.cfg");

    // Release is the step that drops the paths Initialise keeps.
    kp::Release(st);
    EXPECT_TRUE(st.configDir.empty());
    EXPECT_TRUE(st.currentConfigFile.empty());
}

TEST(MeasurementState, ResizeKeepsSurvivingColumnsAndZeroFillsNewOnes) {
    auto own = NewState();
    kp::State& st = *own;
    // 100 columns and 4 rows give arrays of 101 entries and 5 rows, so column 100 and row 4 are
    // valid last indices.
    kp::ResizeArrays(st, 100, 4);
    for (std::size_t k = 0; k < st.spectrum.size(); ++k) {
        st.spectrum[k][kp::filtered] = 1.0 + static_cast<double>(k);
        st.spectrum[k][kp::peak] = 2.0 + static_cast<double>(k);
        st.history[50][k][kp::mean] = 3.0;
    }
    st.stripPixels[4][100] = kp::Pixel{1, 2, 3};

    kp::ResizeArrays(st, 120, 6);
    ASSERT_EQ(st.spectrum.size(), 121u);
    ASSERT_EQ(st.referenceSpectrum.size(), 121u);
    ASSERT_EQ(st.referenceWave.size(), 121u);
    ASSERT_EQ(st.stripPixels.size(), 7u);
    for (const auto& row : st.stripPixels) EXPECT_EQ(row.size(), 121u);
    for (const auto& h : st.history) EXPECT_EQ(h.size(), 121u);
    // Columns 0 to 100 keep the values written before the resize; columns 101 to 120 are new and
    // read zero.
    for (std::size_t k = 0; k <= 120; ++k) {
        const double f = k <= 100 ? 1.0 + static_cast<double>(k) : 0.0;
        const double p = k <= 100 ? 2.0 + static_cast<double>(k) : 0.0;
        EXPECT_EQ(st.spectrum[k][kp::filtered], f) << k;
        EXPECT_EQ(st.spectrum[k][kp::peak], p) << k;
        EXPECT_EQ(st.history[50][k][kp::mean], k <= 100 ? 3.0 : 0.0) << k;
    }
    EXPECT_EQ(st.stripPixels[4][100].r, 3);
    EXPECT_EQ(st.stripPixels[6][120].r, 0);

    kp::ResizeArrays(st, 0, -5);  // never below one column and one row
    // 0 and -5 are raised to one column and one row, and the extra entry makes two.
    EXPECT_EQ(st.spectrum.size(), 2u);
    EXPECT_EQ(st.stripPixels.size(), 2u);
}

}  // namespace
