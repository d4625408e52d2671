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

#include <cstdint>
#include <vector>

namespace calibration {

// The background under a line is the straight line between the valleys that
// bound it when both lie a width at half height or more away, the level
// baseline otherwise. Every method reads the line's columns only.
enum class CentreMethod {
    Centroid,     // mean of the columns above half height, each weighted by how far it rises above it
    Parabola,     // vertex of the parabola through the top column and its two neighbours
    Gaussian,     // the same on the logarithm of the height above the background: exact for a Gaussian line
    Midpoint,     // midpoint of the two interpolated half-height crossings
    GaussianFit,  // least-squares parabola through the logarithm of every column above half height,
                  // weighted by the square of its height (a Gaussian fitted to the whole top)
    Adaptive,     // Gaussian where the line's top is one hump; Midpoint where ripples deeper than the
                  // noise split the columns above half height into humps (as colour fringes do on a
                  // broad line) and both crossings lie clear of the neighbours
};

struct Line {
    double centre = 0;     // column, fractional
    int column = 0;        // the whole column of the maximum (middle of a flat top)
    double peak = 0;       // value at column
    double baseline = 0;   // local baseline: the higher of the two valleys that bound the line
    double height = 0;     // peak - baseline (the line's prominence)
    double fwhm = 0;       // full width at half height in columns, from interpolated crossings
    bool blended = false;  // a neighbour kept the wave above half height on one side: fwhm is a lower bound
    // Its core (the columns above half height) is clipped: a column there
    // that the caller marked as holding a 255 in some channel, or a flat top
    // of three or more columns. Its centre is the midpoint of the half-height
    // crossings, whatever the method: the shape of a clipped top says nothing.
    bool saturated = false;
};

struct LineOptions {
    // A maximum is a line when its prominence reaches the largest of:
    // minProminence, noiseFactor times the noise of the wave (estimated from
    // neighbouring differences) and minFraction of the wave's full range.
    double minProminence = 0;
    double noiseFactor = 6;
    double minFraction = 0.02;
    CentreMethod method = CentreMethod::Adaptive;
    int maxLines = 200;  // the most prominent lines are kept, returned in column order
    // A maximum whose prominence is less than this fraction of its height
    // above the lower of its two valleys is a ripple on the top or the flank
    // of a bigger line (colour fringes of a broad or clipped line), not a line.
    double minRelativeProminence = 0.1;
    // Optional: clipped[i] != 0 when column i holds a pixel at full scale in
    // any channel (n entries; read only during the call). Marks saturated lines.
    const std::uint8_t* clipped = nullptr;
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
        double depth = 0;  // top above the lower of the two valleys
    };
    std::vector<Candidate> candidates;
};

// The same into out (cleared first), with the caller's working storage.
void FindLines(const double* wave, int n, const LineOptions& options, LineScratch& scratch, std::vector<Line>& out);

}  // namespace calibration
