// The two export formats that science tools read, and the reader of a
// spectrum written by this program.
//
// CSV: "# key: value" lines with the acquisition facts, then the header row
//   pixel,nm,blue,green,red,mean,max,filtered
// and one row per point; commas between fields, LF line ends, UTF-8.
//
// JCAMP-DX 5.01: the core labels (with ##OWNER, ##LONGDATE and
// ##SPECTROMETER/DATA SYSTEM), the facts as "##$ORVEX <KEY>=" private labels,
// and the mean wave, or an extra column (dark-corrected counts, transmittance
// as a fraction, absorbance) with its ##YUNITS. Evenly spaced wavelengths
// without an undefined value (a range, or a grid) are written as
// ##XYDATA=(X++(Y..Y)); a calibration curve spaces them unevenly, and an
// extra column may have undefined values: then every point is written as a
// pair, ##PEAK TABLE=(XY..XY), with "?" for an undefined value, which keeps
// every wavelength where (X++(Y..Y)) would move them onto an even scale.
// No line is longer than 80 characters (a long label value is continued on
// the next lines).
//
// Numbers always have a point as decimal separator, whatever the locale.
// Plain functions, any thread.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "spectrumio/spectrum.h"

namespace spectrumio {

// One more CSV column after the eight: its header and a value per row. A
// row without a value (an undefined one) gets an empty cell.
struct ExtraColumn {
    std::string name;
    std::vector<std::optional<double>> values;
    // In a JCAMP-DX file, the ##YUNITS of the values and the factor they are
    // written with.
    std::string jcampUnits = "ARBITRARY UNITS";
    double jcampScale = 1;
};

std::string CsvText(const Facts& facts, const Rows& rows, const ExtraColumn* extra = nullptr);
// The facts as the CSV file starts with them: "# key: value" lines.
std::string CsvFactLines(const Facts& facts);

struct JcampHeader {
    std::string title;     // ##TITLE (one line; line ends are replaced by blanks)
    std::string owner;     // ##OWNER; empty: "unknown"
    std::time_t when = 0;  // ##LONGDATE, in UTC
    std::string system;    // ##SPECTROMETER/DATA SYSTEM; empty: not written
};

// extra: when given, the data block holds its values instead of the mean.
std::string JcampText(const JcampHeader& header, const Facts& facts, const Rows& rows,
                      const ExtraColumn* extra = nullptr);

// Whether the wavelengths of rows are evenly spaced (to 1e-6 of the step).
bool EvenlySpaced(const Rows& rows);

struct ReadResult {
    bool ok = false;
    std::string message;  // when !ok: what is wrong, with the line number
    Rows rows;
};

// Reads a spectrum this program wrote, from the file's text: the tab-separated
// TXT export (";" header lines, then pixel, nm, blue, green, red, mean, max,
// filtered) or the CSV export ("#" lines, the header row, then the same eight
// numbers, and when the header names a ninth column, a measurement mode's
// value or an empty cell, which is not read). A byte-order mark in front is
// skipped. Refused: any other text, a row that is not eight numbers, and a
// file without rows.
constexpr std::size_t MaxSpectrumFileBytes = 32u << 20;
ReadResult ReadSpectrumText(const std::string& text);

// Reads the file at path (a regular file of at most MaxSpectrumFileBytes;
// a FIFO, a device or a folder is refused at once) as ReadSpectrumText.
ReadResult ReadSpectrumFile(const std::string& path);

// Why rows with these pixels cannot stand for the columns 0..width-1 of a
// strip, one row per column in order (completed as "the dark spectrum " + it);
// empty when they can.
std::string StripColumnsMismatch(const std::vector<double>& pixels, int width);

// A wave of the read spectrum for a strip of columns with the wavelengths
// columnNm: each column takes the file's mean at its wavelength (linear
// interpolation; 0 beyond the file's range). When the file's or the strip's
// wavelengths do not rise, the columns are matched by pixel instead.
std::vector<double> ReferenceWaveFor(const Rows& rows, const std::vector<double>& columnNm);

}  // namespace spectrumio
