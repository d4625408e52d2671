// What the Light window shows, as plain functions that run without a window:
// the spectrum it measures (the wavelengths and values of the main window's
// spectrum in relative irradiance, or why there is none), the figures as
// texts with their units, the CIE 1931 chromaticity diagram and the R1–R14
// bars drawn on a canvas, and the colours of the test colour samples.
//
// GUI thread only where a canvas is drawn (text uses the font engine); the
// rest any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/konstatyapremenne.h"
#include "light/chromaticity.h"
#include "light/metrics.h"
#include "light/tables.h"
#include "measurement/measurement.h"

namespace platform {
class Canvas;
}  // namespace platform

namespace light {

// ---- The spectrum measured ----

// The word of the display mode whose values are a relative spectral power.
constexpr const char* kIrradianceWord = "irradiance";
extern const char* const kNeedsIrradiance;
extern const char* const kNeedsCalibration;

struct LightInput {
    std::vector<double> nm, values;  // rising wavelengths; same size
    std::string problem;             // when not empty: why there is nothing to measure
};

// The spectrum of the mean wave of values (one per strip column; a column
// counts where bit kp::mean of defined is set) at the wavelengths the
// calibration curve gives the columns (kp::ColumnToNm, as the graph and the
// exports label them), when modeWord names the relative irradiance mode and
// the calibration curve is in use. Columns without a wavelength (past the
// curve's table) are left out; a curve that falls is read backwards; one
// that turns back is refused.
LightInput LightInputOf(kp::State& st, const std::string& modeWord, const std::vector<measurement::Column4>* values,
                        const std::vector<std::uint8_t>* defined);
// The same for what the main window's processor computed last (null: the
// graph shows intensities).
LightInput LightInputOf(kp::State& st, const measurement::Processor* processed);

// Empty when the tables the chromaticity needs were read; otherwise which
// file is missing and what to install.
std::string TablesProblem(const CieTables& t);

// ---- The figures ----

struct FigureRow {
    const char* key;   // a name for the label ("x", "cct", "r1", ...)
    const char* name;  // as shown: "x", "CCT", ...
    std::string text;  // the number with its unit, or "—"
    std::string why;   // when text is "—": the reason
};
// x, y, u′, v′, CCT, Duv, Ra, Rf, Rg, peak, dominant wavelength, purity,
// centroid, FWHM, PAR fraction, in that order.
std::vector<FigureRow> FigureRows(const LightMetrics& m);
constexpr int kFigureCount = 15;

// ---- The chromaticity diagram ----

// Where the diagram is drawn: x from 0 to kDiagramXMax, y from 0 to
// kDiagramYMax, one scale for both, below and right of room for the axis
// labels.
constexpr double kDiagramXMax = 0.8, kDiagramYMax = 0.9;
struct DiagramFrame {
    int left = 0, top = 0;  // pixel of x = 0, y = kDiagramYMax
    double scale = 1;       // pixels per unit of x or y
};
DiagramFrame DiagramFrameFor(int width, int height);
struct PixelPoint {
    int x = 0, y = 0;
};
PixelPoint XyToPixel(const DiagramFrame& f, const XyPoint& xy);

// The lines the diagram draws, in x, y; why is empty when they could be made.
struct DiagramShape {
    std::vector<LocusPoint> locus;  // 380–700 nm; the purple line closes it
    std::vector<LocusPoint> ticks;  // the labelled wavelengths
    std::vector<XyPoint> planck;    // 1000 K to 100000 K
    std::vector<Isotherm> isotherms;
    std::string why;
};
// The temperatures of the labelled isotherms.
extern const std::array<double, 7> kIsothermKelvins;
DiagramShape DiagramShapeOf(const CieTables& t);

// Whether xy lies inside the spectral locus closed by the purple line.
bool InsideLocus(const std::vector<LocusPoint>& locus, const XyPoint& xy);

// The whole diagram on the canvas: axes, the colours inside the locus, the
// locus with its ticks, the Planckian locus with its isotherms, and point
// (the light measured) when there is one. Without a shape, shape.why instead.
void DrawDiagram(platform::Canvas& c, const DiagramShape& shape, const std::optional<XyPoint>& point);
// Only the light's mark, over a diagram drawn on a canvas of the same size.
void DrawLightPoint(platform::Canvas& c, const XyPoint& xy);

// ---- R1–R14 ----

// 0xRRGGBB of each of the 14 test colour samples under CIE D65 (daylight at
// 6504 K from S0, S1, S2), 2° observer, as sRGB; empty when the tables are
// missing.
std::vector<std::uint32_t> SampleColours(const CieTables& t);
// Whether any of R1–R14 is a number.
bool HasRendering(const LightMetrics& m);
// The bars of R1–R14 with their values, each bar in its sample's colour
// (grey where colours holds fewer than 14).
void DrawRenderingBars(platform::Canvas& c, const LightMetrics& m, const std::vector<std::uint32_t>& colours);

}  // namespace light
