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
    // One of the lamp's strongest lines: an identification of this lamp must
    // explain every anchor that lies on the strip, or it is refused.
    bool anchor = false;
};

const std::vector<RefLine>& ReferenceLines(Lamp lamp);
const char* LampName(Lamp lamp);

struct LineMatch {
    int line = 0;         // index into the measured lines
    int ref = 0;          // index into the reference list
    double column = 0;    // measured centre
    double nm = 0;        // reference wavelength
    double residual = 0;  // scale at column minus nm after the refinement
    // The pair read on a fit through the other pairs minus nm (see
    // FitCheck); 0 when the identification cannot be checked.
    double looResidual = 0;
    bool anchor = false;  // the reference is one of the lamp's anchors
    // Reference lines closer than the strip resolves (BlendColumns) are one
    // line here: nm is their weighted mean and ref the strongest of them.
    bool blend = false;
    bool atomic = true;  // false for a phosphor band or a blend: its peak is known only to about 1 nm
};

struct Identification {
    bool ok = false;
    std::string message;  // empty when ok; otherwise a sentence for the user
    // Refused only because the assignment does not hold (an anchor left
    // unexplained, or the leave-one-out figures beyond their limits):
    // matches and scale are kept.
    bool loose = false;
    std::vector<LineMatch> matches;  // in increasing column order
    PolyFit scale;                   // the refined scale through the matches
    // The order a fit through the matches should have by default, chosen by
    // leave-one-out error (OrderByLeaveOneOut).
    int order = 1;
    // Leave-one-out figures of the matches at that order, nm (see FitCheck),
    // and the same in units of what a right pair may stray (MatchUnit).
    FitCheck check;
    double looRmsUnits = 0, looWorstUnits = 0;
    std::vector<double> anchorsMissing;  // nm of anchors on the strip that no line explains
    int anchorsOnStrip = 0;
    // Of the reference lines on the strip (blends as one, by weight), the
    // part that a line explains: a list read into another lamp's picture
    // leaves most of its own lines unseen.
    double explained = 0;
    // Columns of lines at least StrongLine times the strongest that no
    // reference explains although the scale puts them among the lamp's lines.
    std::vector<double> strongUnexplained;
};

// A current scale, column to nm; empty when the spectrometer is not calibrated yet.
using ColumnToNm = std::function<double(double)>;

// Which way wavelengths may run along the strip.
enum class ScaleDirection { Rising, Falling, Either };

struct IdentifyOptions {
    int columns = 0;  // width of the wave the lines came from (for the plausibility of a scale)
    // With a current scale: how far off it may be at the middle of the strip
    // (nm) and by what fraction its dispersion may be wrong.
    double scaleTolerance = 30;
    double dispersionTolerance = 0.15;
    double tolerance = 0;                            // after the refinement; 0 = 3 columns' worth of nm, at least 1 nm
    int maxDetected = 14;                            // the strongest lines tried when no scale is known
    double minDispersion = 0.05, maxDispersion = 5;  // plausible nm per column
    double minNm = 200, maxNm = 1200;                // plausible wavelengths at both ends of the wave
    // Without a current scale: the way a proposed scale may run. Rising (blue
    // on the left) is how gratings are usually mounted; a mirrored picture
    // needs Falling or Either. With a current scale its own way is required.
    ScaleDirection direction = ScaleDirection::Rising;
};

// Proposes (column, reference nm) pairs for measured lines as one
// assignment. Every pair of strong lines (ranked by height) put on every
// pair of reference lines proposes a scale: without a current scale a
// straight one of plausible dispersion, with one the current scale shifted
// (at most scaleTolerance at the middle of the strip) and stretched (by at
// most dispersionTolerance). The best proposals are refined: all lines are
// matched to the references in order (the k-th line from the left never
// takes a wavelength beyond that of a line right of it), strong lines to
// strong references first, a polynomial is fitted and the matching repeated.
// References closer than the strip resolves are matched as one blend; a weak
// ripple on the flank of a much stronger line is left out. The assignment
// that explains the most (anchors first) wins. A scale that runs the other
// way than the current scale (or, without one, than options.direction
// allows) is never proposed: the spacings of a few lines can match a list
// read backwards, and such a scale is always wrong. The result is not yet
// judged: IdentifyFromScaleOrPattern accepts or refuses it.
Identification IdentifyLines(const std::vector<Line>& lines, const std::vector<RefLine>& reference,
                             const IdentifyOptions& options, const ColumnToNm& currentScale = {});

// The lamps in the order a window offers them.
const std::vector<Lamp>& AllLamps();

// With a current scale first; when that finds no assignment (the scale is
// off by more than the tolerances, or there is none), by the pattern of
// spacings alone, still running the way the current scale runs. Then judged,
// whichever way it was found (Judge).
Identification IdentifyFromScaleOrPattern(const std::vector<Line>& lines, const std::vector<RefLine>& reference,
                                          const IdentifyOptions& options, const ColumnToNm& currentScale);

// Reference lines closer than this many columns of the scale are one line
// on the strip.
constexpr double BlendColumns = 2.5;

// What a right pair may stray from a fit through the other pairs: MatchColumns
// columns' worth of nm for an atomic line but at least MatchAtomicNm (centres
// of webcam lines are not better than that however fine the columns), at
// least MatchBandNm for a phosphor band or a blend (their peaks depend on the
// phosphor and on the resolution).
constexpr double MatchColumns = 1.0;
constexpr double MatchAtomicNm = 0.3;
constexpr double MatchBandNm = 1.5;

// A webcam sees little below 420 nm and beyond 700 nm: there an anchor with
// no line at all near it may be missing from the picture, so only a line
// that is there but named otherwise counts against the assignment.
constexpr double SensitiveFromNm = 420, SensitiveToNm = 700;
double MatchUnit(const LineMatch& m, double nmPerColumn);

// Accepts or refuses an identification (ok false, loose true, matches and
// scale kept, message saying why): it must pair at least MinPairs lines,
// among them at least two anchors and every anchor on the strip, explain at
// least MinExplained of the lamp's lines on the strip and every line of half
// the strongest's height or more that lies among them, and each
// pair read on a fit through the others (at the order OrderByLeaveOneOut
// chooses) must stay within MaxLooWorstUnits of its reference, their RMS
// within MaxLooRmsUnits (in MatchUnit). The limits were chosen on the
// pictures the first fixtures come from (pointsadded.png,
// high-pressure-sodium.png, henespectrum.png) and confirmed on others that
// played no part in choosing them (test-spectrum-9.png, sample-image.png and
// a recorded fluorescent spectrum); tests/calibration/test_identify_matrix.cpp
// runs them all.
constexpr int MinPairs = 4;
constexpr double MinExplained = 0.75;
constexpr double StrongLine = 0.5;
constexpr double MaxLooRmsUnits = 1.0;
constexpr double MaxLooWorstUnits = 2.0;
Identification Judge(Identification id, int columns);

// The order of a fit from the number of pairs alone: 3 from five pairs on, 2
// from four, else 1. Kept for callers that have only the count; it can pick
// a cubic that follows the reading errors of five lines on a straight scale.
// With the pairs at hand OrderByLeaveOneOut chooses by the error a fit makes
// on pairs it was not made from (Identification::order holds that choice).
int SuggestedOrder(std::size_t pairs);

}  // namespace calibration
