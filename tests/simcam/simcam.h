// The simulated cameras: their description (read from the configuration file
// named by ORVEX_SIMCAM_CONFIG) and the synthetic spectrum frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simcam {

struct SizeRange {
    enum Kind { Discrete, Stepwise, Continuous } kind = Discrete;
    std::uint32_t minW = 0, minH = 0, maxW = 0, maxH = 0, stepW = 1, stepH = 1;  // discrete: min = max
};

struct Format {
    std::uint32_t fourcc = 0;
    std::string description;
    std::uint32_t flags = 0;
    std::vector<SizeRange> sizes;
};

struct Control {
    std::uint32_t id = 0;
    std::uint32_t type = 1;  // V4L2_CTRL_TYPE_INTEGER
    std::string name;
    std::int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0, value = 0;
    std::uint32_t flags = 0;
    std::vector<std::int32_t> refused;  // values the driver rejects
    bool getFails = false;
};

struct Line {
    double column = 0;     // centre column in the frame
    double nm = 550;       // wavelength, gives the colour
    double intensity = 1;  // 0..1 of full brightness
    double width = 2;      // half width in columns
};

// A change of one line over the camera's own frame clock (frame number /
// frame rate, so that the same frames always show the same spectrum).
struct Change {
    enum Kind { Step, Ramp, Drift } kind = Step;
    std::size_t line = 0;     // index into Spectrum::lines
    double from = 0, to = 0;  // seconds: a step happens at `from`, a ramp or a drift runs from `from` to `to`
    double value = 0;         // the line's intensity after a step or ramp, its column after a drift
};

struct Spectrum {
    int top = 237, bottom = 287, left = 220, right = 1290;  // the band, inclusive
    int continuum = 8;                                      // dim light inside the band between lines
    int noise = 6;                                          // amplitude of the noise floor everywhere
    std::uint32_t seed = 1;
    std::vector<Line> lines;
    std::vector<Change> changes;  // applied in file order
    // The camera's transfer curve from light to code, applied to each pixel's
    // light (after the exposure, noise included): a webcam's gamma encoding.
    enum Transfer { Linear, Srgb, Rec709, Power } transfer = Linear;
    double gamma = 2.2;  // of Power: code = 255 (light / 255)^(1 / gamma)
};

// The lines of base at `seconds` on the frame clock, into lines (sized as
// base's; no allocation once sized).
void LinesAt(const Spectrum& base, double seconds, std::vector<Line>& lines);

struct Faults {
    bool open = false, format = false, parm = false, reqbufs = false, streamon = false, shortBuffers = false;
    bool busy = false;     // S_FMT refused with EBUSY, as while another program streams
    long stopAfter = 0;    // frames, then silence (0: never)
    long unplugAfter = 0;  // frames, then ENODEV (0: never)
    long failAfter = 0;    // frames, then every dequeue fails with EIO (0: never)
    long hangAfter = 0;    // frames, then one dequeue stays in the call hangMs (0: never)
    long hangMs = 0;       // negative: until the process ends
    // Unplugging and plugging back in: after unplugFrames frames of one open
    // the device is gone (ENODEV, sysfs folder away, opens fail with ENOENT)
    // for unplugBackMs, then it is back, at replugSlot when one is given
    // (alternating between its own path and that slot at every return).
    long unplugFrames = 0;  // 0: never
    long unplugBackMs = 0;
    int replugSlot = -1;
};

struct Camera {
    std::string path;
    std::string card = "Simulated Camera", driver = "simcam", bus = "usb-sim-1";
    std::uint32_t version = 0x00060100, capabilities = 0x84200001;
    std::vector<Format> formats;
    std::vector<Control> controls;  // sorted by id
    int fps = 30, maxFps = 60;
    bool flatOut = false;
    bool stamp = false;  // first 8 bytes of a frame: CLOCK_MONOTONIC ns of its dequeue
    int padding = 0;     // bytes after every row's pixels (bytesperline = width * 3 + padding)
    std::string sysfs;   // the folder standing for its /sys/class/video4linux/videoN entry (unplug moves it)
    std::string source;  // the configuration file it was read from (set when a device is opened)
    Spectrum spectrum;
    Faults faults;
};

// Parses the configuration text; throws std::runtime_error naming the line.
std::vector<Camera> ParseConfig(const std::string& text);

// A width*height BGR24 frame of the spectrum, rows of width*3 + padding bytes,
// its light (not the noise floor) multiplied by lightScale. The padding bytes
// are 0xFF, so that a reader taking them for pixels sees white light.
std::vector<std::uint8_t> RenderFrame(const Spectrum& spectrum, int width, int height, int padding = 0,
                                      double lightScale = 1.0);
// The same into frame and light (the work buffer of the band's column
// light), which keep their size from one call to the next.
void RenderFrameInto(const Spectrum& spectrum, int width, int height, int padding, double lightScale,
                     std::vector<std::uint8_t>& frame, std::vector<double>& light);

// How bright the camera's exposure makes its frames: the absolute exposure
// control's value over its default while exposure is manual (the automatic
// exposure menu control at 1, or no such control); 1 without an exposure
// control or while exposure is automatic.
double ExposureScale(const Camera& camera);

constexpr std::uint32_t CidExposureAuto = 0x009a0901;      // V4L2_CID_EXPOSURE_AUTO
constexpr std::uint32_t CidExposureAbsolute = 0x009a0902;  // V4L2_CID_EXPOSURE_ABSOLUTE
constexpr std::int32_t ExposureManual = 1;                 // V4L2_EXPOSURE_MANUAL

std::uint32_t FourCC(const std::string& text);

}  // namespace simcam
