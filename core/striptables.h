// The strip-table update and the column wavelength.
//
// Turns the four strip position controls of the camera window into the strip
// geometry of the measurement state, fills lineOffsets, sizes the arrays and
// says what the windows must show. It touches no window: the camera window
// reads its controls into StripTableInput, calls UpdateStripTables, applies
// StripTableResult to its controls and the main window's images, and then
// sends MSG_MAIN_COMMAND 2 itself.
//
// Only the owner of the state calls it (it writes the state).
#pragma once

#include <cstdint>
#include <string>

#include "core/konstatyapremenne.h"

namespace konstatyapremenne {

struct StripTableInput {
    // Positions of leftud, topud, widthud and heightud. They are taken as
    // 16-bit signed values here, so pass the control positions unchanged.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int stripType = 0;               // kp::stripType
    int videoWidth = 0;              // kp::videoWidth: the row stride of lineOffsets is videoWidth * 3
    int nmMin = 0;                   // kp::nmMin
    int nmMax = 0;                   // kp::nmMax
    bool liveWindowChecked = false;  // livevideowindmn is checked
    int liveImageWidth = 0;          // size of the live video image MVidImg
    int liveImageHeight = 0;
};

struct StripTableResult {
    // What widthud / heightud must show afterwards. Changed when the live
    // window guard cut the strip back to 1, or when the width was limited to
    // MaxStripWidth (3002) columns.
    int widthPosition = 0;
    int heightPosition = 0;
    bool widthPositionChanged = false;
    bool heightPositionChanged = false;
    std::string pxnmText;     // caption of pxnmlab, e.g. "2.38 px/nm"
    int stripImageWidth = 0;  // stripIMG and its bitmap
    int stripImageHeight = 0;
    int historyImageWidth = 0;  // fallIMG and its bitmap width (height unchanged)
};

// Writes stripLeft, stripTop, stripWidth (1..MaxStripWidth), stripHeight
// (1..50, 1 for the line types), lineStripRise (the height position),
// lineOffsets[0..stripWidth-1] and resizes every
// array (ResizeArrays). Never fails. lineOffsets entries are not checked
// against any frame: the pipeline checks them against each frame it reads.
StripTableResult UpdateStripTables(State& s, const StripTableInput& in);

// An up-down control's position is a 16-bit signed number: a larger value
// wraps as it does when the control's position is read (65537 -> 1, 40000 ->
// -25536). The strip positions keep this in the tables and in stored files.
int Position16(std::int64_t v);

// How many columns the strip lies beside where its calibration curve was
// made: the curve entry of strip column k is k + CalibrationOffset (the
// other way round for a flipped strip, whose column 0 is on the right). 0
// when calibrationLeft is NotSet.
int CalibrationOffset(const State& s);

// A new calibration curve was made for the strip as it lies now: it
// remembers the strip's left edge (calibrationLeft = stripLeft).
void CalibrationMadeHere(State& s);

// Wavelength in nm of strip column k. With menuChecks.usecalcumn: the
// calibration curve at entry k + CalibrationOffset, the nearest end entry
// beyond its ends (0.0 for k outside 0..3002); otherwise linear from nmMin
// at column 0 to nmMax at column stripWidth, and nmPerGraphPixel is set to the
// step. With nmMin == nmMax every column lies at nmMin and the step is 0.
double ColumnToNm(State& s, int k);

// Wavelength at a fractional strip column: straight between the wavelengths
// of the whole columns on either side (the scale ColumnToNm gives them). A
// calibration curve reads 0 beyond its end: the last wavelength holds there.
// 0 for a column that is not a number.
double ColumnToNmAt(State& s, double column);

// Caption of pxnmlab for a strip width and wavelength range: "%.2f px/nm",
// or "-- px/nm" when the range is empty (nmMin == nmMax).
std::string PixelsPerNmText(int stripWidth, int nmMin, int nmMax);

}  // namespace konstatyapremenne
