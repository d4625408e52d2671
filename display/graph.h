// Arithmetic of the spectrum graph, free of windows: where a value or a column
// lands in the graph bitmap, the readout texts of the status bar, the peak test
// and the sizes that the layout gives to the graph and the main window.
// Every function is pure; the renderers (graphrender.h) and the main window
// call them, and the tests call them with tables of cases.
#pragma once

#include <string>

#include "measurement/measurement.h"

namespace graph {

// The three scales of the graph.
enum class GraphMode { Normal, Double, Relative };

// Percentage of an intensity on the 0..255 scale, as every readout shows it.
constexpr double PercentPerUnit = 0.392157;

// Round (halves to even) to a graph coordinate, saturated at +-1000000.
int RoundToPixel(double x);

// y of value v at the zoomable scale: baseY - Round(v * zoom).
int ValueY(int baseY, double v, double zoom);
// y of value v in double size: baseY - Round(2 v).
int DoubleValueY(int baseY, double v);
// y of the relative value of v over the base b: baseY - Round(v * zoom - b * zoom).
int RelativeValueY(int baseY, double v, double b, double zoom);

// y of grid line k (and, minus 6, of its percentage label) in each mode:
// normal Round(baseY - 25.6 k zoom), k = 0..10; double baseY - 50 k, k = 0..10;
// relative Round(baseY + 256 zoom - 25.6 k zoom), k = 0..20.
int GridY(GraphMode mode, int baseY, double zoom, int k);
int GridLabelY(GraphMode mode, int baseY, double zoom, int k);
int GridLineCount(GraphMode mode);  // 11 or 21
// Text of percentage label k: "0".."100", or "-100%".."100%" in relative mode.
std::string GridLabel(GraphMode mode, int k);

// Wavelength labels: the last label index n (labels k = 0..n), the strip column
// each one names and its x.
int WavelengthLabelCount(GraphMode mode, int stripWidth);  // n: Round(W / 40), Round(2W / 40) doubled
int WavelengthLabelColumn(GraphMode mode, int k);          // 40 k, 20 k doubled
int WavelengthLabelX(int graphLeft, int k);                // 40 k - 11 + graphLeft
int AxisLabelY(GraphMode mode, int baseY, double zoom);    // baseY + 10, relative Round(baseY + 15 + 255 zoom)

// Strip column shown at graph x (cursor and pointer): x - graphLeft, or
// Round((x - graphLeft) * 0.5) in double size.
int ColumnAtX(GraphMode mode, int graphLeft, int x);

// One point read out: strip column, its wavelength, the value of the cursor
// wave there and, in relative mode, the same value of the relative base.
struct ReadoutPoint {
    int column = 0;
    double nm = 0.0;
    double value = 0.0;
    double base = 0.0;
};

// Pointer readout with no cursor (the same in all modes).
std::string MouseReadout(const ReadoutPoint& m);
// Cursor readout (kept as statusText).
std::string CursorReadout(GraphMode mode, const ReadoutPoint& q);
// Pointer and cursor together.
std::string MouseCursorReadout(GraphMode mode, const ReadoutPoint& m, const ReadoutPoint& q);

// ---- The measurement modes other than intensity ----
// Their values are drawn on a scale of their own, in the normal or the double
// size layout (relative mode does not apply to them): the scale's range fills
// the height that 0..255 fills in intensity (255 zoom pixels, 510 doubled),
// with a grid line and a label every `step`. Dark-corrected: 0..255 counts;
// transmittance: 0..120 %, the headroom above 100 % showing a sample brighter
// than the reference; absorbance: 0..2 A (the undefined rule keeps it below
// 2). A value beyond the scale is drawn at its edge; the readout tells it.
struct ValueScale {
    double min = 0.0, max = 255.0, step = 25.0;
    int decimals = 0;            // of the grid labels
    const char* unit = "";       // at the foot of the labels
    const char* range = "";      // the hint left of the graph
    int valueDecimals = 1;       // of a read-out value
    const char* valueUnit = "";  // after a read-out value
};
ValueScale ScaleOf(measurement::DisplayMode mode);

// Pixels that the whole scale spans: 510 in double size, else 255 zoom.
double ScaleSpan(GraphMode mode, double zoom);
// y of v: baseY less v's share of the scale over span pixels (v limited to the scale).
int ScaledY(const ValueScale& s, int baseY, double span, double v);
// Grid lines k = 0 .. count - 1 at the values min + k step, up to max.
int ScaleGridCount(const ValueScale& s);
double ScaleGridValue(const ValueScale& s, int k);
std::string ScaleGridLabel(const ValueScale& s, int k);

// One point of a mode read out; an undefined value reads "undefined".
struct ModePoint {
    int column = 0;
    double nm = 0.0;
    bool defined = false;
    double value = 0.0;
};
// "45.31 %T", "0.824 A", "12.3 counts" or "undefined".
std::string ModeValueText(const ValueScale& s, const ModePoint& p);
// As the intensity readouts of the normal scale, with the value in its unit.
std::string ModeMouseReadout(const ValueScale& s, const ModePoint& m);
std::string ModeCursorReadout(const ValueScale& s, const ModePoint& q);
std::string ModeMouseCursorReadout(const ValueScale& s, const ModePoint& m, const ModePoint& q);

// Graph x of a strip column (the inverse of ColumnAtX): graphLeft + column,
// doubled in double size.
int XOfColumn(bool doubleSize, int graphLeft, double column);

// Peak label text: " %.1f" of the wavelength.
std::string PeakLabel(double nm);

// Sizes that LayoutGraph gives the graph, its group box and the window.
struct LayoutInput {
    int stripWidth = 0;
    double verticalZoom = 1.0;
    bool doubleSize = false;
    bool relative = false;
    int nmMin = 0, nmMax = 0;
    int measLeft = 24;          // measspgb left
    int grafLeft = 12;          // GrafIM left inside measspgb
    int measTop = 16;           // measspgb top
    int fallHeight = 88;        // fallgb height
    int stripImageTop = 8;      // stripIMG top inside livegb
    int stripImageHeight = 40;  // stripIMG height
    bool liveVisible = true;    // livegb visible
    int statusBarHeight = 19;
};

struct LayoutResult {
    double verticalZoom = 1.0;  // 1.0 in double size, else unchanged
    int graphBaseY = 270;
    int grafWidth = 0, grafHeight = 0;  // GrafIM and its bitmap; never below 1
    double nmPerGraphPixel = 0.0;
    int measWidth = 0, measHeight = 0;
    int fallTop = 0, fallWidth = 0;
    int liveTop = 0, liveWidth = 0, liveHeight = 0;
    bool liveTopSet = false;  // livegb top is only moved when it is visible or in double size
    int windowWidth = 0, windowHeight = 0;
};

LayoutResult ComputeLayout(const LayoutInput& in);

// ---- A graph image of another size than the layout gave it ----
// Once the user resizes the window, the graph is drawn at the image's own
// size rather than stretched as a bitmap: the strip columns spread over the
// width and the scale over the height, so text stays sharp. At the laid-out
// size the fit is the layout's own scale (1 or 2 pixels per column).
struct GraphFit {
    double xScale = 1.0;  // pixels per strip column
    double zoom = 1.0;    // vertical zoom of the normal and relative scales
    double yScale = 1.0;  // vertical stretch of the double size scale (2 y pixels per unit times this)
    int baseY = 270;      // y of intensity 0
};

struct FitInput {
    // As the layout used them.
    int stripWidth = 0;
    double verticalZoom = 1.0;
    int graphBaseY = 270;
    bool doubleSize = false;
    bool relative = false;
    int graphLeft = 40;
    int laidWidth = 0, laidHeight = 0;  // the image size the layout gave
    int width = 0, height = 0;          // the image size now
};
GraphFit FitGraph(const FitInput& in);
// The fit of the laid-out size (what the renderers use when given none).
GraphFit LaidOutFit(bool doubleSize, double verticalZoom, int graphBaseY);

// Graph x of a (fractional) strip column, and the column shown at graph x,
// at xScale pixels per column.
int XAtColumn(double xScale, int graphLeft, double column);
int ColumnAtScaledX(double xScale, int graphLeft, int x);

}  // namespace graph
