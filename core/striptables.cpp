/*
 * Turns the strip control positions into the strip geometry of the measurement state and maps
 * strip columns to wavelengths. UpdateStripTables decodes the 16-bit positions, applies the
 * live-window guard and the width limit, fills the per-column byte offsets for line strips, then
 * resizes the arrays. ColumnToNm reads either a linear scale between nmMin and nmMax or
 * calibratedNm, shifted by how far the strip's left edge moved since CalibrationMadeHere recorded
 * it.
 */
#include "core/striptables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/konstatyapremenne.h"
#include "core/numfmt.h"

namespace konstatyapremenne {
namespace {

// Live-window guard: a strip reaching past the live image is cut back to 1 so
// the strip mark stays on the image.
void GuardLiveWindow(const StripTableInput& in, int left, int top, StripTableResult& out) {
    if (!in.liveWindowChecked) return;
    if (out.widthPosition + left >= in.liveImageWidth) {
        out.widthPositionChanged = out.widthPosition != 1;
        out.widthPosition = 1;
    }
    if (out.heightPosition + top >= in.liveImageHeight) {
        out.heightPositionChanged = out.heightPosition != 1;
        out.heightPosition = 1;
    }
}

// Each strip column gets the byte offset of its pixel in BGR24 rows of videoWidth * 3 bytes, and
// every runLength columns the row steps by one (down, or up from the strip's bottom row for
// stLineUp). Example: width 100, height 4 gives runLength 25, so columns 0–24 share one row and
// 25–49 the next. A run length of 0 or 1 changes row at every column.
void FillLineOffsets(State& s, int left, int top, int runLength, int type, int videoWidth) {
    const std::int64_t rowStride = static_cast<std::int64_t>(videoWidth) * 3;
    std::int64_t a = type == stLineUp ? rowStride * (static_cast<std::int64_t>(top) + s.stripHeight - 1) + 3 * left
                                      : rowStride * top + 3 * static_cast<std::int64_t>(left);
    int c = runLength;
    for (int k = 0; k < s.stripWidth; ++k) {
        s.lineOffsets[static_cast<std::size_t>(k)] = a + 3 * static_cast<std::int64_t>(k);
        if (--c <= 0) {
            c = runLength;
            a += type == stLineUp ? -rowStride : rowStride;
        }
    }
}

}  // namespace

// The difference is taken in 64 bits so extreme limits cannot overflow, and an empty range gives
// the placeholder instead of dividing by zero.
std::string PixelsPerNmText(int width, int nmMinValue, int nmMaxValue) {
    const std::int64_t range = static_cast<std::int64_t>(nmMaxValue) - nmMinValue;
    if (range == 0) return "-- px/nm";
    return numfmt::Format("%.2f px/nm", static_cast<double>(width) / static_cast<double>(range));
}

StripTableResult UpdateStripTables(State& s, const StripTableInput& in) {
    StripTableResult out;
    const int left = Position16(in.left);
    const int top = Position16(in.top);
    out.widthPosition = Position16(in.width);
    out.heightPosition = Position16(in.height);
    GuardLiveWindow(in, left, top, out);

    // The control positions count from 1, while the state keeps 0-based left and top.
    s.stripLeft = left - 1;
    s.stripTop = top - 1;
    s.stripWidth = out.widthPosition < 1 ? 1 : out.widthPosition;
    s.stripHeight = out.heightPosition < 1 ? 1 : out.heightPosition;
    // lineOffsets and calibratedNm end at column 3002: a wider strip is limited
    // there, and the width control is told so.
    if (s.stripWidth > MaxStripWidth) {
        s.stripWidth = MaxStripWidth;
        out.widthPosition = MaxStripWidth;
        out.widthPositionChanged = true;
    }

    // Run length from the height before the clip below; ties go to even.
    const int runLength =
        static_cast<int>(numfmt::Round(static_cast<double>(s.stripWidth) / static_cast<double>(s.stripHeight)));
    FillLineOffsets(s, left, top, runLength, in.stripType, in.videoWidth);
    s.lineStripRise = out.heightPosition;

    // A positive stripType keeps one row in the arrays; the run length above was already taken
    // from the full height.
    if (in.stripType > 0) s.stripHeight = 1;
    if (s.stripHeight > MaxStripHeight) s.stripHeight = MaxStripHeight;

    out.pxnmText = PixelsPerNmText(s.stripWidth, in.nmMin, in.nmMax);
    out.stripImageWidth = s.stripWidth;
    out.stripImageHeight = in.stripType == stStrip ? s.stripHeight : 4;
    out.historyImageWidth = s.stripWidth;
    ResizeArrays(s, s.stripWidth, s.stripHeight);
    // The counter changes on every rebuild, so a stored copy shows whether the tables were rebuilt
    // since.
    ++s.stripTablesGeneration;
    return out;
}

// Keeps the low 16 bits as a signed value: 65535 becomes -1 and 65536 becomes 0.
int Position16(std::int64_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

// Example: calibrated at left 100, now at 110, gives 10, or -10 with flipStrip. The result is
// clamped to ±TableSize and is 0 before any calibration.
int CalibrationOffset(const State& s) {
    if (s.calibrationLeft == NotSet) return 0;
    const std::int64_t moved = static_cast<std::int64_t>(s.stripLeft) - s.calibrationLeft;
    return static_cast<int>(std::clamp<std::int64_t>(s.flipStrip ? -moved : moved, -TableSize, TableSize));
}

void CalibrationMadeHere(State& s) { s.calibrationLeft = s.stripLeft; }

// With the linear scale this also stores the step. Example: nmMin 400, nmMax 700, width 300 gives
// 1 nm per column, so k = 50 maps to 450.
double ColumnToNm(State& s, int k) {
    if (s.menuChecks.usecalcumn) {
        if (k < 0 || k >= TableSize) return 0.0;
        const int entry = std::clamp(k + CalibrationOffset(s), 0, TableSize - 1);
        return s.calibratedNm[static_cast<std::size_t>(entry)];
    }
    // stripWidth is at least 1 once the tables ran; before that, count one column.
    const int width = s.stripWidth < 1 ? 1 : s.stripWidth;
    const double step = static_cast<double>(static_cast<std::int64_t>(s.nmMax) - s.nmMin) / static_cast<double>(width);
    s.nmPerGraphPixel = step;
    return s.nmMin + k * step;
}

// Example: column 10.25 gives nm(10) + 0.25 × (nm(11) − nm(10)). In calibrated mode a non-positive
// right neighbour leaves the left value unblended.
double ColumnToNmAt(State& s, double column) {
    if (!std::isfinite(column)) return 0.0;
    const double lo = std::floor(column);
    const int c = static_cast<int>(std::clamp(lo, -1.0, static_cast<double>(TableSize)));
    const double a = ColumnToNm(s, c);
    const double t = column - lo;
    if (t == 0.0) return a;
    const double b = ColumnToNm(s, c + 1);
    if (s.menuChecks.usecalcumn && !(b > 0.0)) return a;
    return a + t * (b - a);
}

}  // namespace konstatyapremenne
