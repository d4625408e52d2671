// The spectrum renderers: they paint the measurement state (kp::spectrum and
// the display variables) onto the canvas of the graph bitmap and say what the
// status bar must show. No window is involved, so tests and benchmarks draw on
// a plain canvas; the main window's RedrawSpectrum passes GrafIM's canvas.
//
// Every function reads kp::stripWidth (W), kp::spectrum and the display
// variables; arrays shorter than W + 1 are read as zeros beyond their end.
// GUI thread only.
#pragma once

#include <QImage>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/konstatyapremenne.h"
#include "display/graph.h"
#include "measurement/measurement.h"
#include "platform/canvas.h"

namespace graph {

// A kept spectrum drawn over the graph: its value at every strip column
// (NaN where it is undefined or beyond its range), its colour and its legend
// line. The polyline is made by PrepareOverlays when the set or the scale
// changes, so that a redraw only draws it (no allocation per frame).
struct Overlay {
    std::vector<double> columnValues;
    // The scale of its values: that of the mode it was kept in (nullopt: intensity).
    std::optional<measurement::DisplayMode> mode;
    platform::TColor colour = 0;
    std::string legend;  // "name  time"
    // Made by PrepareOverlays: graph points, y == GapY where a line breaks.
    std::vector<std::pair<int, int>> points;
};
constexpr int GapY = -2000000;

// Check marks of the main menu that the renderers read on every redraw.
struct GraphView {
    bool relative = false;       // relativemn
    bool doubleSize = false;     // DoubleMN
    bool peakDetect = false;     // peakdetectmn
    bool gridLines = true;       // graphlinesmn
    bool whiteChecked = true;    // whitegrafmn (grid and saturation mark colours)
    bool showMean = false;       // showmeanmn
    bool showReference = false;  // showreferencemn
    bool showBlue = false;       // showbluemn
    bool showGreen = false;      // showgreenmn
    bool showRed = false;        // showredmn
    bool showMax = false;        // showmaxmn
    bool showFiltered = true;    // showfilteredmn
    // The values of a measurement mode other than intensity, drawn instead of
    // the intensities (mean, and blue, green and red when shown) on the
    // mode's scale; null: intensity. Relative mode, the reference, maximum
    // and filtered waves and the peak marks do not apply to them.
    const measurement::Processor* processed = nullptr;
    // The scale at the image's size (FitGraph); null: the laid-out scale of
    // kp::graphBaseY and kp::verticalZoom, 1 or 2 pixels per column.
    const GraphFit* fit = nullptr;
    // Kept spectra drawn over the waves, with a legend at the top right;
    // null or empty: none (and the picture is what it was without them).
    const std::vector<Overlay>* overlays = nullptr;
};

// What the status bar shows after a redraw: unchanged unless `changed`.
struct StatusUpdate {
    bool changed = false;
    std::string text;
};

// Colours of the graph elements (toolkit values).
constexpr platform::TColor GridWhiteColour = platform::RGBToColor(192, 192, 192);
constexpr platform::TColor GridDarkColour = platform::RGBToColor(96, 96, 96);
constexpr platform::TColor CursorColour = platform::RGBToColor(0, 128, 128);
constexpr platform::TColor MeanColour = platform::RGBToColor(160, 160, 160);
constexpr platform::TColor ReferenceColour = platform::RGBToColor(128, 0, 0);
constexpr platform::TColor BlueColour = platform::RGBToColor(0, 0, 255);
constexpr platform::TColor GreenColour = platform::RGBToColor(0, 128, 0);
constexpr platform::TColor RedColour = platform::RGBToColor(255, 0, 0);
constexpr platform::TColor MaxColour = platform::RGBToColor(128, 128, 0);
constexpr platform::TColor FilteredColour = platform::RGBToColor(128, 0, 128);
constexpr platform::TColor PeakLineColour = platform::RGBToColor(208, 208, 208);
constexpr platform::TColor PeakTraceColour = platform::RGBToColor(128, 0, 0);
constexpr platform::TColor TextColour = platform::RGBToColor(128, 128, 128);

// First in every redraw: a cursor beyond the bitmap is pulled back to its width,
// one left of graphLeft to graphLeft. No cursor (-1) stays.
void ClampCursor(kp::State& st, int bitmapWidth);

// The scale drawn: relative mode only for intensities.
GraphMode ModeOf(const GraphView& view);

// The three renderers. They set kp::statusText to the cursor readout when a
// cursor is set. The pointer readout is shown only while the pointer lies
// over a data column (0 .. W); right of that the status bar behaves as if
// the pointer were outside the graph.
StatusUpdate DrawNormalGraph(kp::State& st, platform::Canvas& canvas, const GraphView& view);
StatusUpdate DrawDoubleGraph(kp::State& st, platform::Canvas& canvas, const GraphView& view);
StatusUpdate DrawRelativeGraph(kp::State& st, platform::Canvas& canvas, const GraphView& view);

// Peak marks with their wavelength labels (at the line centres of the mean
// wave, FindPeakMarks), then the peak-detection trace when
// kp::peakTraceEnabled. Always at the zoomable scale.
void DrawPeakMarks(kp::State& st, platform::Canvas& canvas, const GraphFit* fit = nullptr);

// The points of every overlay at the scale view draws (its fit, mode, double
// size and measurement mode), from the state's strip width.
void PrepareOverlays(kp::State& st, const GraphView& view, std::vector<Overlay>& overlays);
// The colour of the k-th overlay shown.
platform::TColor OverlayColour(std::size_t k);

// What the graph shows before the first spectrum: how to get one (a camera,
// a picture, the simulated camera of the demo), centred on the background.
const std::vector<std::string>& StartNoticeLines();
void DrawStartNotice(platform::Canvas& canvas);

// A whole redraw without the window: cursor clamp, the renderer the view
// chooses, the history line (into `history`, the fallIMG bitmap, unless
// frozen; may be null) and the peak marks unless in double size.
StatusUpdate RenderSpectrum(kp::State& st, platform::Canvas& canvas, QImage* history, const GraphView& view,
                            bool frozen);

}  // namespace graph
