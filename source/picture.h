// A spectrum picture as the source of frames: a PNG, JPEG, BMP, PPM/PGM/PBM
// (TIFF, WebP where Qt has a reader for them) file turned into the 24-bit BGR
// frame a camera delivers, so that the one frame pipeline of core/pipeline.h
// measures it.
//
// Column 0 of the frame is the picture's left edge and row 0 its top: the
// strip positions apply to the picture's own pixels. Transparent pixels keep
// their colour (the alpha channel is dropped, not blended).
//
// Threading: LoadPicture may run on any thread (it only reads the file);
// the frame refers to the picture's bytes and lives as long as the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/konstatyapremenne.h"
#include "core/pipeline.h"

class QImage;

namespace source {

// The largest picture taken: a side of at most MaxPictureSide pixels and at
// most MaxPicturePixels pixels in all (a 16000 x 4000 panorama, say). A
// header that declares more is refused before anything is decoded.
constexpr int MaxPictureSide = 20000;
constexpr std::int64_t MaxPicturePixels = 64LL * 1000 * 1000;
// The largest file read (an uncompressed picture of the most pixels above
// fits).
constexpr std::size_t MaxPictureFileBytes = 256u << 20;

struct Picture {
    std::string path;  // as it was given
    int width = 0;     // pixels
    int height = 0;
    std::vector<std::uint8_t> bgr;  // width * height * 3 bytes, rows top first, no padding
};

struct PictureResult {
    bool ok = false;
    std::string message;  // when !ok: one line naming the file and what is wrong with it
    Picture picture;
};

// Reads the file at path. Refused with a message, each at once, before any
// decoding where the header tells: a path that is no regular file (a FIFO, a
// device, a folder), a file that cannot be opened or is larger than
// MaxPictureFileBytes, one that is no picture Qt can read, a picture in a
// format no camera saves (SVG, GIF, icons), a picture of zero width or height
// or one larger than the limits above, and one the decoder or its structure
// shows damaged or incomplete (a JPEG or BMP cut short decodes without an
// error in Qt, the rest grey or undefined: such a picture is refused too).
PictureResult LoadPicture(const std::string& path);

// The same for a file's bytes already read; path names it in the message.
PictureResult PictureFromBytes(const std::string& bytes, const std::string& path);

// The same for a picture already in memory (the window's, the tests').
PictureResult PictureFromImage(const QImage& image, const std::string& path);

// The picture as one camera frame. The caller fills tick, liveImage and
// stripImage as for a camera frame.
konstatyapremenne::FrameInput FrameOf(const Picture& picture);

}  // namespace source
