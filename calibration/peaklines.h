// Line centres for the live graph and the Lines window: the peak marks that
// peak detection draws, each placed at the centre of the line on the
// unsmoothed mean wave, and the text of the Lines table. Plain functions over
// the measurement state; the renderers and the windows call them.
// GUI thread only (they read kp::spectrum and the wavelength scale).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "calibration/lines.h"
#include "core/konstatyapremenne.h"

namespace calibration {

// Peak test on the peak-detection wave p at column i (2 <= i <= W - 3):
// d = p[i]^2 - ((p[i-2] + p[i-1] + p[i+1] + p[i+2]) / 4)^2.
double PeakStrength(const kp::xdata& d, int i);
// p[i] beats all four neighbours strictly and its strength is above 5.
bool IsPeak(const kp::xdata& d, int i);

// A peak mark: the column its line is drawn at and the wavelength its label names.
struct PeakMark {
    int column = 0;
    double nm = 0;
    int line = -1;  // index into PeakScratch::lines of the line the mark stands for; -1 for none
};

// Working storage kept from one redraw to the next: once grown to the widest
// strip, finding the marks allocates nothing.
struct PeakScratch {
    std::vector<double> mean;
    std::vector<std::uint8_t> clipped;
    LineScratch lineScratch;
    std::vector<Line> lines;
    std::vector<PeakMark> marks;
};

// flags[0..w-1] (resized to w): whether strip column k holds a pixel at 255
// in any channel in the frame the spectrum was last read from (the strip
// rows of stripPixels). What stripPixels does not hold counts as not clipped,
// and so does a row at 255 in more than half of the w columns (a line drawn
// over the picture is no light, and would merge every line into one).
void ClippedColumns(const kp::State& st, int w, std::vector<std::uint8_t>& flags);

// The mean wave (columns 0..w-1 of kp::spectrum) into scratch.mean, its
// clipped columns into scratch.clipped and its lines into scratch.lines:
// the lines the Lines window, the peak marks, orvex peaks and the
// calibration all work with.
void FindMeanLines(kp::State& st, int w, PeakScratch& scratch);

// The peak marks of a redraw into scratch.marks, in column order. Every
// column i in 2..w-3 that passes the peak test (IsPeak on the smoothed peak
// wave) stands for the stretch of the peak wave that falls away from i on
// both sides (strictly: a flat stretch ends it). The lines of the mean wave inside that stretch take the mark's
// place: one mark each, at the whole column nearest its centre and labelled
// with the wavelength of the centre, so lines the smoothing merged get a
// mark each. A mark with no line in its stretch keeps column i and its
// wavelength.
void FindPeakMarks(kp::State& st, int w, PeakScratch& scratch);

// The centre of the line nearest column, if it lies within reach columns
// of it; -1 otherwise.
double NearestLineCentre(const std::vector<Line>& lines, double column, double reach);

// One row of the Lines window.
struct LineRow {
    double centre = 0;       // column, fractional
    double nm = 0;           // wavelength of the centre
    double fwhmNm = 0;       // width at half height, nm
    double height = 0;       // above the local baseline, intensity 0..255
    bool saturated = false;  // its core is clipped (Line::saturated)
};

// The rows of lines, wavelengths from ColumnToNmAt.
std::vector<LineRow> LineRows(kp::State& st, const std::vector<Line>& lines);

// Cell texts of a row: centre "%.2f", nm "%.2f", FWHM "%.2f", height "%.1f".
std::vector<std::string> LineRowCells(const LineRow& row);

// The table as text for the clipboard: a header line
// "column\tnm\tfwhm_nm\theight\tsaturated" and one tab-separated line per row
// (saturated 1 or 0), each ending in a line feed.
std::string LinesText(const std::vector<LineRow>& rows);

}  // namespace calibration
