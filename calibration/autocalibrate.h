// Automatic calibration from a lamp: the mean wave's lines, matched to the
// lamp's reference lines, a polynomial fitted through the pairs and the
// curve it gives. The calibration window (Identify lines, then Generate) and
// "orvex calibrate" both go through these functions, so that the same wave,
// lamp and scale give them the same pairs, fit and curve. No windows, no Qt.
//
// Everything a step finds travels in one result value; what a later step
// adds (further figures of the fit, say) goes into it, and the callers pass
// it on without change.
//
// Threading: plain functions; the state passed belongs to the caller.
#pragma once

#include <string>
#include <vector>

#include "calibration/curve.h"
#include "calibration/fit.h"
#include "calibration/lamps.h"
#include "calibration/lines.h"

namespace calibration {

// The strip's mean wave: the mean of columns 0..stripWidth-1 of the spectrum
// (as far as the spectrum reaches).
std::vector<double> MeanWave(const kp::State& st);

// The state's own scale to start the identification from: the calibration
// curve while "Use calibration curve" is on, else the straight scale from
// nmMin to nmMax; empty when that scale is not set (a curve whose column 0
// is not a wavelength, or nmMin == nmMax). Between whole columns it reads
// as kp::ColumnToNmAt does: straight, and at the end of a curve (an entry
// of 0) the last wavelength holds. The function reads st when called.
ColumnToNm StartingScale(kp::State& st);

// The reference lines of several lamps (a tube that holds a gas mix) in
// increasing wavelength; each lamp counts once.
std::vector<RefLine> ReferenceOf(const std::vector<Lamp>& lamps);

struct AutoCalibrationRequest {
    std::vector<double> wave;  // the mean wave, strip column 0 first
    std::vector<Lamp> lamps;
    ColumnToNm scale;    // where to start from (StartingScale); may be empty
    int stripWidth = 0;  // the columns the curve is made for
    int order = 0;       // of the fit: 1..MaxFitOrder, 0 as many as the pairs support (SuggestedOrder)
    // Only the identified lines at these reference wavelengths (each within
    // 0.5 nm of one) make pairs; empty: every identified line. Named lines
    // are the user's choice: a loose match of the whole list does not stop them.
    std::vector<double> onlyLines;
};

// Why a calibration stopped; the result's message says it to the user.
enum class Refusal {
    None,
    NotIdentified,     // no scale matched the lines (Identification::message)
    LooseMatch,        // the matches stray from their scale: likely another lamp
    NamedLineMissing,  // a line of onlyLines was not identified (missingNm)
    Fit,               // the fit refused the pairs (GridFit::message, badRow)
    Curve,             // the fit gives no curve for this strip
};

struct AutoCalibration {
    Refusal refusal = Refusal::None;
    std::string message;   // empty when nothing was refused
    double missingNm = 0;  // NamedLineMissing: the first named line not identified

    std::vector<Line> lines;        // the lines of the wave
    Identification identification;  // their matches to the reference lines
    // The pairs as the calibration table holds them: row 0 the header
    // ("pixel", "nm"), then per pair the column to 0.01 and the wavelength.
    GridRows grid;
    int order = 0;  // the order fitted
    GridFit fit;    // the pairs read back from grid and the polynomial through them
    Curve curve{};  // the fit per column, as the configuration stores it

    bool ok() const { return refusal == Refusal::None; }
    // What a configuration stores of the fit (order 0 unless fitted).
    StoredFit Stored() const { return StoredFitOf(fit.fit, fit.pairs); }
};

// Mean wave -> lines -> identification -> the table's pairs. Stops with
// NotIdentified, LooseMatch or NamedLineMissing; fit and curve stay empty.
AutoCalibration ProposePairs(const AutoCalibrationRequest& request);

// The table's pairs (grid, as RowsToGenerate gives them) -> fit of the given
// order -> curve, into result (grid, order, fit, curve, refusal). Stops with
// Fit or Curve; the curve is then all zero.
void FitPairs(const GridRows& grid, int order, int stripWidth, AutoCalibration& result);

// The whole way: ProposePairs, then FitPairs with request.order (or the
// order the pairs support).
AutoCalibration AutoCalibrate(const AutoCalibrationRequest& request);

}  // namespace calibration
