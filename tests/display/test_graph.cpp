#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "calibration/peaklines.h"
#include "core/colour.h"
#include "core/konstatyapremenne.h"
#include "core/numfmt.h"
#include "core/striptables.h"
#include "display/graph.h"
#include "display/graphrender.h"
#include "tests/support/ownstate.h"

namespace {

namespace kp = konstatyapremenne;
using graph::GraphMode;

TEST(GraphGeometry, ValueAndGridPositions) {
    EXPECT_EQ(graph::ValueY(270, 100.0, 1.0), 170);
    EXPECT_EQ(graph::ValueY(270, 2.5, 1.0), 268);  // halves to even
    EXPECT_EQ(graph::ValueY(525, 100.0, 2.0), 325);
    EXPECT_EQ(graph::DoubleValueY(560, 255.0), 50);
    EXPECT_EQ(graph::RelativeValueY(270, 100.0, 150.0, 1.0), 320);

    struct Case {
        GraphMode mode;
        double zoom;
        int k, grid, label;
    } cases[] = {
        {GraphMode::Normal, 1.0, 0, 270, 264},   {GraphMode::Normal, 1.0, 10, 14, 8},
        {GraphMode::Normal, 1.0, 3, 193, 187},   {GraphMode::Double, 1.0, 10, 60, 54},
        {GraphMode::Relative, 1.0, 0, 526, 520}, {GraphMode::Relative, 1.0, 10, 270, 264},
        {GraphMode::Relative, 1.0, 20, 14, 8},   {GraphMode::Normal, 2.0, 10, -242, -248},
    };
    for (const auto& c : cases) {
        const int base = c.mode == GraphMode::Double ? 560 : 270;
        EXPECT_EQ(graph::GridY(c.mode, base, c.zoom, c.k), c.grid) << c.k;
        EXPECT_EQ(graph::GridLabelY(c.mode, base, c.zoom, c.k), c.label) << c.k;
    }
    EXPECT_EQ(graph::GridLabel(GraphMode::Normal, 10), "100");
    EXPECT_EQ(graph::GridLabel(GraphMode::Relative, 0), "-100%");
    EXPECT_EQ(graph::GridLabel(GraphMode::Relative, 10), "0%");
    EXPECT_EQ(graph::GridLineCount(GraphMode::Relative), 21);
}

TEST(GraphGeometry, WavelengthLabelsAndColumns) {
    // Halves to even: 20 columns give one label, 60 give three.
    EXPECT_EQ(graph::WavelengthLabelCount(GraphMode::Normal, 20), 0);
    EXPECT_EQ(graph::WavelengthLabelCount(GraphMode::Normal, 60), 2);
    EXPECT_EQ(graph::WavelengthLabelCount(GraphMode::Normal, 1070), 27);
    EXPECT_EQ(graph::WavelengthLabelCount(GraphMode::Double, 1070), 54);
    EXPECT_EQ(graph::WavelengthLabelColumn(GraphMode::Double, 3), 60);
    EXPECT_EQ(graph::WavelengthLabelX(40, 2), 109);
    EXPECT_EQ(graph::AxisLabelY(GraphMode::Relative, 270, 1.0), 540);
    EXPECT_EQ(graph::ColumnAtX(GraphMode::Normal, 40, 45), 5);
    EXPECT_EQ(graph::ColumnAtX(GraphMode::Double, 40, 45), 2);  // 2.5 -> 2
    EXPECT_EQ(graph::ColumnAtX(GraphMode::Double, 40, 47), 4);  // 3.5 -> 4
}

TEST(GraphReadout, TextsOfTheThreeScales) {
    const graph::ReadoutPoint m{12, 432.25, 100.0, 0.0};
    const graph::ReadoutPoint q{7, 410.0, 255.0, 127.5};
    EXPECT_EQ(graph::MouseReadout(m), "Mouse at Column: 12   432.2 nm  39.22 %");
    EXPECT_EQ(graph::CursorReadout(GraphMode::Normal, q), " Cursor at: 410.0 nm   Level: 100.00 %,  Column: 7");
    EXPECT_EQ(graph::MouseCursorReadout(GraphMode::Normal, m, q),
              "Mouse at Column: 12   432.2 nm  39.22 %,  Cursor at: 410.0 nm  Level: 100.00 %,  Column: 7");
    EXPECT_EQ(graph::CursorReadout(GraphMode::Double, q), " Cursor at: 410.0 nm  Level: 100.00 %");
    EXPECT_EQ(graph::MouseCursorReadout(GraphMode::Double, m, q),
              "Mouse at Column:12  432.2 nm    Cursor at: 410.0 nm  Level: 100.00 %");
    EXPECT_EQ(graph::CursorReadout(GraphMode::Relative, q), " Cursor at: 410.0 nm  Level: 100.00 %,  50.00 %");
    EXPECT_EQ(graph::MouseCursorReadout(GraphMode::Relative, m, q),
              "Mouse at Column: 12   432.2 nm  39.22 %,  Cursor at: 410.0 nm  Level: 100.00 %, 50.00 %");
    EXPECT_EQ(graph::PeakLabel(532.04), " 532.0");
}

TEST(GraphLayout, SizesForZoomDoubleAndRelative) {
    struct Case {
        double zoom;
        bool dbl, rel, live;
        int baseY, grafW, grafH, measW, measH, winW, winH, fallTop;
    } cases[] = {
        {1.0, false, false, true, 270, 1110, 300, 1140, 340, 1188, 628, 370},
        {2.0, false, false, true, 525, 1110, 555, 1140, 595, 1188, 883, 625},
        {1.0, true, false, true, 560, 2180, 590, 2210, 628, 2258, 916, 658},
        {1.0, false, true, true, 270, 1110, 560, 1140, 600, 1188, 888, 630},
        {1.0, false, false, false, 270, 1110, 300, 1140, 340, 1188, 538, 380},
        {0.0, false, false, true, 15, 1110, 45, 1140, 85, 1188, 373, 115},
        {-1.0, false, false, true, -240, 1110, 1, 1140, 41, 1188, 329, 71},  // the image keeps one row
    };
    for (const auto& c : cases) {
        graph::LayoutInput in;
        in.stripWidth = 1070;
        in.verticalZoom = c.zoom;
        in.doubleSize = c.dbl;
        in.relative = c.rel;
        in.liveVisible = c.live;
        in.nmMin = 400;
        in.nmMax = 828;
        const auto r = graph::ComputeLayout(in);
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " double " << c.dbl << " rel " << c.rel);
        EXPECT_EQ(r.graphBaseY, c.baseY);
        EXPECT_EQ(r.grafWidth, c.grafW);
        EXPECT_EQ(r.grafHeight, c.grafH);
        EXPECT_EQ(r.measWidth, c.measW);
        EXPECT_EQ(r.measHeight, c.measH);
        EXPECT_EQ(r.windowWidth, c.winW);
        EXPECT_EQ(r.windowHeight, c.winH);
        EXPECT_EQ(r.fallTop, c.fallTop);
        EXPECT_EQ(r.liveHeight, 40 + 16 + 24);
        EXPECT_DOUBLE_EQ(r.verticalZoom, c.dbl ? 1.0 : c.zoom);
        EXPECT_DOUBLE_EQ(r.nmPerGraphPixel, c.dbl ? 428.0 / 2140 : 0.4);
    }
    // A zoom without bound keeps the image at a sane height and the numbers in range.
    graph::LayoutInput huge;
    huge.stripWidth = 1070;
    huge.verticalZoom = 1e12;
    EXPECT_EQ(graph::ComputeLayout(huge).grafHeight, 16384);
    EXPECT_EQ(graph::ValueY(270, 255.0, 1e12), 270 - 1000000);
}

// Any stored wavelength range, however far apart: the layout's step is the
// exact difference over the width (run under UBSan, an int difference stops).
TEST(GraphLayout, ExtremeWavelengthRangeGivesTheExactStep) {
    const struct {
        int nmMin, nmMax;
    } pairs[] = {{INT_MIN, 850}, {400, INT_MAX}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}};
    for (const auto& p : pairs) {
        for (bool dbl : {false, true}) {
            graph::LayoutInput in;
            in.stripWidth = 1070;
            in.doubleSize = dbl;
            in.nmMin = p.nmMin;
            in.nmMax = p.nmMax;
            const double range = static_cast<double>(p.nmMax) - static_cast<double>(p.nmMin);
            EXPECT_DOUBLE_EQ(graph::ComputeLayout(in).nmPerGraphPixel, range / (dbl ? 2140.0 : 1070.0))
                << p.nmMin << ".." << p.nmMax << " double " << dbl;
        }
    }
}

// The scale of a graph image larger than laid out: the columns spread over
// the width beyond graphLeft, the scale over the height beyond its margins;
// at the laid-out size or smaller, the layout's own scale.
TEST(GraphFit, ScaleOfAnImageOfAnotherSize) {
    struct Case {
        bool dbl, rel;
        double zoom;
        int laidW, laidH, w, h;
        double xScale, fitZoom, yScale;
        int baseY;
    } cases[] = {
        {false, false, 1.0, 680, 300, 680, 300, 1.0, 1.0, 1.0, 270},     // laid out
        {false, false, 1.0, 680, 300, 1320, 300, 2.0, 1.0, 1.0, 270},    // twice the columns' width
        {false, false, 1.0, 680, 300, 1000, 555, 1.5, 2.0, 1.0, 525},    // and twice the scale's height
        {false, false, 2.0, 680, 555, 680, 810, 1.0, 3.0, 1.0, 780},     // zoom 2 made taller
        {false, false, 1.0, 680, 300, 500, 200, 1.0, 1.0, 1.0, 270},     // smaller: the layout's scale
        {false, true, 1.0, 680, 560, 680, 1070, 1.0, 2.0, 1.0, 525},     // relative: margins of 50
        {true, false, 1.0, 1320, 590, 1320, 590, 2.0, 1.0, 1.0, 560},    // double size laid out
        {true, false, 1.0, 1320, 590, 1960, 1100, 3.0, 1.0, 2.0, 1070},  // double size stretched
        {false, false, 0.0, 680, 45, 1320, 600, 2.0, 0.0, 1.0, 15},      // a zoom of 0 keeps its height
        {false, false, 1.0, 40, 300, 800, 300, 1.0, 1.0, 1.0, 270},      // no room for columns laid out
    };
    for (const Case& c : cases) {
        graph::FitInput in;
        in.stripWidth = 640;
        in.verticalZoom = c.zoom;
        in.graphBaseY = c.dbl ? 560 : static_cast<int>(numfmt::Round(c.zoom * 255 + 15));
        in.doubleSize = c.dbl;
        in.relative = c.rel;
        in.laidWidth = c.laidW;
        in.laidHeight = c.laidH;
        in.width = c.w;
        in.height = c.h;
        const graph::GraphFit f = graph::FitGraph(in);
        SCOPED_TRACE(testing::Message() << "double " << c.dbl << " relative " << c.rel << " zoom " << c.zoom << " "
                                        << c.w << " x " << c.h);
        EXPECT_DOUBLE_EQ(f.xScale, c.xScale);
        EXPECT_DOUBLE_EQ(f.zoom, c.fitZoom);
        EXPECT_DOUBLE_EQ(f.yScale, c.yScale);
        EXPECT_EQ(f.baseY, c.baseY);
    }
    // Graph x and column are inverses: every x index belongs to the column
    // drawn there, and a column is placed on one of its own x indices.
    for (double xs : {1.0, 1.5, 2.0, 2.75}) {
        for (int c = 0; c < 50; ++c) {
            EXPECT_EQ(graph::ColumnAtScaledX(xs, 40, graph::XAtColumn(xs, 40, c)), c) << xs << " " << c;
        }
    }
    EXPECT_EQ(graph::ColumnAtScaledX(1.5, 40, 40 + 4), 2);  // x indices 3 and 4 show column 2
    EXPECT_EQ(graph::ColumnAtScaledX(1.5, 40, 40 + 5), 3);
    EXPECT_EQ(graph::ColumnAtScaledX(2.0, 40, 40 + 3), graph::ColumnAtX(GraphMode::Double, 40, 40 + 3));
}

// A known spectrum of 100 columns on a 140 x 300 bitmap at zoom 1.
class GraphPixels : public ::testing::Test {
  protected:
    static constexpr int W = 100;
    QImage image{140, 300, QImage::Format_RGB32};
    platform::Canvas canvas{&image};
    graph::GraphView view;
    std::unique_ptr<kp::State> own_ = NewState();
    kp::State& st = *own_;

    void SetUp() override {
        st.stripWidth = W;
        st.nmMin = 400;
        st.nmMax = 600;
        st.menuChecks = kp::MenuChecks{};
        kp::ResizeArrays(st, W, 1);
        for (int c = 0; c < W; ++c) {
            auto& s = st.spectrum[c];
            s[kp::blue] = 20;
            s[kp::green] = 30;
            s[kp::red] = 40;
            s[kp::mean] = 50;
            s[kp::maximum] = 60;
            s[kp::filtered] = 100;
            s[kp::peak] = 0;
        }
        st.graphLeft = 40;
        st.graphBaseY = 270;
        st.verticalZoom = 1.0;
        st.colourizedWave = 5;
        st.graphBackground = kp::clWhite;
        st.cursorX = -1;
        st.cursorWave = kp::filtered;
        st.mouseX = -1;
        st.peakTraceEnabled = false;
    }
    kp::TColor At(int x, int y) const { return canvas.Pixel(x, y); }
    kp::TColor ColourOfColumn(int c) const {
        std::uint8_t r, g, b;
        colour::WavelengthToRGB(static_cast<int>(numfmt::Round(kp::ColumnToNm(st, c))), r, g, b);
        return platform::RGBToColor(r, g, b);
    }
};

TEST_F(GraphPixels, BackgroundColouredAreaGridAndWaves) {
    view.showMax = true;
    graph::DrawNormalGraph(st, canvas, view);
    EXPECT_EQ(At(40 + 20, 100), kp::clWhite);                // above the waves
    EXPECT_EQ(At(40 + 20, 265), ColourOfColumn(20));         // colourised under the filtered wave
    EXPECT_EQ(At(40 + 20, 171), ColourOfColumn(20));         // its last painted row
    EXPECT_EQ(At(40 + 20, 219), graph::GridWhiteColour);     // grid k = 2 over the area
    EXPECT_EQ(At(139, 219), graph::GridWhiteColour);         // grid runs to the right edge
    EXPECT_EQ(At(40 + 20, 170), graph::FilteredColour);      // wave point of column 20
    EXPECT_EQ(At(40 + 20, 270 - 60 - 1), graph::MaxColour);  // maximum one pixel higher
    EXPECT_NE(At(40 + 20, 270 - 60), graph::MaxColour);
    // Without the grid over it, the base row is the area's first; a wave
    // point below the base colours down to the row above that point.
    view.gridLines = view.showMax = view.showFiltered = false;
    const double kept = st.spectrum[21][kp::filtered];
    st.spectrum[21][kp::filtered] = -3;
    graph::DrawNormalGraph(st, canvas, view);
    EXPECT_EQ(At(40 + 20, 270), ColourOfColumn(20));
    EXPECT_EQ(At(40 + 21, 270), ColourOfColumn(21));
    EXPECT_EQ(At(40 + 21, 272), ColourOfColumn(21));
    EXPECT_NE(At(40 + 21, 273), ColourOfColumn(21));
    view.gridLines = view.showMax = view.showFiltered = true;
    st.spectrum[21][kp::filtered] = kept;

    view.whiteChecked = false;
    st.colourizedWave = 0;
    st.graphBackground = kp::clBlack;
    graph::DrawNormalGraph(st, canvas, view);
    EXPECT_EQ(At(40 + 20, 265), kp::clBlack);  // no area
    EXPECT_EQ(At(40 + 20, 219), graph::GridDarkColour);
}

TEST_F(GraphPixels, SaturationMarksAbove254Only) {
    st.spectrum[10][kp::maximum] = 255;
    st.spectrum[11][kp::maximum] = 254;
    st.spectrum[12][kp::maximum] = 254.5;
    graph::DrawNormalGraph(st, canvas, view);
    EXPECT_EQ(At(50, 10), kp::clBlack);
    EXPECT_EQ(At(50, 11), kp::clBlack);
    EXPECT_EQ(At(51, 10), kp::clWhite);
    EXPECT_EQ(At(52, 11), kp::clBlack);
    view.whiteChecked = false;
    st.graphBackground = kp::clBlack;
    graph::DrawNormalGraph(st, canvas, view);
    EXPECT_EQ(At(50, 10), kp::clWhite);
    EXPECT_EQ(At(51, 10), kp::clBlack);
}

TEST_F(GraphPixels, PeakMarkOnlyForAStrictPeakAboveFive) {
    struct Case {
        double centre, left, right;
        bool marked;
    } cases[] = {
        {40, 10, 10, true},
        {40, 10, 40, false},  // equal neighbour
        {3, 2, 2, false},     // d = 9 - 4 = 5 exactly
        {3.1, 2, 2, true},
    };
    st.colourizedWave = 0;
    view.showFiltered = false;
    for (const auto& c : cases) {
        for (auto& s : st.spectrum) s[kp::peak] = 2;
        st.spectrum[50][kp::peak] = c.centre;
        st.spectrum[49][kp::peak] = c.left;
        st.spectrum[51][kp::peak] = c.right;
        view.peakDetect = true;
        graph::RenderSpectrum(st, canvas, nullptr, view, true);
        EXPECT_EQ(At(90, 200) == graph::PeakLineColour, c.marked) << c.centre << " " << c.left << " " << c.right;
        EXPECT_EQ(At(90, 269) == graph::PeakLineColour, c.marked);  // starts at graphBaseY without colourising
    }
    // No marks in double size.
    view.doubleSize = true;
    st.spectrum[50][kp::peak] = 40;
    graph::RenderSpectrum(st, canvas, nullptr, view, true);
    EXPECT_NE(At(90, 200), graph::PeakLineColour);
}

TEST_F(GraphPixels, PeakLineStartsAtTheColourisedWave) {
    st.spectrum[50][kp::peak] = 40;
    st.spectrum[50][kp::filtered] = 100;
    view.peakDetect = true;
    view.showFiltered = false;
    graph::RenderSpectrum(st, canvas, nullptr, view, true);
    EXPECT_EQ(At(90, 169), graph::PeakLineColour);
    EXPECT_EQ(At(90, 170), graph::PeakLineColour);  // the start point is painted
    EXPECT_EQ(At(90, 171), ColourOfColumn(50));
}

// Peak marks stand at the line centres of the unsmoothed mean wave: the
// smoothed peak wave puts its single maximum one column low for a symmetric
// line, and merges lines a few columns apart into one.
TEST_F(GraphPixels, PeakMarksSitAtTheLineCentresOfTheMeanWave) {
    struct Case {
        std::vector<double> centres;  // Gaussian lines on the mean wave
        int peakColumn;               // the single maximum of the peak wave
        std::vector<int> marks;       // columns marked
    } cases[] = {
        {{50.0}, 49, {50}},            // symmetric line, smoothed maximum one low
        {{45.3, 52.6}, 49, {45, 53}},  // two lines merged by the smoothing
        {{20.0, 49.4}, 49, {49}},      // a line outside the peak's stretch gets no mark
    };
    st.colourizedWave = 0;
    view.showFiltered = false;
    view.peakDetect = true;
    calibration::PeakScratch scratch;
    for (const auto& c : cases) {
        for (int x = 0; x < W; ++x) {
            auto& s = st.spectrum[static_cast<size_t>(x)];
            s[kp::mean] = 10;
            for (double m : c.centres) s[kp::mean] += 150 * std::exp(-0.5 * (x - m) * (x - m) / (1.5 * 1.5));
            s[kp::peak] = std::max(2.0, 40.0 - 3.0 * std::abs(x - c.peakColumn) - (x > c.peakColumn ? 0.5 : 0));
        }
        // The line at column 20 lies where the peak wave is flat: no peak there.
        calibration::FindPeakMarks(st, W, scratch);
        ASSERT_EQ(scratch.marks.size(), c.marks.size()) << c.centres.size();
        for (std::size_t k = 0; k < c.marks.size(); ++k) {
            EXPECT_EQ(scratch.marks[k].column, c.marks[k]);
            // 2 nm per column from 400 nm: the label names the centre, not the mark's column.
            const double centre = c.centres[c.centres.size() - c.marks.size() + k];
            EXPECT_NEAR(scratch.marks[k].nm, 400 + 2 * centre, 0.1) << centre;
        }
        graph::RenderSpectrum(st, canvas, nullptr, view, true);
        for (int x = 0; x < W; ++x) {
            const bool marked = std::find(c.marks.begin(), c.marks.end(), x) != c.marks.end();
            EXPECT_EQ(At(40 + x, 200) == graph::PeakLineColour, marked) << x;
        }
    }
    // Labels read the fractional column between the whole-column wavelengths.
    EXPECT_DOUBLE_EQ(kp::ColumnToNmAt(st, 45.25), 490.5);
    EXPECT_DOUBLE_EQ(kp::ColumnToNmAt(st, 45), 490);
}

TEST_F(GraphPixels, PeakTraceFollowsTheStrength) {
    view.peakDetect = true;
    st.colourizedWave = 0;
    view.showFiltered = false;
    graph::RenderSpectrum(st, canvas, nullptr, view, true);
    EXPECT_EQ(At(60, 270), graph::GridWhiteColour);
    st.peakTraceEnabled = true;
    st.spectrum[50][kp::peak] = 12;  // strength 144 at column 50, drawn to x = 50 + 40 - 1
    graph::RenderSpectrum(st, canvas, nullptr, view, true);
    EXPECT_EQ(At(60, 270), graph::PeakTraceColour);  // zero strength lies on the zero line
    EXPECT_EQ(At(89, 270 - 144 + 1), graph::PeakTraceColour);
    // Fewer than five columns: the trace is only its first point.
    st.stripWidth = 4;
    graph::RenderSpectrum(st, canvas, nullptr, view, true);
    EXPECT_EQ(At(41, 270), graph::GridWhiteColour);
}

TEST_F(GraphPixels, ReadoutsAndCursor) {
    struct Case {
        graph::GraphView view;
        int cursorX, mouseX;
        bool changed;
        std::string status, statusText;
    };
    graph::GraphView normal, dbl, rel;
    dbl.doubleSize = true;
    rel.relative = true;
    st.referenceSpectrum[5][kp::filtered] = 50;
    const Case cases[] = {
        {normal, -1, 45, true, "Mouse at Column: 5   410.0 nm  39.22 %", ""},
        {normal, -1, 39, false, "", ""},
        {normal, -1, 40 + W + 1, false, "", ""},  // right of the data after the window was enlarged
        {normal, 45, 39, true, " Cursor at: 410.0 nm   Level: 39.22 %,  Column: 5",
         " Cursor at: 410.0 nm   Level: 39.22 %,  Column: 5"},
        {normal, 45, 50, true,
         "Mouse at Column: 10   420.0 nm  39.22 %,  Cursor at: 410.0 nm  Level: 39.22 %,  Column: 5",
         " Cursor at: 410.0 nm   Level: 39.22 %,  Column: 5"},
        {normal, 500, 39, true, " Cursor at: 600.0 nm   Level: 0.00 %,  Column: 100",  // pulled back to the width
         " Cursor at: 600.0 nm   Level: 0.00 %,  Column: 100"},
        {normal, 3, 39, true, " Cursor at: 400.0 nm   Level: 39.22 %,  Column: 0",
         " Cursor at: 400.0 nm   Level: 39.22 %,  Column: 0"},
        {dbl, 50, 45, true, "Mouse at Column:2  404.0 nm    Cursor at: 410.0 nm  Level: 39.22 %",
         " Cursor at: 410.0 nm  Level: 39.22 %"},
        {rel, 45, 39, true, " Cursor at: 410.0 nm  Level: 39.22 %,  19.61 %",
         " Cursor at: 410.0 nm  Level: 39.22 %,  19.61 %"},
    };
    for (const auto& c : cases) {
        st.cursorX = c.cursorX;
        st.mouseX = c.mouseX;
        st.statusText.clear();
        const auto drawn = graph::RenderSpectrum(st, canvas, nullptr, c.view, true);
        SCOPED_TRACE(testing::Message() << "cursor " << c.cursorX << " mouse " << c.mouseX);
        EXPECT_EQ(drawn.changed, c.changed);
        if (c.changed) {
            EXPECT_EQ(drawn.text, c.status);
        }
        EXPECT_EQ(st.statusText, c.statusText);
    }
    // The cursor cross: vertical at cursorX, horizontal at the cursor wave.
    st.cursorX = 45;
    st.mouseX = -1;
    graph::RenderSpectrum(st, canvas, nullptr, normal, true);
    EXPECT_EQ(At(45, 20), graph::CursorColour);
    EXPECT_EQ(At(10, 170), graph::CursorColour);
}

// The label count rounds up past the strip (70 columns: labels for columns
// 0, 40 and 80). No label may name column 80: the scale would read beyond
// nmMax there and the calibration curve, which ends at the strip, reads 0.
TEST_F(GraphPixels, WavelengthLabelsStayWithinTheStrip) {
    st.stripWidth = 70;
    for (int c = 0; c < kp::TableSize; ++c) st.calibratedNm[static_cast<std::size_t>(c)] = c <= 72 ? 400.0 + c : 0.0;
    auto inked = [&](int x0, int x1) {
        int n = 0;
        for (int y = 275; y < 300; ++y)
            for (int x = x0; x < x1; ++x) n += At(x, y) != platform::RGBToColor(255, 255, 255);
        return n;
    };
    for (bool curve : {false, true}) {
        st.menuChecks.usecalcumn = curve;
        graph::RenderSpectrum(st, canvas, nullptr, view, true);
        SCOPED_TRACE(curve ? "curve" : "linear");
        EXPECT_GT(inked(40 + 40 - 11, 40 + 40 + 10), 0);  // column 40's label
        EXPECT_EQ(inked(40 + 80 - 11, 140), 0);           // none for column 80
    }
    // A curve made for a narrower strip has no wavelength past its end: no "0".
    st.stripWidth = 100;
    st.menuChecks.usecalcumn = true;
    graph::RenderSpectrum(st, canvas, nullptr, view, true);
    EXPECT_EQ(inked(40 + 80 - 11, 140), 0);
}

// Drawing with the widest stored ranges stays defined (UBSan) in every scale.
TEST_F(GraphPixels, ExtremeWavelengthRangesDraw) {
    const int pairs[][2] = {{INT_MIN, 850}, {400, INT_MAX}, {INT_MIN, INT_MAX}};
    graph::GraphView dbl, rel;
    dbl.doubleSize = true;
    rel.relative = true;
    view.peakDetect = true;
    st.cursorX = 60;
    st.mouseX = 50;
    for (const auto& p : pairs) {
        st.nmMin = p[0];
        st.nmMax = p[1];
        for (const graph::GraphView& v : {view, dbl, rel}) {
            const auto drawn = graph::RenderSpectrum(st, canvas, nullptr, v, true);
            EXPECT_TRUE(drawn.changed);
        }
    }
}

TEST_F(GraphPixels, DoubleAndRelativeScales) {
    graph::GraphView dbl;
    dbl.doubleSize = true;
    QImage big(2 * W + 40, 590, QImage::Format_RGB32);
    platform::Canvas bc(&big);
    st.graphBaseY = 560;
    graph::RenderSpectrum(st, bc, nullptr, dbl, true);
    EXPECT_EQ(bc.Pixel(40 + 40, 360), graph::FilteredColour);  // column 20 at x index 40, value 100 doubled
    EXPECT_EQ(bc.Pixel(40 + 41, 360), graph::FilteredColour);
    EXPECT_EQ(bc.Pixel(40 + 41, 400), ColourOfColumn(20));
    EXPECT_EQ(bc.Pixel(40 + 41, 460), graph::GridWhiteColour);  // k = 2

    graph::GraphView rel;
    rel.relative = true;
    rel.showReference = true;
    st.graphBaseY = 270;
    QImage tall(W + 40, 560, QImage::Format_RGB32);
    platform::Canvas tc(&tall);
    for (auto& r : st.referenceSpectrum) r[kp::filtered] = 150;
    for (auto& r : st.referenceWave) r = 255;
    graph::RenderSpectrum(st, tc, nullptr, rel, true);
    EXPECT_EQ(tc.Pixel(60, 320), graph::FilteredColour);              // 100 - 150 below the zero line
    EXPECT_EQ(tc.Pixel(60, 300), ColourOfColumn(20));                 // area below the zero line
    EXPECT_EQ(tc.Pixel(60, 15), graph::ReferenceColour);              // reference at its absolute height
    EXPECT_EQ(tc.Pixel(60, 270 + 256 - 51), graph::GridWhiteColour);  // k = 2 of 21
}

// The scales of the measurement modes: where a value lands, the grid and its
// labels, and the readout of a value or a gap.
TEST(GraphModeScale, ValuesGridLabelsAndReadouts) {
    using measurement::DisplayMode;
    struct Case {
        DisplayMode mode;
        int lines;
        std::string top, unit;
        double half;  // the value drawn half way up
    } cases[] = {
        {DisplayMode::DarkCorrected, 11, "250", "cnt", 127.5},
        {DisplayMode::Transmittance, 13, "120", "%T", 60.0},
        {DisplayMode::Absorbance, 11, "2.0", "A", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(measurement::DisplayModeName(c.mode));
        const graph::ValueScale s = graph::ScaleOf(c.mode);
        EXPECT_EQ(graph::ScaleGridCount(s), c.lines);
        EXPECT_EQ(graph::ScaleGridLabel(s, 0), s.decimals ? "0.0" : "0");
        EXPECT_EQ(graph::ScaleGridLabel(s, c.lines - 1), c.top);
        EXPECT_EQ(std::string(s.unit), c.unit);
        // 255 pixels at zoom 1, 510 at zoom 2 and in double size; beyond the scale at its edge.
        EXPECT_EQ(graph::ScaledY(s, 270, graph::ScaleSpan(GraphMode::Normal, 1.0), c.half), 270 - 128);
        EXPECT_EQ(graph::ScaledY(s, 525, graph::ScaleSpan(GraphMode::Normal, 2.0), c.half), 525 - 255);
        EXPECT_EQ(graph::ScaledY(s, 560, graph::ScaleSpan(GraphMode::Double, 1.0), c.half), 560 - 255);
        EXPECT_EQ(graph::ScaledY(s, 270, 255.0, s.max * 3), 15);
        EXPECT_EQ(graph::ScaledY(s, 270, 255.0, -s.max), 270);
        EXPECT_EQ(graph::ScaledY(s, 270, 255.0, graph::ScaleGridValue(s, c.lines - 1)),
                  270 - graph::RoundToPixel(255.0 * graph::ScaleGridValue(s, c.lines - 1) / s.max));
    }
    const graph::ValueScale t = graph::ScaleOf(DisplayMode::Transmittance);
    const graph::ValueScale a = graph::ScaleOf(DisplayMode::Absorbance);
    const graph::ModePoint m{12, 432.25, true, 45.3}, gap{7, 410.0, false, 0.0};
    EXPECT_EQ(graph::ModeMouseReadout(t, m), "Mouse at Column: 12   432.2 nm  45.30 %T");
    EXPECT_EQ(graph::ModeCursorReadout(a, gap), " Cursor at: 410.0 nm   undefined,  Column: 7");
    EXPECT_EQ(graph::ModeMouseCursorReadout(a, graph::ModePoint{12, 432.25, true, 0.82391}, gap),
              "Mouse at Column: 12   432.2 nm  0.824 A,  Cursor at: 410.0 nm  undefined,  Column: 7");
    EXPECT_EQ(graph::ModeValueText(graph::ScaleOf(DisplayMode::DarkCorrected), m), "45.3 counts");
}

// Absorbance of a flat sample at a tenth of the reference (1 A, half way up
// the 0..2 A scale) with two gaps: one column without light, and one alone.
TEST_F(GraphPixels, AbsorbanceDrawsItsScaleAndLeavesGapsOpen) {
    measurement::StoredSpectrum ref;
    ref.present = true;
    ref.frames = 1;
    ref.columns.assign(W, measurement::Column4{200, 200, 200, 200});
    ref.saturated.assign(W, 0);
    measurement::Processor p;
    p.Configure(W, measurement::ProcessorSettings{measurement::DisplayMode::Absorbance, 1, 0}, nullptr, &ref);
    for (auto& c : st.spectrum) c[kp::blue] = c[kp::green] = c[kp::red] = c[kp::mean] = 20;
    for (int c : {30, 60, 62}) st.spectrum[static_cast<std::size_t>(c)][kp::mean] = 1;  // at the noise: undefined
    ASSERT_TRUE(p.AddFrame(st.spectrum.data(), nullptr, W));
    view.processed = &p;
    view.showFiltered = true;  // not drawn in a mode
    st.cursorX = 40 + 30;
    st.mouseX = 40 + 20;
    const auto drawn = graph::RenderSpectrum(st, canvas, nullptr, view, true);
    EXPECT_EQ(drawn.text, "Mouse at Column: 20   440.0 nm  1.000 A,  Cursor at: 460.0 nm  undefined,  Column: 30");
    EXPECT_EQ(At(40 + 20, 142), graph::MeanColour);                  // 1 A
    EXPECT_EQ(At(40 + 20, 265), ColourOfColumn(20));                 // colourised under it
    EXPECT_EQ(At(40 + 20, 270 - 128 - 51), graph::GridWhiteColour);  // grid at 1.4 A
    EXPECT_NE(At(40 + 20, 170), graph::FilteredColour);
    for (int y = 0; y < 300; ++y) {
        const kp::TColor c = At(40 + 30, y);
        ASSERT_TRUE(c != graph::MeanColour && c != ColourOfColumn(30)) << y;  // the gap
    }
    EXPECT_EQ(At(40 + 61, 142), graph::MeanColour);  // alone between two gaps: a dot
    // No cursor level at a gap: only the vertical line.
    for (int y = 0; y < 300; ++y) ASSERT_NE(At(10, y), graph::CursorColour) << y;
    EXPECT_EQ(At(40 + 30, 20), graph::CursorColour);
    // At a defined column, a line across at its level.
    st.cursorX = 40 + 20;
    graph::RenderSpectrum(st, canvas, nullptr, view, true);
    EXPECT_EQ(At(10, 142), graph::CursorColour);
    // Relative mode does not apply to a mode's values.
    graph::GraphView rel = view;
    rel.relative = true;
    st.cursorX = st.mouseX = -1;
    graph::RenderSpectrum(st, canvas, nullptr, rel, true);
    EXPECT_EQ(At(40 + 20, 142), graph::MeanColour);
    // Double size: two x per column and 510 pixels for the scale.
    graph::GraphView dbl = view;
    dbl.doubleSize = true;
    QImage big(2 * W + 40, 590, QImage::Format_RGB32);
    platform::Canvas bc(&big);
    st.graphBaseY = 560;
    graph::RenderSpectrum(st, bc, nullptr, dbl, true);
    EXPECT_EQ(bc.Pixel(40 + 40, 560 - 255), graph::MeanColour);
    for (int y = 0; y < 590; ++y) ASSERT_NE(bc.Pixel(40 + 61, y), graph::MeanColour) << y;  // column 30
}

}  // namespace

namespace {

// A graph drawn at a fit of 2.5 pixels per column and twice the height.
TEST_F(GraphPixels, AFittedGraphSpreadsColumnsAndScale) {
    QImage big(40 + 250, 555, QImage::Format_RGB32);
    platform::Canvas cv(&big);
    graph::GraphFit fit;
    fit.xScale = 2.5;
    fit.zoom = 2.0;
    fit.baseY = 525;
    view.fit = &fit;
    st.spectrum[10][kp::maximum] = 255;  // column 10 saturated: x indices 25, 26, 27
    graph::RenderSpectrum(st, cv, nullptr, view, true);
    for (int x = 40; x < 40 + 250; ++x) {
        const bool marked = cv.Pixel(x, 10) == kp::clBlack;
        EXPECT_EQ(marked, x >= 40 + 25 && x <= 40 + 27) << x;
    }
    // The filtered wave at 100 lies at 525 - 200 over every column, to the right edge.
    for (int x : {41, 100, 200, 288}) EXPECT_EQ(cv.Pixel(x, 325), graph::FilteredColour) << x;
    // Grid line 10 (100 %) at 525 - 512.
    EXPECT_EQ(cv.Pixel(150, 13), graph::GridWhiteColour);
    // The pointer over x index 26 reads column 10.
    st.mouseX = 40 + 26;
    EXPECT_EQ(graph::RenderSpectrum(st, cv, nullptr, view, true).text.rfind("Mouse at Column: 10 ", 0), 0u);
}

}  // namespace
