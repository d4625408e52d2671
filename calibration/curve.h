// The calibration curve: one wavelength per strip column, generated from the
// pixel/wavelength pairs of the calibration grid.
//
// The curve starts at nmMin in column 0, runs to the lowest wavelength of the
// table at the lowest pixel, then to the pair of each later row in turn (the
// first row's wavelength counts only as a candidate for the lowest), and ends
// at nmMax in the last strip column W - 1; entries W..W+2 hold nmMax as well.
// Between the points it is a straight line or, smoothed, a mix of 40 % cosine
// easing and 60 % straight line. With pairs in increasing order of pixel and
// wavelength it passes through every pair. A row whose pixel falls back below
// the one before writes no entries, and the entries after it no longer line
// up with the columns.
//
// Generation is all or nothing: the curve is computed into a scratch table and
// copied to the caller's only when it succeeds, so a refused table leaves the
// old curve as it was. The one exception is a pixel of 3000 or more, which
// clears the curve (an all-zero curve means "no curve").
//
// Threading: plain functions; the state passed belongs to the caller.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/konstatyapremenne.h"

namespace calibration {

// The calibration grid nmsg cell by cell, row 0 the header row (not a pair).
// The same type as storage::CalGrid.
using GridRows = std::vector<std::array<std::string, 2>>;

using Curve = std::array<double, kp::TableSize>;

// The highest pixel a pair may name. The curve covers strips of 1 to
// MaxCurveWidth columns (the widest strip); entries W..W+2 are written as far
// as the table reaches.
constexpr int MaxCalPixel = 2999;
constexpr int MaxCurveWidth = kp::MaxStripWidth;  // 3002

struct CurveParams {
    int nmMin = 400;      // wavelength at column 0
    int nmMax = 850;      // wavelength at column W - 1
    int stripWidth = 0;   // W
    bool smooth = false;  // "Smooth curve"
};

enum class Outcome {
    Generated,            // curve written, plot it
    IncorrectData,        // a pixel < 0 or not an integer, or nm < 1 or not a number
    PixelsNotIncreasing,  // pixels that fall back so often that the entries would overrun the table
    EmptyTable,           // no complete pair left after the clean-up
    TooManyPixels,        // a pixel of 3000 or more; the curve has been cleared
    BadStripWidth,        // W outside 1..MaxCurveWidth
};

struct CurveResult {
    Outcome outcome = Outcome::Generated;
    // Empty on success; otherwise the text of the message box captioned
    // "ORVEX" with an error icon.
    std::string message;
    // For IncorrectData and PixelsNotIncreasing: the grid row to make current.
    int badRow = -1;
    // True when the clean-up changed the grid (commas replaced, rows removed):
    // the window shows the grid again.
    bool gridChanged = false;
};

// Working values of the last generation (calPointCount, calPointPixels and
// the four extremes of the state).
struct CurvePoints {
    int count = 0;            // pairs after the clean-up
    std::vector<int> pixels;  // [1..count] the pixel of each pair; [0] unused; at least 56 entries
    double pixelMin = 1000000, pixelMax = 0, nmMin = 1000000, nmMax = 0;
};

// The clean-up Generate does first: commas to points in every cell, rows with an empty cell
// removed (the header row is never touched). Returns whether anything changed.
bool CleanUpGrid(GridRows& grid);

// The rows Generate works on, taken from the table without changing it:
// the rows in use (used[r] for table row r; a row beyond used is in use),
// cleaned up as CleanUpGrid does. tableRow[k] is the table row that row k of
// grid came from (tableRow[0] = 0, the header), so that a refusal can name
// the user's row while the table stays as it was, and a success can bring
// the table to grid row by row.
struct GenerateRows {
    GridRows grid;
    std::vector<int> tableRow;
    bool changed = false;  // rows left out or cells changed: grid differs from the table
};
GenerateRows RowsToGenerate(const GridRows& table, const std::vector<bool>& used);

// Cleans up the grid, validates every pair and, when all is well, writes the
// curve into curve and the working values into points. The four extremes of
// points are always rewritten (on IncorrectData they hold the rows before the
// bad one); count and pixels only on success. curve is untouched unless the
// outcome is Generated, or TooManyPixels, which leaves it all zero.
// A table is refused when pixels falling back from row to row would push the
// entries beyond the table.
CurveResult GenerateCurve(GridRows& grid, const CurveParams& params, Curve& curve, CurvePoints& points);

// The same on a measurement state: reads nmMin, nmMax, stripWidth; writes
// calibratedNm, calPointCount, calPointPixels and the four extremes
// calPixelMin/Max, calNmMin/Max; a new curve belongs to the strip as it lies
// (kp::CalibrationMadeHere).
CurveResult GenerateCalibration(kp::State& st, GridRows& grid, bool smooth);

// A decimal number as the grid takes it: [sign] digits [. digits] [e [sign]
// digits], blanks around it allowed, finite; -1.0 otherwise.
double ParseDecimal(const std::string& text);

// The interpolations (0 < t <= 1): straight, cosine (in extended precision)
// and smoothed = 0.4 cosine + 0.6 straight.
double Linear(double a, double b, double t);
double Cosine(double a, double b, double t);
double Smoothed(double a, double b, double t);

}  // namespace calibration
