// Least-squares polynomial calibration through (pixel, wavelength) pairs: no
// windows, no Qt.
//
// Straight pieces between neighbouring pairs bend the scale at every pair; a
// low-order polynomial through all pairs follows the smooth dispersion of a
// grating and averages the reading error of each line.
//
// Threading: plain functions, any thread.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "calibration/curve.h"

namespace calibration {

struct CalPair {
    double pixel = 0;  // column, fractional
    double nm = 0;
};

// How well a fit predicts pairs it was not made from: each pair is left out
// in turn and read on a fit of the same order through the others. The fit's
// own residuals shrink as the order grows (through order + 1 pairs they are
// zero); these do not.
struct FitCheck {
    // More pairs than the fit has parameters, and every fit through the
    // others determined: otherwise nothing can be said about the accuracy.
    bool checkable = false;
    double rms = 0;                 // root mean square of the leave-one-out residuals, nm
    double worst = 0;               // the largest of them (absolute), nm
    int worstPair = -1;             // its pair, in the given order
    std::vector<double> residuals;  // per pair: predicted minus given nm (empty when not checkable)
    // A curved fit (order 2 or 3) reaches beyond its outermost pairs by more
    // than ExtrapolationColumns at either end of the strip: there nothing
    // holds it, and a cubic may run nm away.
    bool extrapolates = false;
    double firstPixel = 0, lastPixel = 0;  // the outermost pairs
};

constexpr int ExtrapolationColumns = 10;

struct PolyFit {
    bool ok = false;
    // Empty when ok; otherwise a sentence for the user saying what to change.
    std::string message;
    int order = 0;
    // nm = sum coef[k] * t^k with t = (pixel - centre) / scale: centring and
    // scaling keep the fit well conditioned for any column range.
    double centre = 0, scale = 1;
    std::vector<double> coef;
    std::vector<double> residuals;  // fitted minus given nm, per pair in the given order
    double rms = 0;                 // root mean square of the residuals
    double worst = 0;               // largest absolute residual
    // With exactly order + 1 pairs the polynomial passes through every pair:
    // the residuals are zero and say nothing about the accuracy.
    bool exact = false;
    bool increasing = true;  // wavelength rises with the column
    FitCheck check;          // leave-one-out figures of the pairs the fit was made from

    double Evaluate(double pixel) const;
    // The coefficients in powers of the pixel itself (a0 + a1 x + ...), for display.
    std::vector<double> PixelCoefficients() const;
};

constexpr int MaxFitOrder = 3;

// Fits a polynomial of order 1..3. Refuses (ok false, message set) when a
// value is not a finite number, when fewer than order + 1 distinct pixels are
// given, when the order is outside 1..3, when stripWidth is outside
// 1..MaxCurveWidth, or when the result does not rise (or fall) strictly over
// columns 0..stripWidth-1 or leaves positive wavelengths there.
PolyFit FitPolynomial(const std::vector<CalPair>& pairs, int order, int stripWidth);

// Writes fit at columns 0..stripWidth-1 into curve and the value of the last
// column into the entries from stripWidth to the end, like GenerateCurve.
// Returns false and leaves curve untouched when the fit is not ok or
// stripWidth is outside 1..MaxCurveWidth.
bool FillCurve(const PolyFit& fit, int stripWidth, Curve& curve);

// The leave-one-out figures of a fit of the given order through pairs over
// a strip of stripWidth columns (see FitCheck). Not checkable with no more
// pairs than order + 1, or when a fit through the others is not determined.
FitCheck LeaveOneOut(const std::vector<CalPair>& pairs, int order, int stripWidth);

// The order to fit by default: of the orders 1..3 whose fit is valid over the
// strip and can be checked, the one with the smallest leave-one-out RMS; a
// higher order must beat a lower one by a clear margin (it is taken only when
// its figure is below HigherOrderGain times the lower one's), so an exactly
// straight scale keeps order 1. 1 when no order can be checked.
constexpr double HigherOrderGain = 0.8;
int OrderByLeaveOneOut(const std::vector<CalPair>& pairs, int stripWidth);

// A fit from the calibration grid (row 0 the header): commas become points
// and rows with an empty cell go, as for the curve (CleanUpGrid); every
// pixel must then be a decimal number from 0 to MaxCalPixel and every
// wavelength one of at least 1.
struct GridFit {
    bool ok = false;
    std::string message;         // empty when ok; otherwise the text of the error box
    int badRow = -1;             // the grid row to make current, or -1
    bool gridChanged = false;    // the clean-up changed the grid: the window shows it again
    std::vector<CalPair> pairs;  // the grid's pairs, row 1 first
    PolyFit fit;
};

GridFit FitGrid(GridRows& grid, int order, int stripWidth);

// A fit stored earlier, taken back with its residuals and RMS over pairs.
// ok is false (order 0) when order is outside 1..3, coef does not hold
// order + 1 finite numbers or scale is not positive.
PolyFit FitFromCoefficients(int order, double centre, double scale, const std::vector<double>& coef,
                            const std::vector<CalPair>& pairs);

// A fit as a configuration stores it ([CalFit]): order 0 is the curve
// through the table's pairs (no fit); 1..3 a least-squares polynomial
// nm = sum coef[k] * t^k with t = (pixel - centre) / scale, and the pairs it
// went through, whose pixels may have decimals.
struct StoredFit {
    int order = 0;
    double centre = 0, scale = 1;
    std::vector<double> coef;                  // order + 1 entries
    std::vector<std::array<double, 2>> pairs;  // (pixel, nm)
    bool operator==(const StoredFit& o) const {
        return order == o.order && centre == o.centre && scale == o.scale && coef == o.coef && pairs == o.pairs;
    }
};

// The stored form of a fit and its pairs; a fit that is not ok stores as
// order 0 without pairs.
StoredFit StoredFitOf(const PolyFit& fit, const std::vector<CalPair>& pairs);
// A stored fit taken back (FitFromCoefficients) with its pairs; not ok for
// order 0 or a damaged one.
PolyFit FitOfStored(const StoredFit& stored, std::vector<CalPair>& pairs);

// The fit's wavelengths at column 0 and column stripWidth - 1: what Minimum
// and Maximum become under a fitted model.
double FitMinimum(const PolyFit& fit);
double FitMaximum(const PolyFit& fit, int stripWidth);

// The line the window shows for a fit, e.g.
// "Order 2 through 5 pairs: RMS 0.123 nm, worst 0.201 nm; leave-one-out RMS 0.180 nm, worst 0.310 nm;
// 398.52 nm at column 0 .. 851.07 nm at column 1069". Through no more pairs
// than the fit has parameters it says that the fit cannot be checked in
// place of the figures; a curved fit beyond its outermost pairs says so.
std::string FitSummary(const PolyFit& fit, int pairCount, int stripWidth);

}  // namespace calibration
