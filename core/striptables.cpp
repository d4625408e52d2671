#include "core/striptables.h"

#include <cmath>
#include <cstdint>

#include "core/konstatyapremenne.h"
#include "core/numfmt.h"

namespace konstatyapremenne {
namespace {

std::uint32_t generation = 0;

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

void FillLineOffsets(int left, int top, int runLength, int type, int videoWidth) {
    const std::int64_t rowStride = static_cast<std::int64_t>(videoWidth) * 3;
    std::int64_t a = type == stLineUp ? rowStride * (static_cast<std::int64_t>(top) + stripHeight - 1) + 3 * left
                                      : rowStride * top + 3 * static_cast<std::int64_t>(left);
    int c = runLength;
    for (int k = 0; k < stripWidth; ++k) {
        lineOffsets[static_cast<std::size_t>(k)] = a + 3 * static_cast<std::int64_t>(k);
        if (--c <= 0) {
            c = runLength;
            a += type == stLineUp ? -rowStride : rowStride;
        }
    }
}

}  // namespace

std::string PixelsPerNmText(int width, int nmMinValue, int nmMaxValue) {
    const std::int64_t range = static_cast<std::int64_t>(nmMaxValue) - nmMinValue;
    if (range == 0) return "-- px/nm";
    return numfmt::Format("%.2f px/nm", static_cast<double>(width) / static_cast<double>(range));
}

StripTableResult UpdateStripTables(const StripTableInput& in) {
    StripTableResult out;
    const int left = Position16(in.left);
    const int top = Position16(in.top);
    out.widthPosition = Position16(in.width);
    out.heightPosition = Position16(in.height);
    GuardLiveWindow(in, left, top, out);

    stripLeft = left - 1;
    stripTop = top - 1;
    stripWidth = out.widthPosition < 1 ? 1 : out.widthPosition;
    stripHeight = out.heightPosition < 1 ? 1 : out.heightPosition;
    // lineOffsets and calibratedNm end at column 3002: a wider strip is limited
    // there, and the width control is told so.
    if (stripWidth > MaxStripWidth) {
        stripWidth = MaxStripWidth;
        out.widthPosition = MaxStripWidth;
        out.widthPositionChanged = true;
    }

    // Run length from the height before the clip below; ties go to even.
    const int runLength =
        static_cast<int>(numfmt::Round(static_cast<double>(stripWidth) / static_cast<double>(stripHeight)));
    FillLineOffsets(left, top, runLength, in.stripType, in.videoWidth);
    lineStripRise = out.heightPosition;

    if (in.stripType > 0) stripHeight = 1;
    if (stripHeight > MaxStripHeight) stripHeight = MaxStripHeight;

    out.pxnmText = PixelsPerNmText(stripWidth, in.nmMin, in.nmMax);
    out.stripImageWidth = stripWidth;
    out.stripImageHeight = in.stripType == stStrip ? stripHeight : 4;
    out.historyImageWidth = stripWidth;
    ResizeArrays(stripWidth, stripHeight);
    ++generation;
    return out;
}

std::uint32_t StripTablesGeneration() { return generation; }

int Position16(std::int64_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

double ColumnToNm(int k) {
    if (menuChecks.usecalcumn) {
        if (k < 0 || k >= TableSize) return 0.0;
        return calibratedNm[static_cast<std::size_t>(k)];
    }
    // stripWidth is at least 1 once the tables ran; before that, count one column.
    const int width = stripWidth < 1 ? 1 : stripWidth;
    const double step = static_cast<double>(static_cast<std::int64_t>(nmMax) - nmMin) / static_cast<double>(width);
    nmPerGraphPixel = step;
    return nmMin + k * step;
}

}  // namespace konstatyapremenne
