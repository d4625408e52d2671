// Calibration curve generation: clean-up, validation, the curve's shape and
// the refusals that keep every write inside the table.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "calibration/curve.h"
#include "core/konstatyapremenne.h"

using namespace calibration;

namespace {

GridRows Grid(std::initializer_list<std::array<std::string, 2>> rows) {
    GridRows g{{"pixel", "nm"}};
    g.insert(g.end(), rows.begin(), rows.end());
    return g;
}

CurveParams Params(int nmMin, int nmMax, int width, bool smooth = false) {
    CurveParams p;
    p.nmMin = nmMin;
    p.nmMax = nmMax;
    p.stripWidth = width;
    p.smooth = smooth;
    return p;
}

struct Gen {
    std::unique_ptr<Curve> curve = std::make_unique<Curve>();  // on the heap: ASan sees any overrun
    CurvePoints points;
    CurveResult result;
    GridRows grid;
};

Gen Generate(GridRows grid, const CurveParams& p, double fill = 7.0) {
    Gen r;
    r.curve->fill(fill);
    r.grid = std::move(grid);
    r.result = GenerateCurve(r.grid, p, *r.curve, r.points);
    return r;
}

}  // namespace

// nmMin 400, nmMax 850, W 640, pairs (10, 400) and (24, 424), straight.
TEST(CalibrationCurve, WorkedExample) {
    Gen r = Generate(Grid({{"10", "400"}, {"24", "424"}, {"", ""}}), Params(400, 850, 640));
    ASSERT_EQ(r.result.outcome, Outcome::Generated);
    EXPECT_TRUE(r.result.message.empty());
    const Curve& c = *r.curve;
    for (int k = 0; k <= 10; ++k) EXPECT_EQ(c[k], 400.0) << k;
    for (int k = 11; k <= 24; ++k) EXPECT_NEAR(c[k], 400.0 + (k - 10) * 24.0 / 14.0, 1e-12) << k;
    EXPECT_EQ(c[24], 424.0);
    for (int k = 25; k <= 639; ++k) {
        // In millionths of a nanometre (as the configuration stores it) the
        // curve equals the exact rational value.
        const long double exact = 424.0L + (k - 24) * 426.0L / 615.0L;
        EXPECT_EQ(std::llround(c[k] * 1e6), std::llround(exact * 1e6L)) << k;
    }
    EXPECT_EQ(c[639], 850.0);
    for (int k = 640; k <= 642; ++k) EXPECT_EQ(c[k], 850.0) << k;
    for (int k = 643; k < kp::TableSize; ++k) ASSERT_EQ(c[k], 0.0) << k;
    EXPECT_EQ(r.points.count, 2);
    EXPECT_EQ(r.points.pixels[1], 10);
    EXPECT_EQ(r.points.pixels[2], 24);
    EXPECT_GE(r.points.pixels.size(), 56u);
    EXPECT_EQ(r.points.pixelMin, 10);
    EXPECT_EQ(r.points.pixelMax, 24);
    EXPECT_EQ(r.points.nmMin, 400);
    EXPECT_EQ(r.points.nmMax, 424);
    EXPECT_TRUE(r.result.gridChanged);  // the empty row went
    EXPECT_EQ(r.grid.size(), 3u);
}

TEST(CalibrationCurve, CleanUpReplacesCommasAndDropsIncompleteRows) {
    GridRows g = Grid({{"10", "400,5"}, {"17", ""}, {"", "410"}, {"24", "424"}});
    Gen r = Generate(g, Params(400, 850, 640));
    ASSERT_EQ(r.result.outcome, Outcome::Generated);
    const GridRows expected = Grid({{"10", "400.5"}, {"24", "424"}});
    EXPECT_EQ(r.grid, expected);
    EXPECT_EQ((*r.curve)[10], 400.5);

    GridRows clean = Grid({{"10", "400"}});
    EXPECT_FALSE(CleanUpGrid(clean));
    GridRows headerOnly{{"pixel", "nm"}};
    EXPECT_FALSE(CleanUpGrid(headerOnly));  // the header row is never touched
}

// Generate works on a copy: the rows in use, cleaned up, each with the table
// row it came from; the table itself is not touched.
TEST(CalibrationCurve, RowsToGenerateLeaveTheTableAndNameItsRows) {
    const GridRows table = Grid({{"10", "400"}, {"17,5", "410"}, {"20", ""}, {"24", "424,25"}, {"30", "440"}});
    const GridRows copy = table;
    const std::vector<bool> used = {true, true, false, true, true, false};  // rows 2 and 5 unticked
    const GenerateRows rows = RowsToGenerate(table, used);
    EXPECT_EQ(table, copy);
    EXPECT_EQ(rows.grid, Grid({{"10", "400"}, {"24", "424.25"}}));
    EXPECT_EQ(rows.tableRow, (std::vector<int>{0, 1, 4}));
    EXPECT_TRUE(rows.changed);

    // Without marks every row is in use; the clean-up alone changes the grid.
    const GenerateRows all = RowsToGenerate(table, {});
    EXPECT_EQ(all.grid, Grid({{"10", "400"}, {"17.5", "410"}, {"24", "424.25"}, {"30", "440"}}));
    EXPECT_EQ(all.tableRow, (std::vector<int>{0, 1, 2, 4, 5}));
    const GridRows clean = Grid({{"10", "400"}, {"24", "424"}});
    const GenerateRows same = RowsToGenerate(clean, {true, true, true});
    EXPECT_FALSE(same.changed);
    EXPECT_EQ(same.grid, clean);
    EXPECT_EQ(same.tableRow, (std::vector<int>{0, 1, 2}));
}

TEST(CalibrationCurve, IncorrectRowAbortsAndKeepsTheCurve) {
    struct Case {
        const char* px;
        const char* nm;
    } cases[] = {{"30", "0.5"},   {"-3", "500"},          {"abc", "500"}, {"30", "abc"},
                 {"30.5", "500"}, {"99999999999", "500"}, {"30", "nan"},  {"30", "1e999"}};
    for (const Case& c : cases) {
        Gen r = Generate(Grid({{"10", "400"}, {"20", "450"}, {c.px, c.nm}, {"40", "600"}}), Params(400, 850, 640));
        EXPECT_EQ(r.result.outcome, Outcome::IncorrectData) << c.px << " " << c.nm;
        EXPECT_EQ(r.result.message, std::string("Incorrect data: ") + c.px + " " + c.nm + "\n\n Calibration Aborted!");
        EXPECT_EQ(r.result.badRow, 3);
        EXPECT_EQ((*r.curve)[5], 7.0);  // untouched
        // The extremes hold the rows before the bad one.
        EXPECT_EQ(r.points.pixelMin, 10);
        EXPECT_EQ(r.points.pixelMax, 20);
        EXPECT_EQ(r.points.nmMax, 450);
        EXPECT_EQ(r.points.count, 0);
    }
    // The message shows the cells after the clean-up.
    Gen r = Generate(Grid({{"10", "0,5"}}), Params(400, 850, 640));
    EXPECT_EQ(r.result.message, "Incorrect data: 10 0.5\n\n Calibration Aborted!");
}

TEST(CalibrationCurve, SinglePairAndPairAtPixelZero) {
    Gen r = Generate(Grid({{"100", "500"}}), Params(400, 850, 640));
    ASSERT_EQ(r.result.outcome, Outcome::Generated);
    EXPECT_EQ((*r.curve)[0], 400.0);
    EXPECT_NEAR((*r.curve)[50], 450.0, 1e-9);
    EXPECT_EQ((*r.curve)[100], 500.0);
    EXPECT_EQ((*r.curve)[639], 850.0);

    Gen z = Generate(Grid({{"0", "380"}, {"300", "600"}}), Params(400, 850, 640));
    ASSERT_EQ(z.result.outcome, Outcome::Generated);
    EXPECT_EQ((*z.curve)[0], 400.0);  // entry 0 keeps nmMin
    EXPECT_NEAR((*z.curve)[1], 380.0 + 220.0 / 300.0, 1e-9);
    EXPECT_EQ((*z.curve)[300], 600.0);
}

TEST(CalibrationCurve, SmoothedCurvePassesThroughPairsWithFlatterSlope) {
    EXPECT_DOUBLE_EQ(Smoothed(0, 10, 0.5), 5.0);
    EXPECT_DOUBLE_EQ(Smoothed(0, 10, 1.0), 10.0);
    EXPECT_NEAR(Smoothed(0, 10, 0.25), 0.4 * 10 * (1 - std::cos(M_PI * 0.25)) * 0.5 + 0.6 * 2.5, 1e-12);

    Gen r = Generate(Grid({{"100", "450"}, {"300", "550"}}), Params(400, 850, 640, true));
    ASSERT_EQ(r.result.outcome, Outcome::Generated);
    const Curve& c = *r.curve;
    EXPECT_EQ(c[0], 400.0);
    EXPECT_NEAR(c[100], 450.0, 1e-9);
    EXPECT_NEAR(c[300], 550.0, 1e-9);
    EXPECT_NEAR(c[639], 850.0, 1e-9);
    for (int k = 640; k <= 642; ++k) EXPECT_EQ(c[k], 850.0);
    // Leaving a pair, the smoothed step is 0.6 of the straight one (plus a
    // tiny cosine part); in the middle of a segment it is steeper.
    const double straight = 100.0 / 200.0;
    EXPECT_LT(c[101] - c[100], 0.61 * straight);
    EXPECT_GT(c[201] - c[200], straight);
}

TEST(CalibrationCurve, PixelLimits) {
    Gen ok = Generate(Grid({{"10", "400"}, {"2999", "900"}}), Params(400, 950, 3000));
    ASSERT_EQ(ok.result.outcome, Outcome::Generated);
    EXPECT_EQ((*ok.curve)[2999], 900.0);
    EXPECT_EQ((*ok.curve)[3002], 950.0);

    Gen bad = Generate(Grid({{"10", "400"}, {"3000", "900"}}), Params(400, 950, 3000));
    EXPECT_EQ(bad.result.outcome, Outcome::TooManyPixels);
    EXPECT_EQ(bad.result.message, "Too many pixels. Calibration Failed.");
    for (double v : *bad.curve) ASSERT_EQ(v, 0.0);
}

// Any table, in any order: column 0 holds nmMin; the curve runs to the lowest
// wavelength at the lowest pixel, then to each later row's pair in row order
// (a row not above the previous pixel writes nothing), then to nmMax at
// column W - 1. Entries are written one after another: after a row that falls
// back they lie further on than their columns. The straight tail and entries
// W..W+2 go by column. nmMin 400, nmMax 850 throughout.
TEST(CalibrationCurve, EveryTableFollowsTheRowsInOrder) {
    const double tail640 = 250.0 / 300.0;  // per column from (500, 450) towards (800, 700)
    struct Case {
        const char* what;
        GridRows grid;
        int width;
        bool smooth;
        std::vector<std::pair<int, double>> at;  // entry, value
    } cases[] = {
        {"falling wavelength: the first row's 600 nm is not a point of the curve",
         Grid({{"100", "600"}, {"500", "450"}, {"800", "700"}}),
         640,
         false,
         {{0, 400},
          {50, 425},
          {99, 449.5},
          {100, 450},
          {101, 450},
          {300, 450},
          {500, 450},
          {501, 450 + tail640},
          {639, 450 + 139 * tail640},
          {640, 850},
          {642, 850},
          {643, 450 + 143 * tail640},  // the pair beyond the strip is written out in full
          {800, 700},
          {801, 0}}},
        {"unsorted pixels: the lowest pixel comes first whatever its row",
         Grid({{"500", "450"}, {"100", "600"}, {"800", "700"}}),
         1000,
         false,
         {{0, 400},
          {100, 450},
          {101, 600 + 100.0 / 700},
          {450, 650},
          {800, 700},
          {900, 700 + 100 * 150.0 / 199},
          {999, 850},
          {1002, 850},
          {1003, 0}}},
        {"duplicate pixels: the second row writes nothing",
         Grid({{"100", "500"}, {"100", "450"}, {"300", "600"}}),
         640,
         false,
         {{100, 450}, {101, 450.75}, {200, 525}, {300, 600}, {639, 850}}},
        {"a falling pixel, straight tail by column over the shifted entries",
         Grid({{"10", "400"}, {"50", "450"}, {"20", "500"}, {"40", "600"}}),
         100,
         false,
         {{0, 400},
          {10, 400},
          {30, 425},
          {40, 437.5},
          {41, 437.5 + 412.5 / 59},
          {70, 437.5 + 30 * 412.5 / 59},
          {99, 850},
          {102, 850},
          {103, 0}}},
        {"a falling pixel, smoothed: row 4 and the tail written further on",
         Grid({{"10", "400"}, {"50", "450"}, {"20", "500"}, {"40", "600"}}),
         100,
         true,
         {{10, 400},
          {30, 425},
          {50, 450},
          {51, 400 + Smoothed(100, 200, 1.0 / 20)},  // row 4, column 21
          {70, 600},
          {71, 400 + Smoothed(200, 450, 1.0 / 59)},  // tail, column 41
          {99, 400 + Smoothed(200, 450, 29.0 / 59)},
          {100, 850},
          {102, 850},
          {103, 400 + Smoothed(200, 450, 33.0 / 59)},
          {129, 850},
          {130, 0}}},
        {"falling to pixel 1 near the end of the table: the straight tail fits",
         Grid({{"0", "400"}, {"2999", "500"}, {"1", "450"}}),
         3002,
         false,
         {{0, 400},
          {1, 400 + 100.0 / 2999},
          {2, 400 + 100.0 / 2999 + (450 - 100.0 / 2999) / 3000},
          {3001, 850},
          {3002, 850}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gen r = Generate(c.grid, Params(400, 850, c.width, c.smooth));
        ASSERT_EQ(r.result.outcome, Outcome::Generated) << r.result.message;
        for (const auto& [k, v] : c.at) EXPECT_NEAR((*r.curve)[k], v, 1e-9) << "entry " << k;
    }
}

// Tables whose curve cannot be written: refused, curve untouched.
TEST(CalibrationCurve, RefusedTablesLeaveTheCurveAlone) {
    struct Case {
        GridRows grid;
        int width;
        Outcome outcome;
        int badRow;
        const char* message;
        bool smooth = false;
    } cases[] = {
        {Grid({}), 640, Outcome::EmptyTable, -1, "No calibration pairs entered.\n\n Calibration Aborted!"},
        {Grid({{"5", ""}}), 640, Outcome::EmptyTable, -1, "No calibration pairs entered.\n\n Calibration Aborted!"},
        // Falling back to pixel 0 and rising again: the entries would run
        // past the table, in the middle rows or in the smoothed tail.
        {Grid({{"0", "400"}, {"2999", "500"}, {"0", "450"}, {"2999", "600"}}), 640, Outcome::PixelsNotIncreasing, 3,
         "Pixels must increase from row to row: 0 450\n\n Calibration Aborted!"},
        {Grid({{"0", "400"}, {"2999", "500"}, {"1", "450"}}), 3002, Outcome::PixelsNotIncreasing, 3,
         "Pixels must increase from row to row: 1 450\n\n Calibration Aborted!", true},
        {Grid({{"10", "400"}}), 0, Outcome::BadStripWidth, -1,
         "The strip is 0 columns wide; a calibration curve needs 1 to 3002.\n\n Calibration Aborted!"},
        {Grid({{"10", "400"}}), 3003, Outcome::BadStripWidth, -1,
         "The strip is 3003 columns wide; a calibration curve needs 1 to 3002.\n\n Calibration Aborted!"},
    };
    for (Case& c : cases) {
        Gen r = Generate(c.grid, Params(400, 850, c.width, c.smooth));
        EXPECT_EQ(r.result.outcome, c.outcome) << c.message;
        EXPECT_EQ(r.result.badRow, c.badRow);
        EXPECT_EQ(r.result.message, c.message);
        for (double v : *r.curve) ASSERT_EQ(v, 7.0);
    }
}

TEST(CalibrationCurve, WidestStripStaysInsideTheTable) {
    Gen r = Generate(Grid({{"10", "400"}, {"2000", "700"}}), Params(400, 900, kp::MaxStripWidth));
    ASSERT_EQ(r.result.outcome, Outcome::Generated);
    EXPECT_EQ((*r.curve)[kp::MaxStripWidth - 1], 900.0);
    EXPECT_EQ((*r.curve)[kp::MaxStripWidth], 900.0);
}

TEST(CalibrationCurve, WritesTheMeasurementState) {
    kp::State st;
    st.nmMin = 400;
    st.nmMax = 850;
    st.stripWidth = 640;
    st.calibratedNm.fill(0);
    GridRows g = Grid({{"10", "400"}, {"24", "424"}});
    ASSERT_EQ(GenerateCalibration(st, g, false).outcome, Outcome::Generated);
    EXPECT_EQ(st.calibratedNm[24], 424.0);
    EXPECT_EQ(st.calibratedNm[642], 850.0);
    EXPECT_EQ(st.calPointCount, 2);
    EXPECT_EQ(st.calPointPixels[2], 24);
    EXPECT_EQ(st.calNmMin, 400);

    GridRows bad = Grid({{"10", "400"}, {"x", "424"}});
    EXPECT_EQ(GenerateCalibration(st, bad, false).outcome, Outcome::IncorrectData);
    EXPECT_EQ(st.calibratedNm[24], 424.0);
    EXPECT_EQ(st.calPointCount, 2);
}

// Random tables: whatever they hold, nothing is written outside the table
// (the curve lives on the heap, so ASan reports any overrun) and a generated
// curve is finite over the strip.
TEST(CalibrationCurve, RandomTablesNeverWriteOutside) {
    std::mt19937 rng(20261212);
    const char* pieces[] = {"",    "0",   "1",   "-5",          "12,5", "3000", "2999",
                            "abc", "1e3", "400", "99999999999", "  7 ", "."};
    auto cell = [&](int kind) -> std::string {
        switch (rng() % 4) {
            case 0:
                return pieces[rng() % (sizeof pieces / sizeof *pieces)];
            case 1:
                return std::to_string(static_cast<int>(rng() % 3100) - 50);
            case 2:
                return std::to_string(kind == 0 ? rng() % 3000 : 300 + rng() % 700) + (rng() % 2 ? ",25" : "");
            default:
                return std::to_string(static_cast<int>(rng() % 2000000) - 1000000);
        }
    };
    for (int iter = 0; iter < 400; ++iter) {
        GridRows g{{"pixel", "nm"}};
        const int rows = static_cast<int>(rng() % 50);
        for (int i = 0; i < rows; ++i) g.push_back({cell(0), cell(1)});
        if (iter % 4 == 0) {  // sorted, valid tables reach the curve writer
            g.resize(1);
            int px = 0;
            for (int i = 0; i < rows && px < 2990; ++i) {
                px += 1 + static_cast<int>(rng() % 120);
                g.push_back({std::to_string(std::min(px, 2999)), std::to_string(350 + rng() % 600)});
            }
        }
        const int width = static_cast<int>(rng() % 3010) - 3;
        Gen r = Generate(g, Params(static_cast<int>(rng() % 500), static_cast<int>(rng() % 1200), width, rng() % 2));
        if (r.result.outcome == Outcome::Generated) {
            for (int k = 0; k < std::min(width, kp::TableSize); ++k) ASSERT_TRUE(std::isfinite((*r.curve)[k]));
        }
    }
}
