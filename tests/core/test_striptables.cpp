/*
 * Checks how UpdateStripTables turns the strip's control positions into strip geometry, image and
 * array sizes, byte offsets for line strips and the pixels-per-nm caption. It also checks how
 * ColumnToNm and ColumnToNmAt map strip columns to wavelengths. Each test first drives the state
 * through UpdateStripTables and then reads the fields it set, so the wavelength checks depend on
 * the geometry it stored. The last test shows that a calibration curve stays tied to camera
 * columns after the strip moves, until CalibrationMadeHere ties it to the new place.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/konstatyapremenne.h"
#include "core/striptables.h"
#include "tests/support/ownstate.h"

namespace {

using kp::StripTableInput;
using kp::StripTableResult;

// Builds an input for a 1280-pixel-wide video and a 400 to 850 nm range, as a rectangle unless a
// line type is given; every other field keeps StripTableInput's defaults.
StripTableInput Positions(int left, int top, int width, int height, int type = kp::stStrip) {
    StripTableInput in;
    in.left = left;
    in.top = top;
    in.width = width;
    in.height = height;
    in.stripType = type;
    in.videoWidth = 1280;
    in.nmMin = 400;
    in.nmMax = 850;
    return in;
}

// Each test gets a fresh State, but within one test all the rows run on the same State.
class StripTables : public ::testing::Test {
  protected:
    std::unique_ptr<kp::State> own_ = NewState();
    kp::State& st = *own_;
};

// The stored position is one column and one row before the control's, so 220 gives 219. Line types
// keep a single row and get a 4-row strip image. A width of 0 or less becomes 1, a height of 80 is
// cut to 50 and 3500 columns are cut to MaxStripWidth.
TEST_F(StripTables, GeometryImagesAndArrays) {
    const struct {
        int left, top, width, height, type;
        int stripLeft, stripTop, stripWidth, stripHeight, imageHeight;
    } rows[] = {
        {220, 237, 1070, 50, kp::stStrip, 219, 236, 1070, 50, 50},
        {220, 237, 1070, 50, kp::stLineUp, 219, 236, 1070, 1, 4},
        {220, 237, 1070, 50, kp::stLineDown, 219, 236, 1070, 1, 4},
        {0, 2, 0, 0, kp::stStrip, -1, 1, 1, 1, 1},
        {5, 5, -7, 80, kp::stStrip, 4, 4, 1, 50, 50},
        {5, 5, 30, 80, kp::stLineUp, 4, 4, 30, 1, 4},
        {5, 5, 30, 0, kp::stLineDown, 4, 4, 30, 1, 4},
        {5, 5, 40000, 3, kp::stStrip, 4, 4, 1, 3, 3},  // 16-bit position: 40000 reads as -25536
        {5, 5, 3500, 3, kp::stStrip, 4, 4, kp::MaxStripWidth, 3, 3},
    };
    for (const auto& r : rows) {
        const StripTableResult out = kp::UpdateStripTables(st, Positions(r.left, r.top, r.width, r.height, r.type));
        SCOPED_TRACE(testing::Message() << "width " << r.width << " height " << r.height << " type " << r.type);
        EXPECT_EQ(st.stripLeft, r.stripLeft);
        EXPECT_EQ(st.stripTop, r.stripTop);
        EXPECT_EQ(st.stripWidth, r.stripWidth);
        EXPECT_EQ(st.stripHeight, r.stripHeight);
        EXPECT_EQ(out.stripImageWidth, r.stripWidth);
        EXPECT_EQ(out.stripImageHeight, r.imageHeight);
        EXPECT_EQ(out.historyImageWidth, r.stripWidth);
        // Every per-column array holds one entry more than the strip width, and the strip pixels
        // hold one row more than its height.
        const auto n = static_cast<std::size_t>(r.stripWidth) + 1;
        EXPECT_EQ(st.spectrum.size(), n);
        EXPECT_EQ(st.referenceSpectrum.size(), n);
        EXPECT_EQ(st.referenceWave.size(), n);
        for (const auto& h : st.history) EXPECT_EQ(h.size(), n);
        ASSERT_EQ(st.stripPixels.size(), static_cast<std::size_t>(r.stripHeight) + 1);
        for (const auto& row : st.stripPixels) EXPECT_EQ(row.size(), n);
    }
}

TEST_F(StripTables, LineOffsets) {
    const std::int64_t S = 3840;
    // S is a 1280-pixel row at three bytes per pixel, and 660 is column 220 times three. A
    // downward line starts at row 237, and an upward one at its lowest row, 237 + 50 - 1 = 286.
    const std::int64_t up0 = S * 286 + 660, down0 = S * 237 + 660;
    const struct {
        int width, height, type;
        int k;
        std::int64_t offset;
    } rows[] = {
        {1070, 50, kp::stLineUp, 0, up0},
        {1070, 50, kp::stLineUp, 20, up0 + 60},      // run of round(1070/50) = 21 columns per row
        {1070, 50, kp::stLineUp, 21, up0 + 63 - S},  // one row up
        {1070, 50, kp::stLineUp, 1069, up0 + 3 * 1069 - 50 * S},
        {1070, 50, kp::stLineDown, 0, down0},
        {1070, 50, kp::stLineDown, 21, down0 + 63 + S},
        {1070, 50, kp::stLineDown, 42, down0 + 126 + 2 * S},
        {1070, 50, kp::stStrip, 21, down0 + 63 + S},  // computed for the rectangle too
        {10, 40, kp::stLineDown, 0, down0},           // round(0.25) = 0: every column a row further
        {10, 40, kp::stLineDown, 1, down0 + 3 + S},
        {10, 40, kp::stLineDown, 9, down0 + 27 + 9 * S},
        {1070, 80, kp::stStrip, 12, down0 + 36},  // the run comes from 80 rows: round(13.375) = 13
        {1070, 80, kp::stStrip, 13, down0 + 39 + S},
        {5, 2, kp::stLineDown, 2, down0 + 6 + S},  // round(2.5) = 2
        {7, 2, kp::stLineDown, 3, down0 + 9},      // round(3.5) = 4
        {7, 2, kp::stLineDown, 4, down0 + 12 + S},
    };
    for (const auto& r : rows) {
        kp::UpdateStripTables(st, Positions(220, 237, r.width, r.height, r.type));
        // Column k lies 3k bytes right of the start, moved one row for each completed run of
        // columns, or for each column when the run rounds to 0.
        EXPECT_EQ(st.lineOffsets[static_cast<std::size_t>(r.k)], r.offset)
            << "width " << r.width << " height " << r.height << " type " << r.type << " column " << r.k;
    }
}

// With the live window shown on a 1280 x 720 image, a width whose left + width reaches 1280 is set
// back to 1 and flagged as changed. A height whose top + height reaches 720 is treated the same
// way, while 220 + 1059 = 1279 stays. When the window is unchecked, nothing is cut.
TEST_F(StripTables, LiveWindowGuardCutsTheStripBack) {
    const struct {
        bool checked;
        int left, top, width, height;
        int widthPos, heightPos;
        bool widthChanged, heightChanged;
    } rows[] = {
        {true, 220, 237, 1059, 50, 1059, 50, false, false},
        {true, 220, 237, 1060, 50, 1, 50, true, false},    // 1060 + 220 reaches the 1280 px image
        {true, 220, 670, 1050, 50, 1050, 1, false, true},  // 50 + 670 reaches 720 rows
        {true, 300, 700, 1050, 50, 1, 1, true, true},
        {false, 300, 700, 1050, 50, 1050, 50, false, false},
    };
    for (const auto& r : rows) {
        StripTableInput in = Positions(r.left, r.top, r.width, r.height);
        in.liveWindowChecked = r.checked;
        in.liveImageWidth = 1280;
        in.liveImageHeight = 720;
        const StripTableResult out = kp::UpdateStripTables(st, in);
        SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.width << "," << r.height);
        EXPECT_EQ(out.widthPosition, r.widthPos);
        EXPECT_EQ(out.heightPosition, r.heightPos);
        EXPECT_EQ(out.widthPositionChanged, r.widthChanged);
        EXPECT_EQ(out.heightPositionChanged, r.heightChanged);
        EXPECT_EQ(st.stripWidth, r.widthPos);
        EXPECT_EQ(st.stripHeight, r.heightPos);
    }
}

// The caption is width / (nmMax - nmMin) to two places: 1070 / 450 = 2.377 gives 2.38, and a
// reversed range goes negative. The full int range needs a difference wider than int, because a
// wrapped difference would be -1.
TEST_F(StripTables, PixelsPerNmCaption) {
    const struct {
        int width, nmMin, nmMax;
        const char* text;
    } rows[] = {
        {1070, 400, 850, "2.38 px/nm"},
        {100, 850, 400, "-0.22 px/nm"},
        {500, 600, 600, "-- px/nm"},
        {3002, -2147483647 - 1, 2147483647, "0.00 px/nm"},
    };
    for (const auto& r : rows) {
        StripTableInput in = Positions(1, 2, r.width, 1);
        in.nmMin = r.nmMin;
        in.nmMax = r.nmMax;
        EXPECT_EQ(kp::UpdateStripTables(st, in).pxnmText, r.text);
    }
    // The 3002-column limit is told to the width control.
    const StripTableResult wide = kp::UpdateStripTables(st, Positions(1, 2, 3003, 1));
    EXPECT_TRUE(wide.widthPositionChanged);
    EXPECT_EQ(wide.widthPosition, 3002);
}

TEST_F(StripTables, ColumnToNm) {
    kp::UpdateStripTables(st, Positions(220, 237, 1070, 50));
    st.nmMin = 400;
    st.nmMax = 850;
    // ColumnToNm is linear in the state's own nmMin and nmMax: 400 + 535 x 450 / 1070 = 625.
    EXPECT_DOUBLE_EQ(kp::ColumnToNm(st, 535), 625.0);
    EXPECT_EQ(kp::ColumnToNm(st, 0), 400.0);
    EXPECT_DOUBLE_EQ(kp::ColumnToNm(st, 1070), 850.0);
    EXPECT_DOUBLE_EQ(st.nmPerGraphPixel, 450.0 / 1070);

    st.nmMax = st.nmMin;  // empty range: every column at nmMin, nothing infinite
    EXPECT_EQ(kp::ColumnToNm(st, 700), 400.0);
    EXPECT_EQ(st.nmPerGraphPixel, 0.0);

    // With the curve in use, columns 0 to 3002 read the table directly, and any column outside
    // that range reads 0.
    st.calibratedNm[0] = 380.5;
    st.calibratedNm[3002] = 999.0;
    st.menuChecks.usecalcumn = true;
    const struct {
        int k;
        double nm;
    } rows[] = {{-1, 0.0}, {0, 380.5}, {3002, 999.0}, {3003, 0.0}, {1 << 30, 0.0}};
    for (const auto& r : rows) EXPECT_EQ(kp::ColumnToNm(st, r.k), r.nm) << r.k;
    st.menuChecks.usecalcumn = false;

    st.stripWidth = 0;  // before the first update: no division by zero
    EXPECT_TRUE(std::isfinite(kp::ColumnToNm(st, 5)));
}

// The calibration curve belongs to camera columns: a strip moved sideways
// after calibrating (one column: once every wavelength moved by a column's
// width) reads each camera column at the wavelength it had, flipped or not,
// also at fractional columns; a new curve belongs to the strip where it lies.
TEST_F(StripTables, StripMovedAfterCalibratingKeepsCameraColumnWavelengths) {
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "flipped strip" : "strip");
        kp::Initialise(st);
        st.flipStrip = flip;
        kp::UpdateStripTables(st, Positions(220, 237, 800, 5));
        // The curve rises 0.36 nm per column up to column 799 and holds that value beyond it.
        for (int k = 0; k < kp::TableSize; ++k) st.calibratedNm[k] = 400 + 0.36 * std::min(k, 799);
        st.menuChecks.usecalcumn = true;
        kp::CalibrationMadeHere(st);
        // The wavelength of camera column c, whichever strip column reads it now.
        const auto atCamera = [this](double c) {
            // Unflipped, camera column 400 is strip column 400 - 219 = 181. Flipped, it counts
            // from the strip's right end: 219 + 800 - 1 - 400 = 618.
            const double k = st.flipStrip ? st.stripLeft + st.stripWidth - 1 - c : c - st.stripLeft;
            return kp::ColumnToNmAt(st, k);
        };
        const double c400 = atCamera(400), c650 = atCamera(650.25), c300 = atCamera(300);
        for (int left : {221, 219, 260, 150}) {
            SCOPED_TRACE(testing::Message() << "strip moved to " << left);
            kp::UpdateStripTables(st, Positions(left, 237, 800, 5));
            EXPECT_DOUBLE_EQ(atCamera(400), c400);
            EXPECT_DOUBLE_EQ(atCamera(650.25), c650);
            EXPECT_DOUBLE_EQ(atCamera(300), c300);
        }
        // Beyond the curve's ends the end wavelength holds (camera column 20
        // lies left of where the strip was calibrated).
        kp::UpdateStripTables(st, Positions(20, 237, 800, 5));
        // Unflipped, strip column 0 reads camera column 19, left of the curve's start, so it holds
        // calibratedNm[0]. Flipped, strip column 799 reads that same camera column, which lies
        // past the curve's far end.
        EXPECT_EQ(kp::ColumnToNm(st, flip ? 799 : 0), flip ? st.calibratedNm[799] : st.calibratedNm[0]);
        // A curve made here reads unshifted.
        kp::CalibrationMadeHere(st);
        EXPECT_EQ(kp::ColumnToNm(st, 5), st.calibratedNm[5]);
    }
}

}  // namespace
