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

#include <cstdint>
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
    // Optional, one entry per wave column (ClippedColumns): the columns that
    // hold a pixel at full scale. Lines whose core is clipped are then found
    // as saturated and centred on their half-height crossings, as the Lines
    // window and "orvex peaks" find them.
    std::vector<std::uint8_t> clipped;
    std::vector<Lamp> lamps;
    ColumnToNm scale;    // where to start from (StartingScale); may be empty
    int stripWidth = 0;  // the columns the curve is made for
    int order = 0;       // of the fit: 1..MaxFitOrder, 0 the one leave-one-out chooses (OrderByLeaveOneOut)
    // Only the identified lines at these reference wavelengths (each within
    // 0.5 nm of one) make pairs; empty: every identified line. Named lines
    // are the user's choice: a loose match of the whole list does not stop them.
    std::vector<double> onlyLines;
    // Take the pairs even when the identification was refused only because
    // it does not hold (Identification::loose): the user vouches for them.
    // The result says so (AutoCalibration::forced).
    bool force = false;
};

// The request for the state's strip: its mean wave and clipped columns, its
// own scale to start from and its width. Lamps, order and lines are the
// caller's.
AutoCalibrationRequest RequestFor(kp::State& st);

// Why a calibration stopped; the result's message says it to the user.
enum class Refusal {
    None,
    NotIdentified,     // no scale matched the lines (Identification::message)
    LooseMatch,        // the matches stray from their scale: likely another lamp
    NamedLineMissing,  // a line of onlyLines was not identified (missingNm)
    Fit,               // the fit refused the pairs (GridFit::message, badRow)
    Curve,             // the fit gives no curve for this strip
};

enum class RefKind { Line, Blend, Band };
const char* RefKindName(RefKind kind);  // "line", "blend", "band"

struct AutoCalibration {
    Refusal refusal = Refusal::None;
    std::string message;   // empty when nothing was refused
    double missingNm = 0;  // NamedLineMissing: the first named line not identified

    std::vector<Line> lines;        // the lines of the wave
    Identification identification;  // their matches to the reference lines
    // The pairs as the calibration table holds them: row 0 the header
    // ("pixel", "nm"), then per pair the column to 0.01 and the wavelength.
    GridRows grid;
    // Per pair of grid (row k + 1): whether its line's core is clipped
    // (Line::saturated), its centre then the midpoint of its half-height
    // crossings.
    std::vector<bool> saturated;
    // Per pair of grid: what its reference is (RefKind): one atomic line, an
    // unresolved group of lines named by their weighted wavelength, or a
    // band (a phosphor's emission), whose peak depends on the lamp.
    std::vector<RefKind> kinds;
    // After ProposePairs the order leave-one-out chooses for the pairs
    // (OrderByLeaveOneOut); after FitPairs the order fitted.
    int order = 0;
    // The identification was refused as loose and the pairs were taken all
    // the same (AutoCalibrationRequest::force).
    bool forced = false;
    GridFit fit;    // the pairs read back from grid and the polynomial through them
    Curve curve{};  // the fit per column, as the configuration stores it

    bool ok() const { return refusal == Refusal::None; }
    // What a configuration stores of the fit (order 0 unless fitted).
    StoredFit Stored() const { return StoredFitOf(fit.fit, fit.pairs); }
};

// Mean wave -> lines -> identification -> the table's pairs and the order
// to fit them with. Stops with NotIdentified, LooseMatch (unless forced) or
// NamedLineMissing; fit and curve stay empty.
AutoCalibration ProposePairs(const AutoCalibrationRequest& request);

// The table's pairs (grid, as RowsToGenerate gives them) -> fit of the given
// order -> curve, into result (grid, order, fit, curve, refusal). Stops with
// Fit or Curve; the curve is then all zero.
void FitPairs(const GridRows& grid, int order, int stripWidth, AutoCalibration& result);

// The whole way: ProposePairs, then FitPairs with request.order (or the
// order leave-one-out chooses for the pairs).
AutoCalibration AutoCalibrate(const AutoCalibrationRequest& request);

}  // namespace calibration
