/*
 * Keeps the rolling history of spectra and its scrolling bitmap, reads a history entry back into
 * the spectrum, and fills the reference wave and the relative base from the state. PushHistory
 * first writes the bitmap row, then rotates st.history so that the oldest entry's storage becomes
 * entry 0 before the spectrum is copied into it. Every copy stops at the shorter of the two
 * arrays, so arrays of unequal length are never overrun.
 */
#include "display/graphdata.h"

#include <algorithm>
#include <cstring>

#include "core/numfmt.h"

namespace graph {

namespace kp = konstatyapremenne;

namespace {

// Rounds, then clamps to a byte: 255.6 becomes 255 and -3 becomes 0.
std::uint8_t ToByte(double v) {
    const auto r = numfmt::Round(v);
    return static_cast<std::uint8_t>(std::min<std::int64_t>(255, std::max<std::int64_t>(0, r)));
}

// dst := the first min(size) columns of src; dst keeps its size.
void CopyColumns(kp::xdata& dst, const kp::xdata& src) {
    const size_t n = std::min(dst.size(), src.size());
    std::copy(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(n), dst.begin());
}

// The pixel is packed as opaque 0xffRRGGBB, the layout of an RGB32 scan line.
void AddHistoryRow(kp::State& st, QImage& image) {
    const int w = std::min({st.stripWidth, image.width(), static_cast<int>(st.spectrum.size())});
    auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(0));
    for (int c = 0; c < w; ++c) {
        const auto& s = st.spectrum[static_cast<size_t>(c)];
        row[c] = 0xff000000u | (std::uint32_t{ToByte(s[kp::red])} << 16) | (std::uint32_t{ToByte(s[kp::green])} << 8) |
                 ToByte(s[kp::blue]);
    }
    // Rows 0 .. 48 move down by one; row 0 stays, so rows 0 and 1 show the
    // newest line.
    const int rows = std::min(image.height(), HistoryLines) - 1;
    // An image one row tall has nothing to scroll.
    if (rows <= 0) return;
    const auto stride = static_cast<size_t>(image.bytesPerLine());
    // One overlapping memmove shifts the rows down by one; rows past the fiftieth of a taller
    // image are left as they are.
    std::memmove(image.scanLine(1), image.constScanLine(0), stride * static_cast<size_t>(rows));
}

}  // namespace

// For example, -3 gives 0 and 99 gives 49.
int ClampHistoryLine(int line) { return std::min(std::max(line, 0), HistoryLines - 1); }

void PushHistory(kp::State& st, QImage* image, bool frozen) {
    // Frozen skips both the bitmap and the stored spectra, so the two stay in step.
    if (frozen) return;
    if (image != nullptr && !image->isNull()) AddHistoryRow(st, *image);
    // Entry j := entry j - 1 for j = 50 .. 1 is a rotation; the oldest
    // entry's storage then receives the spectrum.
    std::rotate(st.history.begin(), st.history.end() - 1, st.history.end());
    CopyColumns(st.history[0], st.spectrum);
}

void RecallHistory(kp::State& st, int line) {
    CopyColumns(st.spectrum, st.history[static_cast<size_t>(ClampHistoryLine(line))]);
}

// Fields outside 0..6 are ignored; each copied value is rounded to a whole number.
void StoreReferenceWave(kp::State& st, int field, bool relativeMode) {
    if (field < 0 || field > 6) return;
    const kp::xdata& src = relativeMode ? st.referenceSpectrum : st.spectrum;
    const int w = std::min({st.stripWidth, static_cast<int>(src.size()), static_cast<int>(st.referenceWave.size())});
    for (int c = 0; c < w; ++c)
        st.referenceWave[static_cast<size_t>(c)] =
            static_cast<double>(numfmt::Round(src[static_cast<size_t>(c)][static_cast<size_t>(field)]));
}

void CaptureRelativeBase(kp::State& st) { CopyColumns(st.referenceSpectrum, st.spectrum); }

void ClearRelativeBase(kp::State& st) {
    std::fill(st.referenceSpectrum.begin(), st.referenceSpectrum.end(), kp::SpectrumColumn{});
}

}  // namespace graph
