// A measurement mode in the exports: the CSV's extra column and the facts
// that say how it was computed (mode, scans, boxcar, dark, reference and the
// rule for an empty cell), as the main window's File menu and
// "orvex measure --mode" write them.
//
// Plain functions, any thread.
#pragma once

#include <string>

#include "measurement/measurement.h"
#include "spectrumio/formats.h"
#include "spectrumio/spectrum.h"

namespace spectrumio {

struct ModeColumn {
    ExtraColumn extra;
    Facts facts;
    int undefined = 0;  // empty cells
};

// The mean wave of what p computed last, one value per column (empty where
// undefined), and the facts of p's settings. dark and reference describe the
// spectra used ("none" for none); response the response used (relative
// irradiance only).
ModeColumn ModeColumnOf(const measurement::Processor& p, const std::string& dark, const std::string& reference,
                        const std::string& response = "none");

// The mean wave's value of column k of what p computed last; NaN where it is
// undefined.
double ModeValueAt(const measurement::Processor& p, int k);

// Transmittance, absorbance and relative irradiance without a dark take the black level as 0,
// which biases them by the camera's own black level: the warning that the
// window's status, the command line and the files give, starting "no dark";
// empty when the mode subtracts a dark or needs none.
std::string NoDarkNote(measurement::DisplayMode mode, bool hasDark);

}  // namespace spectrumio
