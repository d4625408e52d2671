// Reference lines of calibration lamps and the matching of measured line
// centres to them: no windows, no Qt.
//
// Threading: plain functions, any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "calibration/fit.h"
#include "calibration/lines.h"

namespace calibration {

enum class Lamp { Mercury, Neon, Argon, Helium, Sodium, HighPressureSodium, HeNeLaser, Fluorescent };

struct RefLine {
    double nm = 0;       // wavelength in air
    double weight = 1;   // rough visibility in a webcam spectrometer: 1 strong, 0.5 medium, 0.2 weak
    bool atomic = true;  // false for phosphor bands of fluorescent lamps: centres only to about 1 nm
    const char* label = "";
};

const std::vector<RefLine>& ReferenceLines(Lamp lamp);
const char* LampName(Lamp lamp);

struct LineMatch {
    int line = 0;         // index into the measured lines
    int ref = 0;          // index into the reference list
    double column = 0;    // measured centre
    double nm = 0;        // reference wavelength
    double residual = 0;  // scale at column minus nm after the refinement
};

struct Identification {
    bool ok = false;
    std::string message;  // empty when ok; otherwise a sentence for the user
    // Refused only because the matches stray too far from their scale
    // (MatchScatter above MaxMatchScatter): matches and scale are kept.
    bool loose = false;
    std::vector<LineMatch> matches;  // in increasing column order
    PolyFit scale;                   // the refined scale through the matches
};

// A current scale, column to nm; empty when the spectrometer is not calibrated yet.
using ColumnToNm = std::function<double(double)>;

// Which way wavelengths may run along the strip.
enum class ScaleDirection { Rising, Falling, Either };

struct IdentifyOptions {
    int columns = 0;             // width of the wave the lines came from (for the plausibility of a scale)
    double scaleTolerance = 30;  // with a current scale: the farthest a line may be from its reference, nm
    double tolerance = 0;        // after the refinement; 0 = 3 columns' worth of nm, at least 1 nm
    int maxDetected = 14;        // the strongest lines tried when no scale is known
    double minDispersion = 0.05, maxDispersion = 5;  // plausible nm per column
    double minNm = 200, maxNm = 1200;                // plausible wavelengths at both ends of the wave
    // Without a current scale: the way a proposed scale may run. Rising (blue
    // on the left) is how gratings are usually mounted; a mirrored picture
    // needs Falling or Either. With a current scale its own way is required.
    ScaleDirection direction = ScaleDirection::Rising;
};

// Proposes (column, reference nm) pairs for measured lines. With a current
// scale each line is matched to the nearest reference within scaleTolerance;
// without one, every pair of strong lines is tried against every pair of
// reference lines as a straight scale, and the scale under which the most
// lines (weighted by their strength) find a reference is kept. Either way the
// matches are then refined by fitting a polynomial and matching again. A
// scale that runs the other way than the current scale (or, without one, than
// options.direction allows) is never proposed: the spacings of a few lines can
// match a list read backwards, and such a scale is always wrong.
Identification IdentifyLines(const std::vector<Line>& lines, const std::vector<RefLine>& reference,
                             const IdentifyOptions& options, const ColumnToNm& currentScale = {});

// The lamps in the order a window offers them.
const std::vector<Lamp>& AllLamps();

// With a current scale first; when that leaves fewer than two lines near
// their reference (the scale is off by more than the tolerance, or there is
// none), by the pattern of spacings alone, still running the way the current
// scale runs. Matches that stray more than MaxMatchScatter from their scale
// are refused (ok false, loose true, matches and scale kept), whichever way
// they were found.
Identification IdentifyFromScaleOrPattern(const std::vector<Line>& lines, const std::vector<RefLine>& reference,
                                          const IdentifyOptions& options, const ColumnToNm& currentScale);

// How loosely the matches follow their refined scale: the root of the sum of
// squared residuals over the pairs the fit leaves free (pairs - order - 1, at
// least 1), each residual in units of what the centre of a right match may
// stray: ScatterColumns columns' worth of nm for an atomic line, at least
// 1 nm for a phosphor band (its peak depends on the phosphor). Measured on
// the real lamp pictures in tests/data, the right lamp stays at or below
// 0.82 and a wrong lamp whose lines fit some spacings lies at 1.2 and above,
// unless so few lines match that one or two pairs are left free (then a
// wrong lamp may pass: the rule catches loose matches, not every coincidence).
constexpr double ScatterColumns = 0.8;
// 0 without matches; infinite when the scale does not spread over the strip.
constexpr double MaxMatchScatter = 1.0;
double MatchScatter(const Identification& id, const std::vector<RefLine>& reference, int columns);

// The order of a fit the proposed pairs support: 3 from five pairs on, 2
// from four, else 1 (a fit through as many pairs as it has coefficients
// says nothing about its accuracy).
int SuggestedOrder(std::size_t pairs);

}  // namespace calibration
