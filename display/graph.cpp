/*
 * Computes, as pure functions of their arguments, where values, grid lines and labels land in the
 * graph bitmap, the status bar readout texts and the sizes of the graph, its group boxes and the
 * window. Screen y grows downward, so each value's y is baseY minus its scaled value. The
 * intensity functions are chosen by GraphMode; the other measurement modes go through the
 * ValueScale that ScaleOf gives. ComputeLayout sets the laid-out sizes, FitGraph starts from
 * LaidOutFit of them and stretches the scales to the image's present size, and XAtColumn and
 * ColumnAtScaledX convert at that fit's xScale. Every coordinate is rounded through RoundToPixel.
 */
#include "display/graph.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/numfmt.h"

namespace graph {

namespace kp = konstatyapremenne;

namespace {

// Forwards to RoundToPixel, so every coordinate computed in this file saturates in the same way.
int Round(double x) { return RoundToPixel(x); }

// Tallest graph image the layout gives; a zoom beyond about 64 is cut here
// so the bitmap stays a sane size.
constexpr int MaxGraphHeight = 16384;

}  // namespace

// A zoom far out of the usual range (it has no bound) must not wrap around
// the int range, so coordinates saturate well outside any bitmap.
int RoundToPixel(double x) {
    // The clamp is done in 64 bits before narrowing: a product of 3e9 becomes 1000000 instead of
    // wrapping to a negative int.
    constexpr std::int64_t limit = 1000000;
    return static_cast<int>(std::min(limit, std::max(-limit, numfmt::Round(x))));
}

// A larger value lies higher on screen: baseY 270, v 100, zoom 1 gives y 170.
int ValueY(int baseY, double v, double zoom) { return baseY - Round(v * zoom); }

// Two pixels per unit whatever the zoom, so 0..255 spans 510 pixels: baseY 560, v 255 gives y 50.
int DoubleValueY(int baseY, double v) { return baseY - Round(2.0 * v); }

// Only the difference from the base is plotted, so a value below its base falls below baseY: baseY
// 270, v 120, b 100, zoom 1 gives 250.
int RelativeValueY(int baseY, double v, double b, double zoom) { return baseY - Round(v * zoom - b * zoom); }

int GridY(GraphMode mode, int baseY, double zoom, int k) {
    switch (mode) {
        case GraphMode::Double:
            return baseY - 50 * k;
        case GraphMode::Relative:
            return Round(baseY + 256.0 * zoom - 25.6 * k * zoom);
        case GraphMode::Normal:
            break;
    }
    return Round(baseY - 25.6 * k * zoom);
}

// Each label sits 6 pixels above its grid line.
int GridLabelY(GraphMode mode, int baseY, double zoom, int k) {
    switch (mode) {
        case GraphMode::Double:
            return baseY - 50 * k - 6;
        case GraphMode::Relative:
            return Round(baseY + 256.0 * zoom - 25.6 * k * zoom - 6.0);
        case GraphMode::Normal:
            break;
    }
    return Round(baseY - 25.6 * k * zoom - 6.0);
}

// Relative mode covers -100 % to +100 % in 10 % steps, which needs 21 lines; the other modes cover
// 0..100 with 11.
int GridLineCount(GraphMode mode) { return mode == GraphMode::Relative ? 21 : 11; }

// In relative mode k 0 reads "-100%", k 10 reads "0%" and k 20 reads "100%".
std::string GridLabel(GraphMode mode, int k) {
    if (mode == GraphMode::Relative) return numfmt::IntToStr(10 * k - 100) + "%";
    return numfmt::IntToStr(10 * k);
}

// Labels every 40 pixels over the drawn width: W 640 gives 16 in normal size and 32 in double
// size. Halves round to even, so W 660 gives 16.
int WavelengthLabelCount(GraphMode mode, int stripWidth) {
    const double w = mode == GraphMode::Double ? 2.0 * stripWidth : stripWidth;
    return Round(w / 40.0);
}

// 40 pixels is 40 columns at one pixel per column, but only 20 columns in double size.
int WavelengthLabelColumn(GraphMode mode, int k) { return mode == GraphMode::Double ? 20 * k : 40 * k; }

// Shifts each label's left edge 11 pixels left of the x of its column.
int WavelengthLabelX(int graphLeft, int k) { return 40 * k - 11 + graphLeft; }

// In relative mode the axis label goes below the lowest grid line: baseY 270, zoom 1 gives 540.
int AxisLabelY(GraphMode mode, int baseY, double zoom) {
    if (mode == GraphMode::Relative) return Round(baseY + 15.0 + 255.0 * zoom);
    return baseY + 10;
}

// Inverse of XOfColumn in double size. The halves round to even, so offset 3 gives column 2 and
// offset 5 also gives column 2.
int ColumnAtX(GraphMode mode, int graphLeft, int x) {
    if (mode == GraphMode::Double) return Round((x - graphLeft) * 0.5);
    return x - graphLeft;
}

// PercentPerUnit is about 100/255, so a value of 255 reads 100.00 %.
std::string MouseReadout(const ReadoutPoint& m) {
    return numfmt::Format("Mouse at Column: %d   %.1f nm  %.2f %%", m.column, m.nm, m.value * PercentPerUnit);
}

// Relative mode shows the level and its difference from the base; normal mode adds the cursor
// column instead.
std::string CursorReadout(GraphMode mode, const ReadoutPoint& q) {
    switch (mode) {
        case GraphMode::Double:
            return numfmt::Format(" Cursor at: %.1f nm  Level: %.2f %%", q.nm, q.value * PercentPerUnit);
        case GraphMode::Relative:
            return numfmt::Format(" Cursor at: %.1f nm  Level: %.2f %%,  %.2f %%", q.nm, q.value * PercentPerUnit,
                                  (q.value - q.base) * PercentPerUnit);
        case GraphMode::Normal:
            break;
    }
    return numfmt::Format(" Cursor at: %.1f nm   Level: %.2f %%,  Column: %d", q.nm, q.value * PercentPerUnit,
                          q.column);
}

// In double size the pointer part carries no value and no cursor column is shown.
std::string MouseCursorReadout(GraphMode mode, const ReadoutPoint& m, const ReadoutPoint& q) {
    switch (mode) {
        case GraphMode::Double:
            return numfmt::Format("Mouse at Column:%d  %.1f nm    Cursor at: %.1f nm  Level: %.2f %%", m.column, m.nm,
                                  q.nm, q.value * PercentPerUnit);
        case GraphMode::Relative:
            return numfmt::Format(
                "Mouse at Column: %d   %.1f nm  %.2f %%,  Cursor at: %.1f nm  Level: %.2f %%, %.2f %%", m.column, m.nm,
                m.value * PercentPerUnit, q.nm, q.value * PercentPerUnit, (q.value - q.base) * PercentPerUnit);
        case GraphMode::Normal:
            break;
    }
    return numfmt::Format("Mouse at Column: %d   %.1f nm  %.2f %%,  Cursor at: %.1f nm  Level: %.2f %%,  Column: %d",
                          m.column, m.nm, m.value * PercentPerUnit, q.nm, q.value * PercentPerUnit, q.column);
}

// Modes not listed keep the struct defaults: 0..255 in steps of 25 with whole-number labels.
// Transmittance keeps 0 grid decimals, so its 13 lines read 0..120.
ValueScale ScaleOf(measurement::DisplayMode mode) {
    ValueScale s;
    switch (mode) {
        case measurement::DisplayMode::Transmittance:
            s.max = 120.0;
            s.step = 10.0;
            s.unit = "%T";
            s.range = " Transmittance 0..120 %";
            s.valueDecimals = 2;
            s.valueUnit = "%T";
            break;
        case measurement::DisplayMode::Absorbance:
            s.max = 2.0;
            s.step = 0.2;
            s.decimals = 1;
            s.unit = "A";
            s.range = " Absorbance 0..2 A";
            s.valueDecimals = 3;
            s.valueUnit = "A";
            break;
        case measurement::DisplayMode::Irradiance:
            s.max = 1.2;
            s.step = 0.1;
            s.decimals = 1;
            s.unit = "rel";
            s.range = " Relative irradiance 0..1.2";
            s.valueDecimals = 3;
            s.valueUnit = "rel";
            break;
        default:
            s.unit = "cnt";
            s.range = " Dark-corrected 0..255 counts";
            s.valueUnit = "counts";
            break;
    }
    return s;
}

// The double-size span is fixed because its scale ignores the zoom.
double ScaleSpan(GraphMode mode, double zoom) { return mode == GraphMode::Double ? 510.0 : 255.0 * zoom; }

// The value is first held to the scale, so out-of-range values draw at an edge: transmittance 60
// is share 0.5, and over span 255 the 127.5 rounds to even, giving baseY - 128.
int ScaledY(const ValueScale& s, int baseY, double span, double v) {
    const double share = (std::min(std::max(v, s.min), s.max) - s.min) / (s.max - s.min);
    return baseY - Round(share * span);
}

// The small epsilon absorbs division error: 1.2 / 0.1 gives 11.999999999999998 in doubles, which
// would floor to 11; with it the irradiance scale gets 13 lines.
int ScaleGridCount(const ValueScale& s) { return static_cast<int>(std::floor((s.max - s.min) / s.step + 1e-9)) + 1; }

// k times step can carry a tiny error (3 x 0.1 is 0.30000000000000004); the labels hide it by
// formatting with the scale's decimals.
double ScaleGridValue(const ValueScale& s, int k) { return s.min + k * s.step; }

std::string ScaleGridLabel(const ValueScale& s, int k) {
    return numfmt::Format("%.*f", s.decimals, ScaleGridValue(s, k));
}

// Builds the value part that all three mode readouts share, so they always format it alike.
std::string ModeValueText(const ValueScale& s, const ModePoint& p) {
    return p.defined ? numfmt::Format("%.*f %s", s.valueDecimals, p.value, s.valueUnit) : std::string("undefined");
}

std::string ModeMouseReadout(const ValueScale& s, const ModePoint& m) {
    return numfmt::Format("Mouse at Column: %d   %.1f nm  ", m.column, m.nm) + ModeValueText(s, m);
}

std::string ModeCursorReadout(const ValueScale& s, const ModePoint& q) {
    return numfmt::Format(" Cursor at: %.1f nm   ", q.nm) + ModeValueText(s, q) +
           numfmt::Format(",  Column: %d", q.column);
}

std::string ModeMouseCursorReadout(const ValueScale& s, const ModePoint& m, const ModePoint& q) {
    return ModeMouseReadout(s, m) + numfmt::Format(",  Cursor at: %.1f nm  ", q.nm) + ModeValueText(s, q) +
           numfmt::Format(",  Column: %d", q.column);
}

// Fractional columns are allowed; the result is rounded once, after doubling.
int XOfColumn(bool doubleSize, int graphLeft, double column) {
    const double x = graphLeft + (doubleSize ? 2.0 : 1.0) * column;
    return RoundToPixel(x);
}

std::string PeakLabel(double nm) { return numfmt::Format(" %.1f", nm); }

// Stacks the graph box, the history box and the live box from the top down, then sizes the window
// to hold them.
LayoutResult ComputeLayout(const LayoutInput& in) {
    LayoutResult r;
    // Any two stored ints: their difference is taken in 64 bits (exact in a double).
    const double range = static_cast<double>(static_cast<std::int64_t>(in.nmMax) - in.nmMin);
    // w is at least 1 so that nmPerGraphPixel never divides by zero; cols is at least 0 so that a
    // negative width gives no negative image.
    const int w = std::max(in.stripWidth, 1);  // divisor only
    const int cols = std::max(in.stripWidth, 0);
    // The strip image plus its top margin on both sides plus 24 pixels: the defaults give 40 + 16
    // + 24 = 80.
    const int liveHeight = in.stripImageHeight + 2 * in.stripImageTop + 24;
    r.verticalZoom = in.verticalZoom;
    // Double size has fixed sizes: its scale is 2 pixels per unit, so the zoom is reset to 1 and
    // each nm step is spread over two pixels (range 400 nm over W 800 gives 0.25 nm per pixel).
    if (in.doubleSize) {
        r.verticalZoom = 1.0;
        r.graphBaseY = 560;
        r.grafWidth = 2 * cols + 40;
        r.grafHeight = 590;
        r.nmPerGraphPixel = range / (2.0 * w);
        r.measHeight = 628;
        // This fallTop is always replaced below; the liveTop here survives only when the live box
        // is hidden.
        r.fallTop = in.measTop + r.measHeight + 20;
        r.liveTop = r.fallTop + in.fallHeight + 20;
        r.liveTopSet = true;
    } else {
        const double zoom = in.verticalZoom;
        // A 15-pixel margin above the value 255: zoom 1 gives baseY 270. Graph height is then 300,
        // or 560 in relative mode, which also needs room below baseY.
        r.graphBaseY = Round(zoom * 255.0 + 15.0);
        r.grafWidth = cols + 40;
        const double h = in.relative ? r.graphBaseY + 255.0 * zoom + 35.0 : 255.0 * zoom + 45.0;
        // A zoom of 0 or below would give an empty or negative image; the
        // graph then collapses to one row instead.
        r.grafHeight = std::min(MaxGraphHeight, std::max(1, Round(h)));
        // measHeight is the graph height plus 40; the graph box width follows below.
        r.measHeight = r.grafHeight + 40;
        r.nmPerGraphPixel = range / w;
    }
    // Defaults with W 640 give grafWidth 680, measWidth 24 + 680 + 6 = 710 and windowWidth 758.
    r.measWidth = 2 * in.grafLeft + r.grafWidth + 6;
    r.fallWidth = r.measWidth;
    r.liveWidth = r.measWidth;
    r.liveHeight = liveHeight;
    r.windowWidth = 2 * in.measLeft + r.measWidth;
    const int sb = in.statusBarHeight;
    // Normal size, zoom 1, live box visible: height 19 + 340 + 88 + 80 + 100 = 627, fallTop 370
    // and liveTop 478, both taken before the extra pixel below.
    if (in.liveVisible) {
        r.windowHeight = sb + r.measHeight + in.fallHeight + liveHeight + 100;
        r.fallTop = r.windowHeight - sb - in.fallHeight - liveHeight - 70;
        r.liveTop = r.windowHeight - sb - liveHeight - 50;
        r.liveTopSet = true;
    } else {
        r.windowHeight = sb + r.measHeight + in.fallHeight + 90;
        r.fallTop = r.windowHeight - sb - in.fallHeight - 50;
    }
    // The extra pixel is added after the tops are set, so it does not move them.
    r.windowHeight += 1;
    return r;
}

}  // namespace graph

namespace graph {

// The zoom is passed through unchanged; ComputeLayout has already reset it to 1 in double size.
GraphFit LaidOutFit(bool doubleSize, double verticalZoom, int graphBaseY) {
    GraphFit f;
    f.xScale = doubleSize ? 2.0 : 1.0;
    f.zoom = verticalZoom;
    f.yScale = 1.0;
    f.baseY = graphBaseY;
    return f;
}

// Stretches the width only when it grows and the height only when it grows; otherwise the laid-out
// fit is kept.
GraphFit FitGraph(const FitInput& in) {
    GraphFit f = LaidOutFit(in.doubleSize, in.verticalZoom, in.graphBaseY);
    // At exactly the laid-out size the layout's own scales apply, with no rounding from the ratio.
    if (in.width == in.laidWidth && in.height == in.laidHeight) return f;
    // Never below the laid-out scale, where a column would get no pixel of
    // its own (the main window's client area scrolls instead).
    if (in.stripWidth > 0 && in.width > in.laidWidth && in.laidWidth > in.graphLeft)
        f.xScale = f.xScale * (in.width - in.graphLeft) / static_cast<double>(in.laidWidth - in.graphLeft);
    // The rows above and below the scale (labels, margins) keep their size;
    // the scale itself takes the rest of the height.
    const double margin = in.doubleSize ? 80.0 : in.relative ? 50.0 : 45.0;
    // The margin is the part of the image that is not scale: normal laidHeight 300 less 45 gives
    // 255. A new height of 555 gives span 510, ratio 2, zoom 2 and baseY 525.
    const double laidSpan = in.laidHeight - margin, span = in.height - margin;
    // Returns early when the height shrank, or when the zoom is not positive and finite; any x
    // stretch from above is kept.
    if (!(laidSpan > 0.0) || !(span > laidSpan) || !(in.verticalZoom > 0.0) || !std::isfinite(in.verticalZoom))
        return f;
    const double ratio = span / laidSpan;
    if (in.doubleSize) {
        f.yScale = ratio;
        // At ratio 1 this is 560, the laid-out double-size base.
        f.baseY = Round(510.0 * ratio + 50.0);
    } else {
        f.zoom = in.verticalZoom * ratio;
        f.baseY = Round(255.0 * f.zoom + 15.0);
    }
    return f;
}

// At the laid-out scales the graph's own rules; at any other, column c owns
// the x indices from xScale c to below xScale (c + 1), the ones the
// renderers draw it on, and a column is placed at the middle of them.
int XAtColumn(double xScale, int graphLeft, double column) {
    // At other scales a column covers several x indices and is placed at their middle: xScale 3
    // puts column 5 at offset 15 + 1 = 16, the middle of 15..17.
    if (xScale == 1.0 || xScale == 2.0 || !(xScale > 1.0)) return RoundToPixel(graphLeft + xScale * column);
    return RoundToPixel(graphLeft + xScale * column + 0.5 * (xScale - 1.0));
}

// Mirrors XAtColumn. At 2.0 it keeps ColumnAtX's rounding, so offset 3 gives column 2 rather than
// the floor, 1. Elsewhere it floors: xScale 3, offset 16 gives column 5. An x left of graphLeft
// gives a negative column.
int ColumnAtScaledX(double xScale, int graphLeft, int x) {
    if (xScale == 2.0) return ColumnAtX(GraphMode::Double, graphLeft, x);
    if (xScale == 1.0 || !(xScale > 1.0)) return x - graphLeft;
    return static_cast<int>(std::floor((x - graphLeft) / xScale + 1e-9));
}

}  // namespace graph
