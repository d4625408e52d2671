// Spectral line centres on the unsmoothed mean wave: no windows, no Qt.
//
// The peak marks of the live graph come from a smoothed wave and whole
// columns. Calibrating against them costs up to a few columns per line, and
// lines a few columns apart merge into one mark. Here every local maximum of
// the raw wave whose prominence stands clear of the noise is a line, and its
// centre is read to a fraction of a column.
//
// Threading: plain functions, any thread.
#pragma once

#include <vector>

namespace calibration {

enum class CentreMethod {
    Centroid,  // intensity-weighted mean of the columns above half height (weights above half height)
    Parabola,  // vertex of the parabola through the top column and its two neighbours
    Gaussian,  // the same on the logarithm of the height above the background: exact for a Gaussian line
               // on a level or straight background (straight between the valleys when both lie a width
               // at half height or more away; the level baseline otherwise)
};

struct Line {
    double centre = 0;       // column, fractional
    int column = 0;          // the whole column of the maximum (middle of a flat top)
    double peak = 0;         // value at column
    double baseline = 0;     // local baseline: the higher of the two valleys that bound the line
    double height = 0;       // peak - baseline (the line's prominence)
    double fwhm = 0;         // full width at half height in columns, from interpolated crossings
    bool blended = false;    // a neighbour kept the wave above half height on one side: fwhm is a lower bound
    bool saturated = false;  // flat top of three or more columns: the centre is the middle of the top
};

struct LineOptions {
    // A maximum is a line when its prominence reaches the largest of:
    // minProminence, noiseFactor times the noise of the wave (estimated from
    // neighbouring differences) and minFraction of the wave's full range.
    double minProminence = 0;
    double noiseFactor = 6;
    double minFraction = 0.02;
    CentreMethod method = CentreMethod::Gaussian;
    int maxLines = 200;  // the most prominent lines are kept, returned in column order
};

// Lines of wave[0..n-1], in increasing column order. Safe for any input:
// a null wave, n < 3, flat or all-zero waves give no lines; values that are
// not finite count as the lowest finite value of the wave.
std::vector<Line> FindLines(const double* wave, int n, const LineOptions& options = {});

// Working storage of FindLines, kept by a caller that looks for lines on
// every frame: once it has grown to the widest wave, finding lines allocates
// nothing.
struct LineScratch {
    std::vector<double> wave, diffs;
    struct Candidate {
        int left = 0, right = 0;  // flat top columns
        int column = 0;
        double prominence = 0;
        double baseline = 0;
    };
    std::vector<Candidate> candidates;
};

// The same into out (cleared first), with the caller's working storage.
void FindLines(const double* wave, int n, const LineOptions& options, LineScratch& scratch, std::vector<Line>& out);

}  // namespace calibration
