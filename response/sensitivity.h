// The instrument's response from a lamp of known spectrum.
//
// A lamp whose spectrum is known (a blackbody at a given temperature, a
// tungsten filament, or a spectrum file) is measured; per strip column the
// response is the measured dark-corrected mean divided by the lamp's known
// value at the column's wavelength, smoothed, and scaled to 1 at its peak.
//
//  - Smoothing: a Savitzky-Golay filter of the second order on the columns'
//    own wavelengths (a least-squares parabola through the defined columns
//    within SmoothingHalfWidthNm on either side, and at least two columns on
//    either side where there are, taken at the column), so
//    that a curved response keeps its height where a moving average would
//    flatten it. Columns are not evenly spaced on a calibration curve.
//  - Undefined (stored as 0, never amplified): columns where the response
//    is under MinResponseFraction of its peak, where the lamp's measured
//    light is at or below measurement::NoiseThreshold, where the reference
//    is saturated, and where the lamp's spectrum is not known (outside a
//    spectrum file's wavelengths).
//  - Tungsten: Planck's law times the emissivity of tungsten after Larrabee
//    (J. Opt. Soc. Am. 49, 619, 1959), a fit for the visible and 1600 to
//    2800 K, used as it stands beyond that.
//
// Plain functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measurement/measurement.h"

namespace response {

constexpr double MinResponseFraction = 0.05;
constexpr double SmoothingHalfWidthNm = 7.5;
constexpr double MinKelvin = 500, MaxKelvin = 20000;

// Planck's law: a blackbody's spectral radiance at nm, in W sr^-1 m^-2 nm^-1.
double Planck(double nm, double kelvin);
// Tungsten's spectral emissivity at nm (Larrabee's fit).
double TungstenEmissivity(double nm, double kelvin);

// A lamp's spectrum from a file: rising wavelengths, their values.
struct LampSpectrum {
    bool ok = false;
    std::string message;  // when !ok: what is wrong, with the line number
    std::vector<double> nm, value;
};
// Reads "nm,value" lines (a header line allowed; comma, semicolon or tab
// between) or a CSV spectrum written by this program (its irradiance column
// when it has one, otherwise its mean; rows without a value are left out).
// Wavelengths must rise (or fall throughout: then they are turned round).
LampSpectrum ReadLampSpectrumText(const std::string& text);
// The same from the file at path (a regular file; at most 32 MiB).
LampSpectrum ReadLampSpectrumFile(const std::string& path);

// What the lamp is known to give.
struct KnownLamp {
    bool fromFile = false;
    double kelvin = 0;      // a blackbody at this temperature
    bool tungsten = false;  // times tungsten's emissivity
    LampSpectrum spectrum;  // fromFile
    std::string name;       // fromFile: how the file is named
    // "blackbody 2856 K", "tungsten 2856 K", "spectrum lamp.csv"
    std::string Describe() const;
};

// The lamp's known values at nm (linear interpolation in a file); NaN
// outside a file's wavelengths.
std::vector<double> KnownAt(const KnownLamp& lamp, const std::vector<double>& nm);

// The lamp's measured light per column: the reference's mean less the dark's
// (no dark: 0). Sized as the reference.
std::vector<double> DarkCorrectedMean(const measurement::StoredSpectrum& lamp, const measurement::StoredSpectrum* dark);

struct ResponseResult {
    bool ok = false;
    std::string message;  // when !ok: why there is no response
    measurement::StoredResponse response;
    int undefined = 0;  // columns without a value
};

// The response of the columns with wavelengths nm, from the lamp's measured
// light (dark-corrected, per column) and its saturated columns. Fails when
// the sizes differ, the lamp's spectrum covers none of the columns or no
// column is defined.
ResponseResult ComputeResponse(const std::vector<double>& nm, const std::vector<double>& measured,
                               const std::vector<std::uint8_t>& saturated, const KnownLamp& lamp,
                               const measurement::StripGeometry& geometry);

// The parabola of smoothing through (x, y) where use is set, for every column,
// over the columns within halfWidth and at least two on either side; NaN
// where fewer than three such columns are used.
std::vector<double> SmoothQuadratic(const std::vector<double>& x, const std::vector<double>& y,
                                    const std::vector<std::uint8_t>& use, double halfWidth);

}  // namespace response
