// The frame-to-spectrum pipeline: one video frame in, the spectrum of the
// measurement state out.
//
// Called by the camera window's frame handler on the GUI thread, while the
// capture thread waits; the frame buffer is valid only during the call. The
// function reads the strip geometry and options of the measurement state,
// writes the per-frame results there, and returns what the windows must do
// (caption, notifications). It allocates nothing and reads no byte outside
// [data, data + size), whatever the geometry: a strip whose rows do not lie
// inside the frame leaves the spectrum untouched (FrameResult::stripOutside).
// Rows are bytesPerLine apart as the driver reports them; the bytes that pad a
// row beyond its FW pixels are never read.
// A strip column is only ever read from its own frame row: columns beyond
// the frame's left or right edge are taken as black pixels (0, 0, 0) in the
// strip, the spectrum and the preview, and the caption says how many there
// are ("   Strip leaves the frame: N columns black").
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/konstatyapremenne.h"

namespace konstatyapremenne {

// Pixel memory of a 32-bit image: memory order blue, green, red, fourth byte.
// The pipeline sets the first three bytes of a pixel; the fourth keeps its
// value (whole pixels may be stored with it put back, on the calling thread).
// Rows are bytesPerLine apart. bits == nullptr means "no image".
struct ImageBits {
    std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
};

struct FrameInput {
    const std::uint8_t* data = nullptr;  // BGR24, top row first, rows bytesPerLine apart
    std::size_t size = 0;                // bytes valid at data
    int FW = 0;                          // frame width and height reported by the capture component
    int FH = 0;
    // Distance of two rows in bytes, as the driver reports it (V4L2
    // bytesperline): FW * 3 plus any padding. 0 means rows of exactly FW * 3
    // bytes. A stride shorter than a row of FW pixels is a driver's error: such
    // a frame is not read at all (no live image, stripOutside).
    int bytesPerLine = 0;
    std::uint32_t tick = 0;                  // millisecond tick at the frame's arrival
    std::uint32_t (*freshTick)() = nullptr;  // second reading for lastFrameTick; nullptr: tick is used
    ImageBits liveImage;                     // MVidImg of the live window (refreshed when the options allow)
    ImageBits stripImage;                    // stripIMG of the main window (strip preview)
    // False leaves the frame rate out of the caption: a picture has none, and
    // a camera has none before two of its frames have arrived.
    bool showRate = true;
};

struct FrameResult {
    char caption[160] = {};            // VideoInfoL, UTF-8
    int widthMax = 0;                  // new maximum of widthud (FW)
    bool postMainCommand = false;      // post MSG_MAIN_COMMAND 1
    bool postTotaliserUpdate = false;  // post MSG_TOTALISER_UPDATE 1
    bool liveImageRefreshed = false;   // the live image holds this frame: mark the strip on it
    bool stripPreviewed = false;       // stripImage was painted
    bool stripOutside = false;         // the strip did not fit the frame buffer: spectrum and preview untouched
    int columnsOutside = 0;            // strip columns beyond the frame's left or right edge, read as black
    // The strip columns [firstInside, endInside) lie in the frame; the others
    // are those columnsOutside (both 0 when the strip did not fit).
    int firstInside = 0;
    int endInside = 0;
};

// Steps of one frame: frame rate, caption, live image, then (unless
// checks.freezemn) the spectrum, totals, noise floor and notifications, then
// the strip preview.
FrameResult ProcessFrame(State& st, const FrameInput& in, const MenuChecks& checks);

// True when the strip (rectangle or line offsets, for the current geometry and
// stripType) can be read from a frame buffer of `size` bytes (and of FW x FH
// pixels) with rows of FW pixels bytesPerLine apart (0: FW * 3, as in
// FrameInput): its rows lie in the frame and the buffer, at
// least one of its columns lies in the frame, and the arrays are sized for the
// strip (1..3002 columns, 1..50 rows). Columns beyond the left or right edge
// do not stop it; they are read as black.
bool StripFitsFrame(State& st, int FW, int FH, int bytesPerLine, std::size_t size);

}  // namespace konstatyapremenne
