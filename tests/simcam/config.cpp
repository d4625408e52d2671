// The configuration file of the simulated cameras (format in README.md) and
// the synthetic spectrum frame.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "simcam.h"

namespace simcam {
namespace {

// Words separated by blanks; "double quotes" keep blanks inside one word.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        // '#' starts a comment only at the start of a word: "a#b" stays one word, while "a #b"
        // ends at "a".
        if (i >= line.size() || line[i] == '#') break;
        std::string w;
        // A quote opens a group only at the start of a word; the group ends at the next quote, and
        // whatever follows that quote starts the next word.
        if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string::npos) throw std::runtime_error("unterminated quote");
            w = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
        }
        words.push_back(w);
    }
    return words;
}

// Base 0 accepts hex and octal: "0x10" is 16 and "010" is 8. The whole string must be used, so
// "12abc" throws. stol's own exceptions are caught in ParseConfig along with the rest.
long Int(const std::string& s) {
    std::size_t used = 0;
    const long v = std::stol(s, &used, 0);
    if (used != s.size()) throw std::runtime_error("not an integer: " + s);
    return v;
}

// With a point, also when the program that loaded us runs under a locale
// whose decimal separator is a comma.
double Real(const std::string& s) {
    double v = 0;
    const char* const end = s.data() + s.size();
    const std::from_chars_result r = std::from_chars(s.data(), end, v);
    if (r.ec != std::errc() || r.ptr != end) throw std::runtime_error("not a number: " + s);
    return v;
}

// "640x480" splits at the first 'x' into 640 and 480.
void Size(const std::string& s, std::uint32_t& w, std::uint32_t& h) {
    const std::size_t x = s.find('x');
    if (x == std::string::npos) throw std::runtime_error("size is WIDTHxHEIGHT: " + s);
    w = static_cast<std::uint32_t>(Int(s.substr(0, x)));
    h = static_cast<std::uint32_t>(Int(s.substr(x + 1)));
}

std::uint32_t ControlType(const std::string& s) {
    if (s == "int") return 1;
    if (s == "bool") return 2;
    if (s == "menu") return 3;
    if (s == "button") return 4;
    if (s == "class") return 6;
    return static_cast<std::uint32_t>(Int(s));
}

// n counts the keyword itself, so Need(w, 5) reports "needs 4 values". w is never empty, because
// ParseConfig skips empty lines.
void Need(const std::vector<std::string>& w, std::size_t n) {
    if (w.size() < n) throw std::runtime_error("'" + w[0] + "' needs " + std::to_string(n - 1) + " values");
}

// control ID NAME TYPE MIN MAX STEP DEFAULT, then options in order. flags= replaces every flag, so
// "disabled flags=0" clears what "disabled" set, while "flags=0 disabled" keeps it.
Control ParseControl(const std::vector<std::string>& w) {
    Need(w, 8);
    Control c;
    c.id = static_cast<std::uint32_t>(Int(w[1]));
    c.name = w[2];
    c.type = ControlType(w[3]);
    c.minimum = static_cast<std::int32_t>(Int(w[4]));
    c.maximum = static_cast<std::int32_t>(Int(w[5]));
    c.step = static_cast<std::int32_t>(Int(w[6]));
    c.defaultValue = static_cast<std::int32_t>(Int(w[7]));
    c.value = c.defaultValue;
    for (std::size_t i = 8; i < w.size(); ++i) {
        const std::string& opt = w[i];
        if (opt == "disabled") {
            c.flags |= 1;
        } else if (opt == "getfail") {
            c.getFails = true;
        } else if (opt.rfind("value=", 0) == 0) {
            c.value = static_cast<std::int32_t>(Int(opt.substr(6)));
        } else if (opt.rfind("flags=", 0) == 0) {
            c.flags = static_cast<std::uint32_t>(Int(opt.substr(6)));
        } else if (opt.rfind("refuse=", 0) == 0) {
            std::stringstream list(opt.substr(7));
            for (std::string v; std::getline(list, v, ',');) c.refused.push_back(static_cast<std::int32_t>(Int(v)));
        } else {
            throw std::runtime_error("unknown control option " + opt);
        }
    }
    return c;
}

// One keyword line applied to the camera being described.
void Apply(Camera& cam, const std::vector<std::string>& w) {
    const std::string& k = w[0];
    // size, stepwise and continuous describe the most recently declared format.
    auto lastFormat = [&]() -> Format& {
        if (cam.formats.empty()) throw std::runtime_error("'" + k + "' before any 'format'");
        return cam.formats.back();
    };
    if (k == "card") {
        Need(w, 2);
        cam.card = w[1];
    } else if (k == "driver") {
        Need(w, 2);
        cam.driver = w[1];
    } else if (k == "bus") {
        Need(w, 2);
        cam.bus = w[1];
    } else if (k == "version") {
        Need(w, 2);
        cam.version = static_cast<std::uint32_t>(Int(w[1]));
    } else if (k == "caps") {
        Need(w, 2);
        cam.capabilities = static_cast<std::uint32_t>(Int(w[1]));
    } else if (k == "fps") {
        Need(w, 2);
        cam.fps = static_cast<int>(Int(w[1]));
    } else if (k == "maxfps") {
        Need(w, 2);
        cam.maxFps = static_cast<int>(Int(w[1]));
    } else if (k == "flatout") {
        cam.flatOut = true;
    } else if (k == "stamp") {
        cam.stamp = true;
    } else if (k == "padding") {
        Need(w, 2);
        const long n = Int(w[1]);
        if (n < 0 || n > 65536) throw std::runtime_error("padding must be 0..65536 bytes");
        cam.padding = static_cast<int>(n);
    } else if (k == "format") {
        Need(w, 3);
        Format f;
        f.fourcc = FourCC(w[1]);
        f.description = w[2];
        if (w.size() > 3) f.flags = static_cast<std::uint32_t>(Int(w[3]));
        cam.formats.push_back(f);
    } else if (k == "size") {
        Need(w, 2);
        SizeRange r;
        // A single size is a range whose minimum and maximum are equal.
        Size(w[1], r.minW, r.minH);
        r.maxW = r.minW;
        r.maxH = r.minH;
        lastFormat().sizes.push_back(r);
    } else if (k == "stepwise" || k == "continuous") {
        Need(w, k == "stepwise" ? 4 : 3);
        SizeRange r;
        r.kind = k == "stepwise" ? SizeRange::Stepwise : SizeRange::Continuous;
        Size(w[1], r.minW, r.minH);
        Size(w[2], r.maxW, r.maxH);
        if (r.kind == SizeRange::Stepwise) Size(w[3], r.stepW, r.stepH);
        // A zero step is refused for both stepwise and continuous ranges.
        if (r.stepW == 0 || r.stepH == 0) throw std::runtime_error("step of 0");
        lastFormat().sizes.push_back(r);
    } else if (k == "control") {
        cam.controls.push_back(ParseControl(w));
    } else if (k == "band") {
        // The order is top, bottom, left, right; RenderFrameInto treats all four as inclusive.
        Need(w, 5);
        cam.spectrum.top = static_cast<int>(Int(w[1]));
        cam.spectrum.bottom = static_cast<int>(Int(w[2]));
        cam.spectrum.left = static_cast<int>(Int(w[3]));
        cam.spectrum.right = static_cast<int>(Int(w[4]));
    } else if (k == "continuum") {
        Need(w, 2);
        cam.spectrum.continuum = static_cast<int>(Int(w[1]));
    } else if (k == "noise") {
        Need(w, 2);
        cam.spectrum.noise = static_cast<int>(Int(w[1]));
    } else if (k == "seed") {
        Need(w, 2);
        cam.spectrum.seed = static_cast<std::uint32_t>(Int(w[1]));
    } else if (k == "line") {
        Need(w, 4);
        Line l;
        l.column = Real(w[1]);
        l.nm = Real(w[2]);
        l.intensity = Real(w[3]);
        if (w.size() > 4) l.width = Real(w[4]);
        cam.spectrum.lines.push_back(l);
    } else if (k == "step" || k == "ramp" || k == "drift") {
        // step LINE T INTENSITY; ramp LINE T0 T1 INTENSITY; drift LINE T0 T1 COLUMN
        // (LINE counts the camera's lines from 1 in file order).
        const bool step = k == "step";
        Need(w, step ? 4 : 5);
        Change c;
        c.kind = step ? Change::Step : k == "ramp" ? Change::Ramp : Change::Drift;
        // Lines are counted from 1 among those already declared for this camera, so a change must
        // come after its line. With two lines, "step 3 ..." throws.
        const long line = Int(w[1]);
        if (line < 1 || static_cast<std::size_t>(line) > cam.spectrum.lines.size())
            throw std::runtime_error("'" + k + "' names line " + w[1] + ", which is not described above it");
        c.line = static_cast<std::size_t>(line - 1);
        c.from = Real(w[2]);
        // A step has one time, so its span is empty.
        c.to = step ? c.from : Real(w[3]);
        c.value = Real(w[step ? 3 : 4]);
        if (c.to < c.from) throw std::runtime_error("'" + k + "' ends before it starts");
        cam.spectrum.changes.push_back(c);
    } else if (k == "transfer") {
        Need(w, 2);
        Spectrum& sp = cam.spectrum;
        if (w[1] == "none")
            sp.transfer = Spectrum::Linear;
        else if (w[1] == "srgb")
            sp.transfer = Spectrum::Srgb;
        else if (w[1] == "rec709")
            sp.transfer = Spectrum::Rec709;
        else if (w[1] == "gamma") {
            Need(w, 3);
            sp.transfer = Spectrum::Power;
            sp.gamma = Real(w[2]);
            // The negated test also rejects NaN, since every comparison with NaN is false.
            if (!(sp.gamma > 0)) throw std::runtime_error("transfer gamma needs a power above 0");
        } else
            throw std::runtime_error("transfer is none, srgb, rec709 or gamma G, not " + w[1]);
    } else if (k == "fault") {
        Need(w, 2);
        Faults& f = cam.faults;
        // Several fault names may share a line, and flags set on different lines accumulate.
        for (std::size_t i = 1; i < w.size(); ++i) {
            if (w[i] == "open")
                f.open = true;
            else if (w[i] == "format")
                f.format = true;
            else if (w[i] == "parm")
                f.parm = true;
            else if (w[i] == "reqbufs")
                f.reqbufs = true;
            else if (w[i] == "streamon")
                f.streamon = true;
            else if (w[i] == "shortbuf")
                f.shortBuffers = true;
            else if (w[i] == "busy")
                f.busy = true;
            else
                throw std::runtime_error("unknown fault " + w[i]);
        }
    } else if (k == "stopafter") {
        Need(w, 2);
        cam.faults.stopAfter = Int(w[1]);
    } else if (k == "unplugafter") {
        Need(w, 2);
        cam.faults.unplugAfter = Int(w[1]);
    } else if (k == "failafter") {
        Need(w, 2);
        cam.faults.failAfter = Int(w[1]);
    } else if (k == "unplug") {
        if (w.size() != 3 && w.size() != 4) throw std::runtime_error("unplug needs FRAMES BACK_MS [SLOT]");
        cam.faults.unplugFrames = Int(w[1]);
        cam.faults.unplugBackMs = Int(w[2]);
        if (w.size() == 4) cam.faults.replugSlot = static_cast<int>(Int(w[3]));
    } else if (k == "sysfs") {
        Need(w, 2);
        cam.sysfs = w[1];
    } else if (k == "hangafter") {
        Need(w, 3);
        cam.faults.hangAfter = Int(w[1]);
        // "forever" is stored as -1.
        cam.faults.hangMs = w[2] == "forever" ? -1 : Int(w[2]);
    } else
        throw std::runtime_error("unknown keyword " + k);
}

// A rough visible-light colour of a wavelength, red/green/blue 0..1.
void WavelengthColour(double nm, double rgb[3]) {
    // A piecewise colour ramp; anything outside 380..780 nm is black. For 546.1 nm, r = 36.1/70 ≈
    // 0.516, g = 1 and b = 0.
    double r = 0, g = 0, b = 0;
    if (nm >= 380 && nm < 440) {
        r = (440 - nm) / 60;
        b = 1;
    } else if (nm >= 440 && nm < 490) {
        g = (nm - 440) / 50;
        b = 1;
    } else if (nm >= 490 && nm < 510) {
        g = 1;
        b = (510 - nm) / 20;
    } else if (nm >= 510 && nm < 580) {
        r = (nm - 510) / 70;
        g = 1;
    } else if (nm >= 580 && nm < 645) {
        r = 1;
        g = (645 - nm) / 65;
    } else if (nm >= 645 && nm <= 780) {
        r = 1;
    }
    // Dimmer towards the ends of the visible range, as a camera sees it.
    double f = 1;
    // 400 nm is scaled by 0.3 + 0.7·20/40 = 0.65; 780 nm by 0.3.
    if (nm < 420)
        f = 0.3 + 0.7 * (nm - 380) / 40;
    else if (nm > 700)
        f = 0.3 + 0.7 * (780 - nm) / 80;
    rgb[0] = r * f;
    rgb[1] = g * f;
    rgb[2] = b * f;
}

// The code (0..255, not rounded) of a pixel's light (0..255).
double Encode(const Spectrum& sp, double light) {
    // Light is clamped and normalised to 0..1, then passed through the sRGB curve, the Rec. 709
    // curve, or a 1/gamma power. Under sRGB, half light (127.5) encodes to about 187.5.
    const double l = std::clamp(light, 0.0, 255.0) / 255.0;
    switch (sp.transfer) {
        case Spectrum::Srgb:
            return 255.0 * (l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055);
        case Spectrum::Rec709:
            return 255.0 * (l < 0.018 ? 4.5 * l : 1.099 * std::pow(l, 0.45) - 0.099);
        case Spectrum::Power:
            return 255.0 * std::pow(l, 1 / sp.gamma);
        case Spectrum::Linear:
            break;
    }
    return 255.0 * l;
}

}  // namespace

// The first character goes into the lowest byte and the fourth into the highest.
std::uint32_t FourCC(const std::string& text) {
    if (text.size() != 4) throw std::runtime_error("a fourcc has four characters: " + text);
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

// Reads line by line. "camera PATH" starts a new camera, and every other keyword applies to the
// latest one. Any error is rethrown with its 1-based line number, blank and comment lines
// included.
std::vector<Camera> ParseConfig(const std::string& text) {
    std::vector<Camera> cams;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        try {
            const std::vector<std::string> w = Words(line);
            if (w.empty()) continue;
            if (w[0] == "camera") {
                Need(w, 2);
                cams.emplace_back();
                cams.back().path = w[1];
            } else {
                if (cams.empty()) throw std::runtime_error("'" + w[0] + "' before any 'camera'");
                Apply(cams.back(), w);
            }
        } catch (const std::exception& e) {
            throw std::runtime_error("simcam config line " + std::to_string(number) + ": " + e.what());
        }
    }
    // Controls are ordered by id; stable_sort keeps file order among equal ids.
    for (Camera& c : cams)
        std::stable_sort(c.controls.begin(), c.controls.end(),
                         [](const Control& a, const Control& b) { return a.id < b.id; });
    return cams;
}

// Scales light by exposure value over its default, but only when an absolute-exposure control
// exists and the auto-exposure control, if present, is set to manual. For example, a value of 200
// with a default of 100 gives 2.0. A default below 1 is taken as 1, so the division never uses 0.
// With duplicate ids, the last control wins.
double ExposureScale(const Camera& camera) {
    const Control* exposure = nullptr;
    bool manual = true;
    for (const Control& c : camera.controls) {
        if (c.id == CidExposureAbsolute) exposure = &c;
        if (c.id == CidExposureAuto) manual = c.value == ExposureManual;
    }
    if (!exposure || !manual) return 1.0;
    return static_cast<double>(exposure->value) / std::max(exposure->defaultValue, 1);
}

// Starts from the base lines on every call, so changes never accumulate across frames. Changes
// apply in file order, and a later change to the same line interpolates from what earlier ones
// left. A ramp from 0.9 to 0 over 1..3 s gives 0.9 + (0 − 0.9)·0.5 = 0.45 at 2 s.
void LinesAt(const Spectrum& base, double seconds, std::vector<Line>& lines) {
    lines.resize(base.lines.size());
    std::copy(base.lines.begin(), base.lines.end(), lines.begin());
    for (const Change& c : base.changes) {
        if (c.line >= lines.size() || seconds < c.from) continue;
        Line& l = lines[c.line];
        double& v = c.kind == Change::Drift ? l.column : l.intensity;
        // A step, a finished change, or a change whose end equals its start takes the final value
        // outright, which also avoids dividing by zero.
        if (c.kind == Change::Step || seconds >= c.to || c.to <= c.from)
            v = c.value;
        else
            v += (c.value - v) * (seconds - c.from) / (c.to - c.from);
    }
}

// Allocates fresh buffers on each call; RenderFrameInto lets callers reuse theirs.
std::vector<std::uint8_t> RenderFrame(const Spectrum& sp, int width, int height, int padding, double lightScale) {
    std::vector<std::uint8_t> frame;
    std::vector<double> light;
    RenderFrameInto(sp, width, height, padding, lightScale, frame, light);
    return frame;
}

void RenderFrameInto(const Spectrum& sp, int width, int height, int padding, double lightScale,
                     std::vector<std::uint8_t>& frame, std::vector<double>& light) {
    // Each row is width × 3 bytes plus padding; negative padding counts as 0.
    const std::size_t stride = static_cast<std::size_t>(width) * 3 + static_cast<std::size_t>(std::max(padding, 0));
    frame.resize(stride * static_cast<std::size_t>(height));
    // Padding bytes are never written below, so they stay 0xFF.
    std::fill(frame.begin(), frame.end(), 0xFF);
    // Column light of the band: continuum plus every line's Gaussian profile.
    light.resize(static_cast<std::size_t>(width) * 3);
    std::fill(light.begin(), light.end(), 0.0);
    for (int x = std::max(sp.left, 0); x <= std::min(sp.right, width - 1); ++x) {
        double* px = &light[static_cast<std::size_t>(x) * 3];
        for (int c = 0; c < 3; ++c) px[c] = sp.continuum;
        for (const Line& l : sp.lines) {
            double rgb[3];
            WavelengthColour(l.nm, rgb);
            // The width is floored at 0.1 columns, so a zero width cannot divide by zero.
            const double d = (x - l.column) / std::max(l.width, 0.1);
            // A line of intensity 1 adds 255 × its colour at its centre column, e.g. red +131.6
            // and green +255 at 546.1 nm.
            const double k = 255.0 * l.intensity * std::exp(-0.5 * d * d);
            for (int c = 0; c < 3; ++c) px[c] += k * rgb[c];
        }
    }
    // The generator restarts from the seed (0 becomes 1) on every frame, so identical light always
    // gives identical bytes.
    std::uint32_t state = sp.seed ? sp.seed : 1;
    for (int y = 0; y < height; ++y) {
        const bool inBand = y >= sp.top && y <= sp.bottom;
        // Softer at the band's upper and lower rows, like a slit image.
        const double rows = std::max(1, sp.bottom - sp.top);
        // The weight is 0.75 at the band's top and bottom rows and 1.0 midway, times lightScale;
        // rows outside the band get only noise.
        const double edge =
            inBand ? lightScale * (0.75 + 0.25 * std::sin(3.14159265358979 * (y - sp.top) / rows)) : 0.0;
        std::uint8_t* row = frame.data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const double* px = &light[static_cast<std::size_t>(x) * 3];
            for (int c = 0; c < 3; ++c) {
                // The generator advances once per byte, in every row, so the noise depends only on
                // the byte's position.
                state = state * 1664525u + 1013904223u;  // deterministic noise
                // Uses bits 16 and up, giving a whole number from 0 to noise.
                const int noise =
                    sp.noise > 0 ? static_cast<int>((state >> 16) % static_cast<std::uint32_t>(sp.noise + 1)) : 0;
                // Frame bytes are blue, green, red; px is red, green, blue.
                const double v = edge * px[2 - c] + noise;
                // Linear output is truncated after clamping; any other transfer is encoded and
                // then rounded.
                row[x * 3 + c] = sp.transfer == Spectrum::Linear
                                     ? static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0))
                                     : static_cast<std::uint8_t>(std::lround(Encode(sp, v)));
            }
        }
    }
}

}  // namespace simcam
