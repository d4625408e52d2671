/*
 * Implements the measurement arithmetic: mode names, checks of a stored dark, reference or
 * response against the present strip, per-frame saturation flags, frame averaging, the boxcar and
 * the Processor. Configure clamps the settings, sizes every buffer once and precomputes the
 * boxcarred R - D from the stored reference. Each AddFrame feeds the FrameAverager; when a block
 * of scans completes, Compute takes the mean, subtracts the dark, smooths it with Boxcar and
 * derives each column's values and defined bits for the mode, normalising irradiance to its peak
 * last. ModeProblem combines GeometryMismatch and ResponseMismatch to decide whether a mode may be
 * shown.
 */
#include "measurement/measurement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/konstatyapremenne.h"
#include "core/numfmt.h"

namespace measurement {
namespace {

// Any type other than the two lines, an unknown one included, is described as a strip.
const char* TypeName(int type) {
    switch (type) {
        case kp::stLineUp:
            return "line up";
        case kp::stLineDown:
            return "line down";
        default:
            return "strip";
    }
}

// The text that both mismatch messages show for the stored strip and for the current one.
std::string Describe(const StripGeometry& g) {
    return numfmt::Format("frame %d\u00D7%d px, strip at column %d, row %d, %d\u00D7%d px, %s%s", g.frameWidth,
                          g.frameHeight, g.left, g.top, g.width, g.height, TypeName(g.type), g.flip ? ", flipped" : "");
}

}  // namespace

const DisplayModeNames& NamesOf(DisplayMode mode) {
    // Entries are in the order of DisplayMode's values, so a mode's value is its index. Only
    // transmittance has a JCAMP-DX factor other than 1, which turns percent into a fraction.
    static const DisplayModeNames names[DisplayModeCount] = {
        {"Intensity", "intensity", "intensity", "ARBITRARY UNITS", 1},
        {"Dark-corrected", "dark-corrected", "dark_corrected", "ARBITRARY UNITS", 1},
        {"Transmittance %", "transmittance", "transmittance_percent", "TRANSMITTANCE", 0.01},
        {"Absorbance", "absorbance", "absorbance", "ABSORBANCE", 1},
        {"Relative irradiance", "irradiance", "irradiance", "RELATIVE IRRADIANCE", 1},
    };
    // An out-of-range mode is read as Intensity, so the index never leaves the table.
    return names[static_cast<int>(DisplayModeFrom(static_cast<int>(mode)))];
}

const char* DisplayModeName(DisplayMode mode) { return NamesOf(mode).menu; }

DisplayMode DisplayModeFrom(int value) {
    return value >= 0 && value < DisplayModeCount ? static_cast<DisplayMode>(value) : DisplayMode::Intensity;
}

bool StripGeometry::operator==(const StripGeometry& o) const {
    // The frame size counts too: the same strip on a camera set to another resolution is a
    // different geometry.
    return frameWidth == o.frameWidth && frameHeight == o.frameHeight && left == o.left && top == o.top &&
           width == o.width && height == o.height && type == o.type && flip == o.flip;
}

StripGeometry CurrentGeometry(const kp::State& st, int frameWidth, int frameHeight) {
    StripGeometry g;
    g.frameWidth = frameWidth;
    g.frameHeight = frameHeight;
    g.left = st.stripLeft;
    g.top = st.stripTop;
    g.width = st.stripWidth;
    g.height = st.stripHeight;
    g.type = st.stripType;
    g.flip = st.flipStrip;
    return g;
}

std::string GeometryMismatch(const StoredSpectrum& stored, const StripGeometry& now, const char* what) {
    if (!stored.present) return {};
    // Damage is reported before any geometry mismatch. The columns must number the stored strip
    // width, and the saturation flags must match the columns.
    if (stored.Width() != stored.geometry.width || static_cast<int>(stored.saturated.size()) != stored.Width())
        return numfmt::Format(
            "The stored %s is damaged (its column count does not match its strip) and has not "
            "been applied. Store it again.",
            what);
    if (stored.geometry == now) return {};
    return numfmt::Format(
        "The stored %s was taken with another strip and has not been applied.\nIt was taken with: "
        "%s\nNow: %s\nStore the %s again, or put the strip back.",
        what, Describe(stored.geometry).c_str(), Describe(now).c_str(), what);
}

std::string ResponseMismatch(const StoredResponse& response, const StripGeometry& now,
                             const std::vector<double>* nmNow) {
    if (!response.present) return {};
    // Only counts are checked for damage here: values against the stored strip width, and
    // wavelengths against values.
    if (response.Width() != response.geometry.width || response.nm.size() != response.values.size())
        return "The stored response is damaged (its column count does not match its strip) and has not been "
               "applied. Store it again.";
    if (response.geometry != now)
        return numfmt::Format(
            "The stored response was measured with another strip and has not been applied.\nIt was measured "
            "with: %s\nNow: %s\nStore the response again, or put the strip back.",
            Describe(response.geometry).c_str(), Describe(now).c_str());
    // Without the present wavelengths, a matching strip is enough.
    if (!nmNow) return {};
    if (nmNow->size() != response.nm.size())
        return "The stored response was measured with another wavelength calibration and has not been applied. "
               "Store the response again.";
    // The first column whose wavelength differs by more than SameNmTolerance is named in the
    // message.
    for (std::size_t k = 0; k < response.nm.size(); ++k) {
        if (std::fabs((*nmNow)[k] - response.nm[k]) <= SameNmTolerance) continue;
        return numfmt::Format(
            "The stored response was measured with another wavelength calibration and has not been applied "
            "(column %d was at %.3f nm, now at %.3f nm). Store the response again, or restore the calibration.",
            static_cast<int>(k), response.nm[k], (*nmNow)[k]);
    }
    return {};
}

std::string ModeProblem(const MeasurementSettings& m, DisplayMode mode, const StripGeometry& now,
                        const std::vector<double>* nmNow) {
    if (mode == DisplayMode::Intensity) return {};
    const bool needsResponse = mode == DisplayMode::Irradiance;
    const bool needsReference = mode == DisplayMode::Transmittance || mode == DisplayMode::Absorbance;
    if (needsResponse && !m.response.present)
        return "Store a response first: Measurement > Store Response... (a lamp of known spectrum).";
    if (needsReference && !m.reference.present) return "Store a reference first: Measurement > Store Reference.";
    if (mode == DisplayMode::DarkCorrected && !m.dark.present) return "Store a dark first: Measurement > Store Dark.";
    // Before any frame there is nothing to compare with, so only presence is required.
    if (now.frameWidth <= 0 || now.frameHeight <= 0) return {};
    // The dark is checked in every mode past Intensity, since each of them subtracts it, but a
    // missing dark passes. The first message found is returned, in the order dark, reference,
    // response.
    std::string why = GeometryMismatch(m.dark, now, "dark");
    if (why.empty() && needsReference) why = GeometryMismatch(m.reference, now, "reference");
    if (why.empty() && needsResponse) why = ResponseMismatch(m.response, now, nmNow);
    return why;
}

int CountSaturated(const std::vector<std::vector<kp::Pixel>>& strip, int W, int H, std::uint8_t* flags) {
    if (W <= 0) return 0;
    // Clearing all W flags first makes columns beyond a short row read as not saturated, and all
    // columns when no rows exist. flags must hold W entries.
    std::fill(flags, flags + W, 0);
    const int rows = std::min<int>(std::max(H, 0), static_cast<int>(strip.size()));
    // Runs every frame after the pipeline: a row is searched for a full byte
    // with memchr (vector code in the C library), since most rows have none,
    // and only the bytes found are mapped to their columns.
    static_assert(sizeof(kp::Pixel) == 3, "a strip row is packed blue, green, red bytes");
    for (int j = 0; j < rows; ++j) {
        const std::vector<kp::Pixel>& row = strip[static_cast<std::size_t>(j)];
        const int cols = std::min<int>(W, static_cast<int>(row.size()));
        if (cols <= 0) continue;
        const auto* bytes = reinterpret_cast<const unsigned char*>(row.data());
        const unsigned char* end = bytes + 3 * static_cast<std::size_t>(cols);
        for (const unsigned char* at = bytes;
             (at = static_cast<const unsigned char*>(std::memchr(at, 255, static_cast<std::size_t>(end - at))));) {
            // A byte offset becomes a pixel column: byte 7 is column 2's green byte, and the
            // search resumes at byte 9, the start of column 3.
            const std::ptrdiff_t column = (at - bytes) / 3;
            flags[column] = 1;
            at = bytes + 3 * (column + 1);  // the rest of this pixel decides nothing more
        }
    }
    int n = 0;
    for (int k = 0; k < W; ++k) n += flags[k];
    return n;
}

// ---- FrameAverager ----

void FrameAverager::Reset(int width, int frames) {
    // A negative width becomes 0 and a frame count below 1 becomes 1, so Done can be reached.
    width_ = std::max(width, 0);
    wanted_ = std::max(frames, 1);
    collected_ = 0;
    sums_.assign(static_cast<std::size_t>(width_), Column4{});
    saturated_.assign(static_cast<std::size_t>(width_), 0);
}

// Frames arriving after the count is reached are ignored until the next Reset, and so is every
// frame while the width is 0.
template <typename Col>
bool FrameAverager::AddColumns(const Col* columns, const std::uint8_t* saturated, int width) {
    // A frame of another width belongs to another strip: it is not added.
    if (width != width_ || width_ == 0 || Done()) return Done();
    for (int k = 0; k < width_; ++k) {
        // Only the first Channels values of each column are summed, whichever column type is
        // passed.
        Column4& s = sums_[static_cast<std::size_t>(k)];
        for (int c = 0; c < Channels; ++c) s[static_cast<std::size_t>(c)] += columns[k][static_cast<std::size_t>(c)];
        // A column's flag is sticky: one saturated frame marks it for the whole average.
        if (saturated && saturated[k]) saturated_[static_cast<std::size_t>(k)] = 1;
    }
    ++collected_;
    return Done();
}

bool FrameAverager::Add(const kp::SpectrumColumn* spectrum, const std::uint8_t* saturated, int width) {
    return AddColumns(spectrum, saturated, width);
}

bool FrameAverager::Add(const Column4* columns, const std::uint8_t* saturated, int width) {
    return AddColumns(columns, saturated, width);
}

void FrameAverager::MeanInto(Column4* out, std::uint8_t* flags) const {
    // With no frame collected the factor is 0, so the mean is all zeros instead of a division by
    // zero.
    const double r = collected_ > 0 ? 1.0 / collected_ : 0.0;
    for (int k = 0; k < width_; ++k) {
        const Column4& s = sums_[static_cast<std::size_t>(k)];
        for (int c = 0; c < Channels; ++c) out[k][static_cast<std::size_t>(c)] = s[static_cast<std::size_t>(c)] * r;
        flags[k] = saturated_[static_cast<std::size_t>(k)];
    }
}

StoredSpectrum FrameAverager::Result(const StripGeometry& geometry, int exposure) const {
    StoredSpectrum s;
    // A result is present only when at least one frame was added. It takes the geometry and
    // exposure passed in, not any of its own.
    s.present = collected_ > 0;
    s.geometry = geometry;
    s.exposure = exposure;
    s.frames = collected_;
    s.columns.resize(static_cast<std::size_t>(width_));
    s.saturated.resize(static_cast<std::size_t>(width_));
    MeanInto(s.columns.data(), s.saturated.data());
    return s;
}

// ---- Boxcar ----

void Boxcar(const Column4* in, const std::uint8_t* flagsIn, int W, int half, Column4* prefix, Column4* out,
            std::uint8_t* flagsOut) {
    if (W <= 0) return;
    half = std::max(half, 0);
    // A half-width of 0 gives a plain copy; flags are copied, or cleared when flagsIn is null.
    if (half == 0) {
        std::copy(in, in + W, out);
        if (flagsOut) {
            for (int k = 0; k < W; ++k) flagsOut[k] = flagsIn ? flagsIn[k] : 0;
        }
        return;
    }
    // Running sums: prefix[k] holds the sum of columns 0..k-1. The values are
    // camera counts, so the differences of two sums lose nothing that matters.
    prefix[0] = Column4{};
    for (int k = 0; k < W; ++k)
        for (int c = 0; c < Channels; ++c)
            prefix[k + 1][static_cast<std::size_t>(c)] =
                prefix[k][static_cast<std::size_t>(c)] + in[k][static_cast<std::size_t>(c)];
    for (int k = 0; k < W; ++k) {
        // The window is clipped at the ends. With W = 10 and half 2, column 0 averages columns
        // 0..2 (three), and column 5 averages columns 3..7 (five).
        const int a = std::max(k - half, 0), b = std::min(k + half, W - 1);
        const double r = 1.0 / (b - a + 1);
        for (int c = 0; c < Channels; ++c)
            out[k][static_cast<std::size_t>(c)] =
                (prefix[b + 1][static_cast<std::size_t>(c)] - prefix[a][static_cast<std::size_t>(c)]) * r;
    }
    if (!flagsOut) return;
    // A flag spreads over the window: the distance to the nearest flagged
    // column on either side decides.
    int lastFlag = -1 - half - 1;
    // lastFlag starts half + 2 columns before the strip, which keeps every column before the first
    // flag unflagged. The forward pass flags each flagged column and the half columns after it;
    // the backward pass flags the half columns before it. With half 2 and a flag at 5, columns 3
    // to 7 end up flagged.
    for (int k = 0; k < W; ++k) {
        if (flagsIn && flagsIn[k]) lastFlag = k;
        flagsOut[k] = k - lastFlag <= half ? 1 : 0;
    }
    int nextFlag = W + half + 1;
    for (int k = W - 1; k >= 0; --k) {
        if (flagsIn && flagsIn[k]) nextFlag = k;
        if (nextFlag - k <= half) flagsOut[k] = 1;
    }
}

// ---- Processor ----

void Processor::Configure(int width, const ProcessorSettings& settings, const StoredSpectrum* dark,
                          const StoredSpectrum* reference, const StoredResponse* response) {
    width_ = std::max(width, 0);
    settings_ = settings;
    // Out-of-range settings are clamped, and an unknown mode becomes Intensity.
    settings_.scans = std::clamp(settings.scans, MinScans, MaxScans);
    settings_.boxcar = std::clamp(settings.boxcar, MinBoxcar, MaxBoxcar);
    settings_.mode = DisplayModeFrom(static_cast<int>(settings.mode));
    const auto w = static_cast<std::size_t>(width_);
    scans_.Reset(width_, settings_.scans);
    dark_.assign(w, Column4{});
    refLessDark_.assign(w, Column4{});
    refSat_.assign(w, 0);
    sample_.assign(w, Column4{});
    sampleSat_.assign(w, 0);
    smoothed_.assign(w, Column4{});
    smoothedSat_.assign(w, 0);
    prefix_.assign(w + 1, Column4{});
    values_.assign(w, Column4{});
    defined_.assign(w, 0);
    response_.assign(w, 0.0);

    auto usable = [&](const StoredSpectrum* s) {
        // A stored spectrum is used only if it has one column and one saturation flag per strip
        // column. Otherwise it is ignored and its has-flag stays false.
        return s && s->present && s->Width() == width_ && s->saturated.size() == w && width_ > 0;
    };
    hasDark_ = usable(dark);
    hasReference_ = usable(reference);
    // Without a dark, dark_ stays all zeros, so subtracting it changes nothing.
    if (hasDark_) dark_ = dark->columns;
    hasResponse_ = response && response->present && response->Width() == width_ && width_ > 0;
    if (hasResponse_) {
        for (std::size_t k = 0; k < w; ++k) {
            const double r = response->values[k];
            // A non-finite or non-positive response is stored as 0, which Compute treats as
            // undefined.
            response_[k] = std::isfinite(r) && r > 0 ? r : 0.0;
        }
    }
    if (hasReference_) {
        // R - D, then the same boxcar as the sample gets.
        for (std::size_t k = 0; k < w; ++k)
            for (std::size_t c = 0; c < Channels; ++c) sample_[k][c] = reference->columns[k][c] - dark_[k][c];
        Boxcar(sample_.data(), reference->saturated.data(), width_, settings_.boxcar, prefix_.data(),
               refLessDark_.data(), refSat_.data());
        // sample_ served only as scratch for R - D and is cleared before frames use it.
        std::fill(sample_.begin(), sample_.end(), Column4{});
    }
}

bool Processor::AddFrame(const kp::SpectrumColumn* spectrum, const std::uint8_t* saturated, int width) {
    // Nothing is computed until a block of K frames is complete. Frames of another width are
    // dropped by the averager.
    if (!scans_.Add(spectrum, saturated, width)) return false;
    Compute();
    return true;
}

bool Processor::AddFrame(const Column4* columns, const std::uint8_t* saturated, int width) {
    if (!scans_.Add(columns, saturated, width)) return false;
    Compute();
    return true;
}

void Processor::Compute() {
    const int W = width_;
    // The mean must be taken before Reset, because Reset clears the sums for the next block.
    scans_.MeanInto(sample_.data(), sampleSat_.data());
    scans_.Reset(W, settings_.scans);  // keeps its buffers: same size
    const DisplayMode mode = settings_.mode;
    // Every mode except Intensity subtracts D, which is zero without a dark.
    if (mode != DisplayMode::Intensity) {
        for (int k = 0; k < W; ++k)
            for (std::size_t c = 0; c < Channels; ++c)
                sample_[static_cast<std::size_t>(k)][c] -= dark_[static_cast<std::size_t>(k)][c];
    }
    Boxcar(sample_.data(), sampleSat_.data(), W, settings_.boxcar, prefix_.data(), smoothed_.data(),
           smoothedSat_.data());
    // With four channels, all is 15: every channel defined.
    constexpr std::uint8_t all = (1u << Channels) - 1;
    for (int k = 0; k < W; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const Column4& s = smoothed_[i];
        Column4& v = values_[i];
        if (mode == DisplayMode::Intensity || mode == DisplayMode::DarkCorrected) {
            v = s;
            defined_[i] = all;
            continue;
        }
        std::uint8_t def = 0;
        if (mode == DisplayMode::Irradiance) {
            // A response of 0 leaves every channel of the column undefined.
            const double r = response_[i];
            for (std::size_t c = 0; c < Channels; ++c) {
                v[c] = 0.0;
                // A column the camera sees but the light hardly reaches is a
                // measurement of little light, not an unknown: its value is
                // kept, noise and all (no logarithm here to turn it into a
                // spike), so that a light with no blue or red still covers
                // the range its colour is computed over.
                if (smoothedSat_[i] || !(r > 0)) continue;
                v[c] = s[c] / r;
                def = static_cast<std::uint8_t>(def | (1u << c));
            }
            defined_[i] = def;
            continue;
        }
        // A column is unusable when its own window, or the reference's window, holds a saturated
        // column.
        const bool saturated = smoothedSat_[i] || refSat_[i];
        for (std::size_t c = 0; c < Channels; ++c) {
            const double r = refLessDark_[i][c];
            v[c] = 0.0;
            // The negated comparison also rejects a NaN. For example, S - D of 51 and R - D of 204
            // give t = 0.25, which is a transmittance of 25 % and an absorbance of 0.60.
            if (!hasReference_ || saturated || !(r > NoiseThreshold)) continue;
            const double t = s[c] / r;
            if (mode == DisplayMode::Transmittance) {
                v[c] = 100.0 * t;
            } else {
                // Requiring S - D above the threshold also keeps t positive, so the logarithm
                // stays finite.
                if (!(s[c] > NoiseThreshold)) continue;
                v[c] = -std::log10(t);
            }
            def = static_cast<std::uint8_t>(def | (1u << c));
        }
        defined_[i] = def;
    }
    // Normalising comes last, once every column's defined bits are known.
    if (mode == DisplayMode::Irradiance) NormaliseToPeak();
}

void Processor::NormaliseToPeak() {
    for (std::size_t c = 0; c < Channels; ++c) {
        // The peak is taken over defined columns only, so a saturated or unresponsive column
        // cannot set the scale.
        double peak = 0;
        for (int k = 0; k < width_; ++k)
            if (IsDefined(k, static_cast<int>(c))) peak = std::max(peak, values_[static_cast<std::size_t>(k)][c]);
        // A channel with no positive defined value is left as it is.
        if (!(peak > 0)) continue;
        const double r = 1.0 / peak;
        // Undefined columns are scaled too, but they hold 0.
        for (int k = 0; k < width_; ++k) values_[static_cast<std::size_t>(k)][c] *= r;
    }
}

}  // namespace measurement
