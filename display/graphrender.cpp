// One renderer body serves the three scales: the steps and their order are the
// same, only the mapping of x index to column and of value to y differs.
// Later steps paint over earlier ones, so the order below is the picture.
#include "display/graphrender.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "calibration/peaklines.h"
#include "core/colour.h"
#include "core/numfmt.h"
#include "core/striptables.h"
#include "display/graphdata.h"

namespace graph {

namespace kp = konstatyapremenne;
using numfmt::Round;
using platform::Canvas;

namespace {

const kp::SpectrumColumn kZeroColumn{};

const kp::SpectrumColumn& At(const kp::xdata& d, int c) {
    return c >= 0 && c < static_cast<int>(d.size()) ? d[static_cast<size_t>(c)] : kZeroColumn;
}

double ReferenceAt(kp::State& st, int c) {
    return c >= 0 && c < static_cast<int>(st.referenceWave.size()) ? st.referenceWave[static_cast<size_t>(c)] : 0.0;
}

// Columns with data: W, limited to what the spectrum holds.
int DataColumns(kp::State& st) { return std::max(0, std::min(st.stripWidth, static_cast<int>(st.spectrum.size()))); }

// The mapping of one scale: x index i (graph x - graphLeft) to strip column,
// value to y. At the laid-out size a column is one x index, or two in double
// size; an image of another size spreads the columns over its width (xs x
// indices per column) and the scale over its height (zoom, or ys in double size).
struct Scale {
    GraphMode mode;
    int w;     // data columns
    int base;  // graphBaseY
    double zoom;
    double xs = 1.0;
    double ys = 1.0;

    int Count() const {
        if (xs == 1.0) return mode == GraphMode::Double ? w + 1 : w;
        if (xs == 2.0 && mode == GraphMode::Double) return 2 * w + 1;
        const int n = static_cast<int>(std::floor(w * xs + 1e-9));
        return mode == GraphMode::Double ? n + 1 : n;
    }
    int Column(int i) const {
        if (xs == 1.0) return i;
        if (xs == 2.0) return i / 2;
        return static_cast<int>(std::floor(i / xs + 1e-9));
    }
    int Double(double v) const { return ys == 1.0 ? DoubleValueY(base, v) : base - RoundToPixel(2.0 * ys * v); }
    int Y(kp::State& st, int field, int c) const {
        const double v = At(st.spectrum, c)[static_cast<size_t>(field)];
        switch (mode) {
            case GraphMode::Double:
                return Double(v);
            case GraphMode::Relative:
                return RelativeValueY(base, v, At(st.referenceSpectrum, c)[static_cast<size_t>(field)], zoom);
            case GraphMode::Normal:
                break;
        }
        return ValueY(base, v, zoom);
    }
    int ReferenceY(kp::State& st, int c) const {
        return mode == GraphMode::Double ? Double(ReferenceAt(st, c)) : ValueY(base, ReferenceAt(st, c), zoom);
    }
    int GridLine(int k) const {
        return mode == GraphMode::Double && ys != 1.0 ? base - RoundToPixel(50.0 * ys * k) : GridY(mode, base, zoom, k);
    }
    int GridLabel(int k) const { return GridLine(k) - 6; }
    double Span() const { return mode == GraphMode::Double ? 510.0 * ys : ScaleSpan(mode, zoom); }
};

Scale MakeScale(kp::State& st, GraphMode mode, const GraphView& v) {
    const GraphFit f = v.fit ? *v.fit : LaidOutFit(mode == GraphMode::Double, st.verticalZoom, st.graphBaseY);
    Scale s{mode, DataColumns(st), f.baseY, f.zoom, f.xScale, f.yScale};
    // Without a fit of its own the double size keeps its two x indices per column.
    if (!v.fit) s.xs = mode == GraphMode::Double ? 2.0 : 1.0;
    return s;
}

bool ValidWave(int field) { return field >= 0 && field < 7; }

void DrawBackground(kp::State& st, Canvas& cv) {
    cv.SetBrushColor(st.graphBackground);
    cv.FillRect(0, 0, cv.Width(), cv.Height());
    cv.SetPenWidth(1);
}

void DrawColourisedArea(kp::State& st, Canvas& cv, const Scale& s) {
    const int field = st.colourizedWave;
    if (field <= 0 || !ValidWave(field)) return;
    const int gl = st.graphLeft;
    int colourColumn = -1;  // double size draws each strip column twice: one colour for both
    for (int i = 0; i < s.Count(); ++i) {
        const int c = s.Column(i);
        if (c != colourColumn) {
            std::uint8_t r = 0, g = 0, b = 0;
            colour::WavelengthToRGB(static_cast<int>(Round(kp::ColumnToNm(st, c))), r, g, b);
            cv.SetPenColor(platform::RGBToColor(r, g, b));
            colourColumn = c;
        }
        cv.MoveTo(gl + i, s.base);
        cv.LineTo(gl + i, s.Y(st, field, c));
    }
}

void DrawGridAndScale(kp::State& st, Canvas& cv, const Scale& s, bool gridLines, bool whiteChecked) {
    if (gridLines) {
        cv.SetPenColor(whiteChecked ? GridWhiteColour : GridDarkColour);
        for (int k = 0; k < GridLineCount(s.mode); ++k) {
            const int y = s.GridLine(k);
            cv.MoveTo(st.graphLeft, y);
            cv.LineTo(cv.Width(), y);
        }
    }
    // The percentage labels take the font as the previous redraw left it.
    for (int k = 0; k < GridLineCount(s.mode); ++k) {
        const std::string text = GridLabel(s.mode, k);
        cv.TextOut(35 - cv.TextWidth(text), s.GridLabel(k), text);
    }
    cv.SetFontColor(TextColour);
    cv.SetFontSize(8);
    cv.TextOut(5, AxisLabelY(s.mode, s.base, s.zoom), "nm");
    if (s.mode == GraphMode::Normal) cv.TextOut(10, s.base - 10, "%");
}

void DrawWavelengthLabels(kp::State& st, Canvas& cv, const Scale& s) {
    // A label every 40 pixels, as at the laid-out scale, naming the column there.
    const bool laidOut = s.xs == (s.mode == GraphMode::Double ? 2.0 : 1.0);
    const int n = laidOut ? WavelengthLabelCount(s.mode, st.stripWidth) : RoundToPixel(st.stripWidth * s.xs / 40.0);
    const int y = AxisLabelY(s.mode, s.base, s.zoom);
    for (int k = 0; k <= n; ++k) {
        const int c = laidOut ? WavelengthLabelColumn(s.mode, k) : RoundToPixel(40.0 * k / s.xs);
        // A label names a wavelength of the strip: columns 0 .. W, W being the
        // strip's right edge (nmMax). The label count rounds up past it, and
        // there the scale would go on beyond nmMax and the curve reads 0.
        if (c > st.stripWidth) break;
        const double nm = kp::ColumnToNm(st, c);
        // A curve entry of 0 is one the curve never wrote (made for a narrower strip).
        if (st.menuChecks.usecalcumn && !(nm > 0.0)) continue;
        cv.TextOut(WavelengthLabelX(st.graphLeft, k), y, numfmt::IntToStr(Round(nm)));
    }
}

ReadoutPoint PointAt(kp::State& st, int c) {
    const int field = ValidWave(st.cursorWave) ? st.cursorWave : kp::filtered;
    ReadoutPoint p;
    p.column = c;
    p.nm = kp::ColumnToNm(st, c);
    p.value = At(st.spectrum, c)[static_cast<size_t>(field)];
    p.base = At(st.referenceSpectrum, c)[static_cast<size_t>(field)];
    return p;
}

// The cursor line, the line at its level and the status readouts, for the
// intensities and for a mode's values alike: `r` gives the point of a column,
// the row of the level at the cursor's point (none at a gap) and the texts.
template <typename Readouts>
StatusUpdate DrawCursorAndReadouts(kp::State& st, Canvas& cv, const Scale& s, const Readouts& r) {
    StatusUpdate update;
    const int gl = st.graphLeft;
    const int m = ColumnAtScaledX(s.xs, gl, st.mouseX);
    const bool mouseOverData = st.mouseX >= gl && m >= 0 && m <= s.w;
    if (st.cursorX < 0) {
        if (mouseOverData) {
            update.changed = true;
            update.text = r.Mouse(r.Point(m));
        }
        return update;
    }
    const int q = std::min(std::max(ColumnAtScaledX(s.xs, gl, st.cursorX), 0), s.w);
    const auto qp = r.Point(q);
    cv.SetPenColor(CursorColour);
    cv.MoveTo(st.cursorX, cv.Height());
    cv.LineTo(st.cursorX, 0);
    if (const std::optional<int> y = r.LevelY(q, qp)) {
        cv.MoveTo(0, *y);
        cv.LineTo(cv.Width(), *y);
    }
    st.statusText = r.Cursor(qp);
    update.changed = true;
    update.text = mouseOverData ? r.MouseCursor(r.Point(m), qp) : st.statusText;
    return update;
}

struct IntensityReadouts {
    kp::State& st;
    const Scale& s;
    ReadoutPoint Point(int c) const { return PointAt(st, c); }
    std::optional<int> LevelY(int, const ReadoutPoint& qp) const {
        switch (s.mode) {
            case GraphMode::Double:
                return RoundToPixel(s.base - 2.0 * s.ys * qp.value);
            case GraphMode::Relative:
                return RoundToPixel(s.base - qp.value * s.zoom + qp.base * s.zoom);
            case GraphMode::Normal:
                break;
        }
        return RoundToPixel(s.base - qp.value * s.zoom);
    }
    std::string Mouse(const ReadoutPoint& p) const { return MouseReadout(p); }
    std::string Cursor(const ReadoutPoint& qp) const { return CursorReadout(s.mode, qp); }
    std::string MouseCursor(const ReadoutPoint& p, const ReadoutPoint& qp) const {
        return MouseCursorReadout(s.mode, p, qp);
    }
};

StatusUpdate DrawCursorAndReadout(kp::State& st, Canvas& cv, const Scale& s) {
    return DrawCursorAndReadouts(st, cv, s, IntensityReadouts{st, s});
}

void DrawWave(kp::State& st, Canvas& cv, const Scale& s, int field, platform::TColor colour, int lift) {
    const int gl = st.graphLeft;
    cv.SetPenColor(colour);
    cv.MoveTo(gl, s.Y(st, field, 0));
    for (int i = 0; i < s.Count(); ++i) cv.LineTo(gl + i, s.Y(st, field, s.Column(i)) - lift);
}

void DrawReferenceWave(kp::State& st, Canvas& cv, const Scale& s) {
    const int gl = st.graphLeft;
    cv.SetPenColor(ReferenceColour);
    cv.MoveTo(gl, s.ReferenceY(st, 0));
    for (int i = 0; i < s.Count(); ++i) cv.LineTo(gl + i, s.ReferenceY(st, s.Column(i)));
}

void DrawWaves(kp::State& st, Canvas& cv, const Scale& s, const GraphView& v) {
    cv.SetPenWidth(2);
    if (v.showMean) DrawWave(st, cv, s, kp::mean, MeanColour, 0);
    cv.SetPenWidth(1);
    if (v.showReference) DrawReferenceWave(st, cv, s);
    if (v.showBlue) DrawWave(st, cv, s, kp::blue, BlueColour, 0);
    if (v.showGreen) DrawWave(st, cv, s, kp::green, GreenColour, 0);
    if (v.showRed) DrawWave(st, cv, s, kp::red, RedColour, 0);
    if (v.showMax) DrawWave(st, cv, s, kp::maximum, MaxColour, 1);
    if (v.showFiltered) DrawWave(st, cv, s, kp::filtered, FilteredColour, 0);
}

void DrawSaturationMarks(kp::State& st, Canvas& cv, const Scale& s, bool whiteChecked) {
    const platform::TColor mark = whiteChecked ? kp::clBlack : kp::clWhite;
    for (int i = 0; i < s.Count(); ++i) {
        if (At(st.spectrum, s.Column(i))[kp::maximum] > 254.0) {
            cv.SetPixel(st.graphLeft + i, 10, mark);
            cv.SetPixel(st.graphLeft + i, 11, mark);
        }
    }
}

// ---- A measurement mode's values (GraphView::processed) ----

struct ModeScale {
    const measurement::Processor& p;
    ValueScale values;
    double span;
    bool Defined(int c, int channel) const { return c >= 0 && c < p.Width() && p.IsDefined(c, channel); }
    int Y(const Scale& s, int c, int channel) const {
        return ScaledY(values, s.base, span, p.Values()[static_cast<size_t>(c)][static_cast<size_t>(channel)]);
    }
};

void DrawModeColourisedArea(kp::State& st, Canvas& cv, const Scale& s, const ModeScale& m) {
    if (st.colourizedWave <= 0 || !ValidWave(st.colourizedWave)) return;
    const int gl = st.graphLeft;
    for (int i = 0; i < s.Count(); ++i) {
        const int c = s.Column(i);
        if (!m.Defined(c, kp::mean)) continue;
        std::uint8_t r = 0, g = 0, b = 0;
        colour::WavelengthToRGB(static_cast<int>(Round(kp::ColumnToNm(st, c))), r, g, b);
        cv.SetPenColor(platform::RGBToColor(r, g, b));
        cv.MoveTo(gl + i, s.base);
        cv.LineTo(gl + i, m.Y(s, c, kp::mean));
    }
}

void DrawModeGridAndScale(kp::State& st, Canvas& cv, const Scale& s, const ModeScale& m, bool gridLines,
                          bool whiteChecked) {
    const int n = ScaleGridCount(m.values);
    if (gridLines) {
        cv.SetPenColor(whiteChecked ? GridWhiteColour : GridDarkColour);
        for (int k = 0; k < n; ++k) {
            const int y = ScaledY(m.values, s.base, m.span, ScaleGridValue(m.values, k));
            cv.MoveTo(st.graphLeft, y);
            cv.LineTo(cv.Width(), y);
        }
    }
    // Left in the state the intensity scale leaves it, so that a switch back
    // draws the intensity labels as before.
    cv.SetFontColor(TextColour);
    cv.SetFontSize(8);
    for (int k = 0; k < n; ++k) {
        const std::string text = ScaleGridLabel(m.values, k);
        cv.TextOut(35 - cv.TextWidth(text), ScaledY(m.values, s.base, m.span, ScaleGridValue(m.values, k)) - 6, text);
    }
    cv.TextOut(5, AxisLabelY(s.mode, s.base, s.zoom), "nm");
    cv.TextOut(3, s.base - 10, m.values.unit);
}

ModePoint ModePointAt(kp::State& st, const ModeScale& m, int c) {
    ModePoint p;
    p.column = c;
    p.nm = kp::ColumnToNm(st, c);
    p.defined = m.Defined(c, kp::mean);
    if (p.defined) p.value = m.p.Values()[static_cast<size_t>(c)][kp::mean];
    return p;
}

struct ModeReadouts {
    kp::State& st;
    const Scale& s;
    const ModeScale& m;
    ModePoint Point(int c) const { return ModePointAt(st, m, c); }
    // At a gap there is no level to mark.
    std::optional<int> LevelY(int q, const ModePoint& qp) const {
        if (!qp.defined) return std::nullopt;
        return m.Y(s, q, kp::mean);
    }
    std::string Mouse(const ModePoint& p) const { return ModeMouseReadout(m.values, p); }
    std::string Cursor(const ModePoint& qp) const { return ModeCursorReadout(m.values, qp); }
    std::string MouseCursor(const ModePoint& p, const ModePoint& qp) const {
        return ModeMouseCursorReadout(m.values, p, qp);
    }
};

StatusUpdate DrawModeCursorAndReadout(kp::State& st, Canvas& cv, const Scale& s, const ModeScale& m) {
    return DrawCursorAndReadouts(st, cv, s, ModeReadouts{st, s, m});
}

// Undefined columns are gaps: no line runs to or from them. A line ends
// before its last point, as the intensity waves do, so that a wide pen leaves
// a one-column gap open; a defined column between two gaps is a dot.
void DrawModeWave(kp::State& st, Canvas& cv, const Scale& s, const ModeScale& m, int channel, platform::TColor colour) {
    const int gl = st.graphLeft;
    cv.SetPenColor(colour);
    int points = 0;  // of the line being drawn
    int lastX = 0, lastY = 0;
    const auto end = [&] {
        if (points == 1) cv.LineTo(lastX, lastY + 1);
        points = 0;
    };
    for (int i = 0; i < s.Count(); ++i) {
        const int c = s.Column(i);
        if (!m.Defined(c, channel)) {
            end();
            continue;
        }
        lastX = gl + i;
        lastY = m.Y(s, c, channel);
        if (points > 0)
            cv.LineTo(lastX, lastY);
        else
            cv.MoveTo(lastX, lastY);
        ++points;
    }
    end();
}

// Each overlay's polyline, then the legend: a short line in its colour and its
// name and time, from the top right down. Pen and font are left as found,
// since the next redraw's labels take the font as this one leaves it.
void DrawOverlays(Canvas& cv, const std::vector<Overlay>& overlays) {
    const platform::TColor pen = cv.PenColor(), font = cv.FontColor();
    const int penWidth = cv.PenWidth(), fontSize = cv.FontSize();
    cv.SetPenWidth(1);
    for (const Overlay& o : overlays) {
        cv.SetPenColor(o.colour);
        bool drawing = false;
        for (const auto& [x, y] : o.points) {
            if (y == GapY) {
                drawing = false;
            } else if (drawing) {
                cv.LineTo(x, y);
            } else {
                cv.MoveTo(x, y);
                drawing = true;
            }
        }
    }
    cv.SetFontSize(8);
    int y = 4;
    for (const Overlay& o : overlays) {
        if (o.legend.empty()) continue;
        const int x = cv.Width() - 8 - cv.TextWidth(o.legend);
        cv.SetPenColor(o.colour);
        cv.SetPenWidth(2);
        cv.MoveTo(x - 22, y + 7);
        cv.LineTo(x - 4, y + 7);
        cv.SetFontColor(o.colour);
        cv.TextOut(x, y, o.legend);
        y += 14;
    }
    cv.SetPenColor(pen);
    cv.SetPenWidth(penWidth);
    cv.SetFontColor(font);
    cv.SetFontSize(fontSize);
}

bool HasOverlays(const GraphView& v) { return v.overlays && !v.overlays->empty(); }

StatusUpdate DrawModeGraph(kp::State& st, Canvas& cv, const GraphView& v, GraphMode mode) {
    const Scale s = MakeScale(st, mode, v);
    const ModeScale m{*v.processed, ScaleOf(v.processed->Settings().mode), s.Span()};
    cv.BeginUpdate();
    DrawBackground(st, cv);
    DrawModeColourisedArea(st, cv, s, m);
    DrawModeGridAndScale(st, cv, s, m, v.gridLines, v.whiteChecked);
    DrawWavelengthLabels(st, cv, s);
    StatusUpdate update = DrawModeCursorAndReadout(st, cv, s, m);
    cv.SetPenWidth(2);
    DrawModeWave(st, cv, s, m, kp::mean, MeanColour);
    cv.SetPenWidth(1);
    if (v.showBlue) DrawModeWave(st, cv, s, m, kp::blue, BlueColour);
    if (v.showGreen) DrawModeWave(st, cv, s, m, kp::green, GreenColour);
    if (v.showRed) DrawModeWave(st, cv, s, m, kp::red, RedColour);
    DrawSaturationMarks(st, cv, s, v.whiteChecked);
    if (HasOverlays(v)) DrawOverlays(cv, *v.overlays);
    cv.EndUpdate();
    return update;
}

StatusUpdate DrawGraph(kp::State& st, Canvas& cv, const GraphView& v, GraphMode mode) {
    if (v.processed) return DrawModeGraph(st, cv, v, mode == GraphMode::Double ? mode : GraphMode::Normal);
    const Scale s = MakeScale(st, mode, v);
    cv.BeginUpdate();
    DrawBackground(st, cv);
    DrawColourisedArea(st, cv, s);
    DrawGridAndScale(st, cv, s, v.gridLines, v.whiteChecked);
    DrawWavelengthLabels(st, cv, s);
    StatusUpdate update = DrawCursorAndReadout(st, cv, s);
    DrawWaves(st, cv, s, v);
    DrawSaturationMarks(st, cv, s, v.whiteChecked);
    if (HasOverlays(v)) DrawOverlays(cv, *v.overlays);
    cv.EndUpdate();
    return update;
}

}  // namespace

platform::TColor OverlayColour(std::size_t k) {
    // Apart from the colours of the graph's own waves, marks and cursor.
    static constexpr platform::TColor colours[] = {
        platform::RGBToColor(255, 140, 0), platform::RGBToColor(0, 160, 255), platform::RGBToColor(220, 0, 120),
        platform::RGBToColor(0, 190, 90),  platform::RGBToColor(150, 90, 30), platform::RGBToColor(90, 90, 255),
        platform::RGBToColor(200, 170, 0), platform::RGBToColor(255, 90, 90),
    };
    return colours[k % (sizeof colours / sizeof colours[0])];
}

void PrepareOverlays(kp::State& st, const GraphView& v, std::vector<Overlay>& overlays) {
    GraphMode mode = ModeOf(v);
    if (v.processed && mode != GraphMode::Double) mode = GraphMode::Normal;
    const Scale s = MakeScale(st, mode, v);
    const int gl = st.graphLeft;
    for (Overlay& o : overlays) {
        o.points.clear();
        o.points.reserve(static_cast<std::size_t>(std::max(s.Count(), 0)));
        const std::optional<ValueScale> scale = o.mode && *o.mode != measurement::DisplayMode::Intensity
                                                    ? std::optional<ValueScale>(ScaleOf(*o.mode))
                                                    : std::nullopt;
        for (int i = 0; i < s.Count(); ++i) {
            const int c = s.Column(i);
            const double value =
                c >= 0 && c < static_cast<int>(o.columnValues.size()) ? o.columnValues[static_cast<size_t>(c)] : NAN;
            if (!std::isfinite(value)) {
                if (!o.points.empty() && o.points.back().second != GapY) o.points.emplace_back(gl + i, GapY);
                continue;
            }
            // Relative mode draws the mean over its relative base, as the live mean.
            int y = 0;
            if (scale)
                y = ScaledY(*scale, s.base, s.Span(), value);
            else if (mode == GraphMode::Double)
                y = s.Double(value);
            else if (mode == GraphMode::Relative)
                y = RelativeValueY(s.base, value, At(st.referenceSpectrum, c)[kp::mean], s.zoom);
            else
                y = ValueY(s.base, value, s.zoom);
            o.points.emplace_back(gl + i, y);
        }
    }
}

void ClampCursor(kp::State& st, int bitmapWidth) {
    if (st.cursorX < 0) return;
    if (bitmapWidth < st.cursorX) st.cursorX = bitmapWidth;
    if (st.cursorX < st.graphLeft) st.cursorX = st.graphLeft;
}

GraphMode ModeOf(const GraphView& view) {
    if (view.relative && !view.processed) return GraphMode::Relative;
    return view.doubleSize ? GraphMode::Double : GraphMode::Normal;
}

StatusUpdate DrawNormalGraph(kp::State& st, Canvas& canvas, const GraphView& view) {
    return DrawGraph(st, canvas, view, GraphMode::Normal);
}
StatusUpdate DrawDoubleGraph(kp::State& st, Canvas& canvas, const GraphView& view) {
    return DrawGraph(st, canvas, view, GraphMode::Double);
}
StatusUpdate DrawRelativeGraph(kp::State& st, Canvas& canvas, const GraphView& view) {
    return DrawGraph(st, canvas, view, GraphMode::Relative);
}

void DrawPeakMarks(kp::State& st, Canvas& cv, const GraphFit* fit) {
    const int w = DataColumns(st);
    const int gl = st.graphLeft;
    const int base = fit ? fit->baseY : st.graphBaseY;
    const double zoom = fit ? fit->zoom : st.verticalZoom;
    const double xs = fit ? fit->xScale : 1.0;
    const auto x = [gl, xs](int column) { return xs == 1.0 ? column + gl : XAtColumn(xs, gl, column); };
    cv.BeginUpdate();
    cv.SetPenColor(PeakLineColour);
    cv.SetPenWidth(1);
    cv.SetFontOrientation(90);
    const int halfDigits = static_cast<int>(numfmt::Trunc(0.5 * cv.TextHeight("000")));
    const int field = st.colourizedWave;
    // Kept from one redraw to the next, so that finding the lines allocates nothing.
    static calibration::PeakScratch scratch;
    calibration::FindPeakMarks(st, w, scratch);
    for (const calibration::PeakMark& mark : scratch.marks) {
        const int i = mark.column;
        const std::string text = PeakLabel(mark.nm);
        const int y0 = field > 0 && ValidWave(field)
                           ? ValueY(base, st.spectrum[static_cast<size_t>(i)][static_cast<size_t>(field)], zoom)
                           : base;
        cv.MoveTo(x(i), y0);
        cv.LineTo(x(i), 10);
        cv.TextOut(x(i) - halfDigits, cv.TextWidth(text) + 5, text);
    }
    cv.SetFontOrientation(0);
    if (st.peakTraceEnabled && w > 0) {
        cv.SetPenColor(PeakTraceColour);
        cv.SetPenWidth(1);
        cv.MoveTo(gl, ValueY(base, st.spectrum[0][kp::peak], zoom));
        for (int i = 2; i <= w - 3; ++i)
            cv.LineTo(x(i) - 1, ValueY(base, calibration::PeakStrength(st.spectrum, i), zoom));
    }
    cv.EndUpdate();
}

const std::vector<std::string>& StartNoticeLines() {
    static const std::vector<std::string> lines = {
        "No spectrum yet. To see one:",
        "",
        "\u2022  plug in a USB camera, then choose Camera > Connect Camera!",
        "    (a camera that is plugged in but not found: your user must be",
        "    allowed to open /dev/video*, usually as a member of the group video)",
        "\u2022  or measure a picture of a spectrum: File > Open Spectrum Image...",
        "\u2022  or try ORVEX with a simulated camera: ./scripts/demo in its source folder",
    };
    return lines;
}

void DrawStartNotice(Canvas& cv) {
    cv.BeginUpdate();
    const int fontSize = cv.FontSize();
    const platform::TColor fontColour = cv.FontColor();
    cv.SetBrushColor(kp::clBlack);
    cv.FillRect(0, 0, cv.Width(), cv.Height());
    cv.SetFontOrientation(0);
    cv.SetFontSize(10);
    cv.SetFontColor(platform::RGBToColor(224, 224, 224));
    const std::vector<std::string>& lines = StartNoticeLines();
    int widest = 0;
    for (const std::string& l : lines) widest = std::max(widest, cv.TextWidth(l));
    const int step = cv.TextHeight("Xg") + 4;
    const int left = std::max(8, (cv.Width() - widest) / 2);
    int y = std::max(8, (cv.Height() - step * static_cast<int>(lines.size())) / 2);
    for (const std::string& l : lines) {
        cv.TextOut(left, y, l);
        y += step;
    }
    // The font as it was: the graph's first redraw draws with the canvas's first font.
    cv.SetFontSize(fontSize);
    cv.SetFontColor(fontColour);
    cv.EndUpdate();
}

StatusUpdate RenderSpectrum(kp::State& st, Canvas& canvas, QImage* history, const GraphView& view, bool frozen) {
    ClampCursor(st, canvas.Width());
    StatusUpdate update;
    switch (ModeOf(view)) {
        case GraphMode::Relative:
            update = DrawRelativeGraph(st, canvas, view);
            break;
        case GraphMode::Double:
            update = DrawDoubleGraph(st, canvas, view);
            break;
        case GraphMode::Normal:
            update = DrawNormalGraph(st, canvas, view);
            break;
    }
    PushHistory(st, history, frozen);
    if (view.peakDetect && !view.doubleSize && !view.processed) DrawPeakMarks(st, canvas, view.fit);
    return update;
}

}  // namespace graph
