// Dark, reference, transmittance, absorbance and relative irradiance: the
// arithmetic behind the measurement menu, without any window.
//
// Every value here is one strip column's blue, green, red and mean (the first
// four values of a spectrum column, as the frame pipeline leaves them), in
// camera counts (0..255).
//
// A dark and a reference are the mean of N frames (FrameAverager), kept with
// the strip geometry and the exposure they were taken at (StoredSpectrum). One
// taken with another strip geometry describes other pixels: it is refused
// (GeometryMismatch) rather than applied.
//
// What the graph shows (Processor), per column and channel, with S the
// sample, D the dark (0 without one) and R the reference:
//   Intensity       S
//   Dark-corrected  S - D
//   Transmittance   100 (S - D) / (R - D)   in %
//   Absorbance      -log10 of the transmittance
//   Irradiance      (S - D) / response, scaled to 1 at its largest defined
//                   column (per channel), with the instrument's response
//                   per column (StoredResponse, 1 at its peak)
// Scan averaging is a block mean: K frames are summed, and every K-th frame
// the mean of those K becomes the shown spectrum (K = 1: every frame). The
// boxcar then averages each column of S - D (and of R - D) with the `boxcar`
// columns on either side, fewer at the strip's ends (0: none).
//
// Undefined values. A value is undefined, never infinite, NaN or a spike:
//  - transmittance and absorbance: where no reference is stored, where R - D
//    is at or below NoiseThreshold (the reference carries no light there), or
//    where the sample or the reference column is saturated;
//  - absorbance also where S - D is at or below NoiseThreshold: the sample's
//    light cannot be told from the noise there, and -log10 of it would be a
//    spike; absorbance therefore stays below log10(255 / NoiseThreshold) = 2.
// A column is saturated when any pixel of it, in any channel, read 255 in any
// frame of the average (the sensor clipped, so the mean is too low); with a
// boxcar a column counts as saturated when any column of its window is.
//  - relative irradiance: where no response is stored, where the response is
//    undefined (too little of the camera's sensitivity to correct), or where
//    the sample is saturated. Little light (S - D at or below NoiseThreshold)
//    is a value, with its noise: there is no logarithm to turn it into a
//    spike, and a light with no blue is known to have none there.
// Intensity and dark-corrected values are always defined.
//
// Threading: plain values; one thread at a time. The frame path (AddFrame,
// Add, CountSaturated) allocates nothing: Configure and Reset size the
// buffers once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/konstatyapremenne.h"

namespace measurement {

using Column4 = std::array<double, 4>;  // blue, green, red, mean
constexpr int Channels = 4;

constexpr double FullScale = 255.0;
// R - D at or below this many counts (1 % of full scale) is taken as no light.
// An 8-bit webcam's dark noise is one to two counts per pixel and its steps are
// whole counts; a reference within 1 % of the dark carries no usable light, and
// a transmittance there would be noise divided by noise.
constexpr double NoiseThreshold = 0.01 * FullScale;

// Allowed ranges of the averaging settings.
constexpr int MinScans = 1, MaxScans = 100;
constexpr int MinBoxcar = 0, MaxBoxcar = 25;
constexpr int DefaultStoreFrames = 10;
constexpr int MaxStoreFrames = 1000;

enum class DisplayMode : int { Intensity = 0, DarkCorrected = 1, Transmittance = 2, Absorbance = 3, Irradiance = 4 };
constexpr int DisplayModeCount = 5;
// What a mode is called where it shows: the menu item, the command line's
// --mode word, the header of its column in a CSV export, and the JCAMP-DX
// ##YUNITS of its data block with the factor its values are written with
// (JCAMP-DX gives transmittance as a fraction, the program as a percentage).
struct DisplayModeNames {
    const char* menu;    // "Intensity", "Dark-corrected", "Transmittance %", "Absorbance", "Relative irradiance"
    const char* word;    // "intensity", "dark-corrected", "transmittance", "absorbance", "irradiance"
    const char* column;  // "intensity", "dark_corrected", "transmittance_percent", "absorbance", "irradiance"
    const char* jcampUnits;
    double jcampScale;
};
const DisplayModeNames& NamesOf(DisplayMode mode);
const char* DisplayModeName(DisplayMode mode);  // NamesOf(mode).menu
// A stored number as a mode: Intensity for anything unknown.
DisplayMode DisplayModeFrom(int value);

// Which pixels a spectrum was read from: the frame size and the strip.
struct StripGeometry {
    int frameWidth = 0, frameHeight = 0;
    int left = 0, top = 0, width = 0, height = 0;  // 0-based frame origin, columns and rows
    int type = 0;                                  // kp::StripType
    bool flip = false;
    bool operator==(const StripGeometry& o) const;
    bool operator!=(const StripGeometry& o) const { return !(*this == o); }
};

// The strip of the measurement state (kp::) for frames of frameWidth x frameHeight.
StripGeometry CurrentGeometry(const kp::State& st, int frameWidth, int frameHeight);

// A stored dark or reference.
struct StoredSpectrum {
    bool present = false;
    StripGeometry geometry;
    int exposure = kp::NotSet;  // the camera's exposure control when it was taken
    int frames = 0;             // how many frames were averaged
    std::vector<Column4> columns;
    std::vector<std::uint8_t> saturated;  // 1 for a saturated column; sized as columns
    int Width() const { return static_cast<int>(columns.size()); }
};

// Empty when stored may be applied to spectra read with geometry now;
// otherwise the message saying why not (what names the spectrum: "dark" or
// "reference"). A missing spectrum is no mismatch.
std::string GeometryMismatch(const StoredSpectrum& stored, const StripGeometry& now, const char* what);

// The instrument's response (its sensitivity per strip column, from a lamp
// of known spectrum): 1 at its peak, 0 where it is undefined. It belongs to
// the strip it was measured with and to the wavelength of every column then
// (the calibration): nm keeps those wavelengths, so that a changed
// calibration is found.
struct StoredResponse {
    bool present = false;
    StripGeometry geometry;
    std::vector<double> nm;      // per column
    std::vector<double> values;  // per column; 0: undefined
    std::string source;          // what it was measured with: "blackbody 2856 K"
    int Width() const { return static_cast<int>(values.size()); }
};

// Two wavelengths of one column closer than this are the same calibration
// (the file keeps four decimals).
constexpr double SameNmTolerance = 0.001;

// Empty when response may be applied to spectra read with the strip `now`
// whose columns have the wavelengths nmNow (null: not checked); otherwise why
// not. A missing response is no mismatch.
std::string ResponseMismatch(const StoredResponse& response, const StripGeometry& now,
                             const std::vector<double>* nmNow);

// Marks in flags[0..W-1] the strip columns with a pixel at 255 in any channel
// (strip rows 0..H-1 of stripPixels, as the pipeline stores them) and returns
// how many there are. Reads only what exists: rows or columns missing from
// stripPixels count as not saturated.
int CountSaturated(const std::vector<std::vector<kp::Pixel>>& strip, int W, int H, std::uint8_t* flags);

// The mean of a number of frames. Reset sizes it; Add takes one frame's
// columns (values 0..3 of each of width spectrum columns) and its saturation
// flags, and returns true once the frame count is reached.
class FrameAverager {
  public:
    void Reset(int width, int frames);
    bool Add(const kp::SpectrumColumn* spectrum, const std::uint8_t* saturated, int width);
    bool Add(const Column4* columns, const std::uint8_t* saturated, int width);
    int Collected() const { return collected_; }
    int Wanted() const { return wanted_; }
    bool Done() const { return wanted_ > 0 && collected_ >= wanted_; }
    // The mean so far (the whole average once Done) with its geometry and exposure.
    StoredSpectrum Result(const StripGeometry& geometry, int exposure) const;
    // The mean so far into out (sized width), saturation into flags; no allocation.
    void MeanInto(Column4* out, std::uint8_t* flags) const;

  private:
    template <typename Col>
    bool AddColumns(const Col* columns, const std::uint8_t* saturated, int width);
    int width_ = 0, wanted_ = 0, collected_ = 0;
    std::vector<Column4> sums_;
    std::vector<std::uint8_t> saturated_;
};

struct ProcessorSettings {
    DisplayMode mode = DisplayMode::Intensity;
    int scans = 1;   // 1..100
    int boxcar = 0;  // 0..25
};

// Turns the frames of a strip into what the graph shows. Configure once for
// a width, the settings and the stored dark, reference and response (copied;
// one of another width than the strip's is not used); then AddFrame per frame.
class Processor {
  public:
    void Configure(int width, const ProcessorSettings& settings, const StoredSpectrum* dark,
                   const StoredSpectrum* reference, const StoredResponse* response = nullptr);
    // Returns true when the frame completed a block of K scans and Values()
    // and Defined() hold a new spectrum.
    bool AddFrame(const kp::SpectrumColumn* spectrum, const std::uint8_t* saturated, int width);
    bool AddFrame(const Column4* columns, const std::uint8_t* saturated, int width);

    int Width() const { return width_; }
    const ProcessorSettings& Settings() const { return settings_; }
    bool HasDark() const { return hasDark_; }
    bool HasReference() const { return hasReference_; }
    bool HasResponse() const { return hasResponse_; }
    // Per column: the four values, and bit c of Defined() set when channel c is defined.
    const std::vector<Column4>& Values() const { return values_; }
    const std::vector<std::uint8_t>& Defined() const { return defined_; }
    bool IsDefined(int column, int channel) const {
        return (defined_[static_cast<std::size_t>(column)] >> channel) & 1u;
    }

  private:
    void Compute();
    void NormaliseToPeak();  // relative irradiance: each channel 1 at its largest defined column

    int width_ = 0;
    ProcessorSettings settings_;
    bool hasDark_ = false, hasReference_ = false, hasResponse_ = false;
    FrameAverager scans_;
    std::vector<Column4> dark_;         // D (0 without a dark)
    std::vector<Column4> refLessDark_;  // boxcar of R - D
    std::vector<std::uint8_t> refSat_;  // reference saturation, widened by the boxcar
    std::vector<double> response_;      // per column, 0 where undefined or without one
    std::vector<Column4> sample_;       // the block mean, then S - D
    std::vector<std::uint8_t> sampleSat_;
    std::vector<Column4> smoothed_;  // boxcar of S - D
    std::vector<std::uint8_t> smoothedSat_;
    std::vector<Column4> prefix_;  // boxcar work: running sums
    std::vector<Column4> values_;
    std::vector<std::uint8_t> defined_;
};

// What the measurement menu keeps, and the configuration file with it.
struct MeasurementSettings {
    ProcessorSettings processing;
    int storeFrames = DefaultStoreFrames;  // N of Store Dark and Store Reference
    StoredSpectrum dark, reference;
    StoredResponse response;
};

// Empty when mode can be shown with the dark, reference and response of m
// for spectra read with the strip `now`; otherwise what the user must do
// first. The dark-corrected mode needs a dark, transmittance and absorbance a
// reference, relative irradiance a response; a stored dark, reference or
// response the mode uses must match the strip, and a response also the
// wavelengths of the columns nmNow (null: not checked). A `now` without a
// frame size (no frame seen yet) is not checked against.
std::string ModeProblem(const MeasurementSettings& m, DisplayMode mode, const StripGeometry& now,
                        const std::vector<double>* nmNow = nullptr);

// Boxcar of in[0..W-1] into out: each column the mean of the columns within
// `half` on either side that exist. prefix must hold W + 1 entries. flagsIn
// (may be null) is widened into flagsOut the same way: a column is flagged
// when any column of its window is.
void Boxcar(const Column4* in, const std::uint8_t* flagsIn, int W, int half, Column4* prefix, Column4* out,
            std::uint8_t* flagsOut);

}  // namespace measurement
