// How a saved spectrum's wavelengths meet the strip's columns, for loading it
// as the reference wave: a file that shares no wavelength with the strip
// would give a wave of zeros, so it is refused and the old wave kept.
//
// The columns are matched the way the reference wave is made: by wavelength
// (a column inside the file's range takes the file's value there) when both
// the file's and the columns' wavelengths rise, otherwise by pixel.
#pragma once

#include <string>
#include <vector>

namespace measurement {

struct WavelengthOverlap {
    int columns = 0;                     // strip columns
    int covered = 0;                     // of them, the columns the file gives a value for
    bool byPixel = false;                // matched by pixel (wavelengths that do not rise)
    double fileLow = 0, fileHigh = 0;    // the file's wavelengths, nm (lowest, highest)
    double stripLow = 0, stripHigh = 0;  // the columns' wavelengths, nm
    double pixelLow = 0, pixelHigh = 0;  // the file's pixels
};

// fileNm and filePixel: the file's rows; columnNm: the wavelength of each
// strip column (0..columns-1).
WavelengthOverlap OverlapOf(const std::vector<double>& fileNm, const std::vector<double>& filePixel,
                            const std::vector<double>& columnNm);

// Empty when the file covers at least one column; otherwise why it is
// refused, naming both ranges: "The file's wavelengths 200.0 - 295.0 nm and
// the strip's 380.0 - 830.0 nm have none in common".
std::string NoOverlapText(const WavelengthOverlap& o);

}  // namespace measurement
