#include "source/picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <cstdlib>

#include "core/konstatyapremenne.h"
#include "platform/readfile.h"

namespace source {
namespace {

PictureResult Refused(const std::string& path, const std::string& why) {
    PictureResult r;
    r.message = "Cannot use the picture " + path + ": " + why;
    return r;
}

std::string SizeText(const QSize& s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

// Zero sides and sizes beyond the limits, before a byte is decoded (a
// damaged or hostile header may declare any size).
bool SizeAcceptable(const QSize& s, std::string& why) {
    if (s.width() <= 0 || s.height() <= 0) {
        why = "it has no pixels (" + SizeText(s) + ")";
        return false;
    }
    if (s.width() > MaxPictureSide || s.height() > MaxPictureSide ||
        static_cast<std::int64_t>(s.width()) * s.height() > MaxPicturePixels) {
        why = "it is too large (" + SizeText(s) + " pixels; at most " + std::to_string(MaxPictureSide) +
              " pixels a side and " + std::to_string(MaxPicturePixels / 1000000) + " million pixels)";
        return false;
    }
    return true;
}

// The formats a camera or a photo program saves a picture in. Drawings
// (SVG: a 12 MB one takes the decoder half a minute), icons and animations
// are no spectrum pictures.
const char* const kCameraFormats[] = {"png", "jpeg", "bmp", "ppm", "pgm", "pbm", "tiff", "webp"};

bool IsCameraFormat(const std::string& format) {
    const std::string f = format == "jpg" ? "jpeg" : format == "tif" ? "tiff" : format;
    for (const char* c : kCameraFormats)
        if (f == c) return true;
    return false;
}

std::string FormatName(const std::string& format) {
    if (format == "webp") return "WebP";
    std::string name = format == "svgz" ? "svg" : format;
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return name;
}

// "PNG, JPEG, BMP, PPM, PGM, PBM": those this Qt can read.
std::string CameraFormatsText() {
    const QList<QByteArray> known = QImageReader::supportedImageFormats();
    std::string text;
    for (const char* c : kCameraFormats) {
        if (!known.contains(QByteArray(c))) continue;
        if (!text.empty()) text += ", ";
        text += FormatName(c);
    }
    return text;
}

std::uint32_t Byte(const std::string& b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
std::uint32_t Le16(const std::string& b, std::size_t i) { return Byte(b, i) | Byte(b, i + 1) << 8; }
std::uint32_t Le32(const std::string& b, std::size_t i) { return Le16(b, i) | Le16(b, i + 2) << 16; }

// A JPEG goes on from marker to marker up to its end-of-image marker; the
// entropy-coded data after a start of scan holds no 0xFF but as 0xFF 0x00 or
// a restart marker. libjpeg fills what is missing with grey and only warns
// ("premature end of data segment"). Embedded thumbnails lie inside their
// segments and are skipped with them.
bool JpegComplete(const std::string& b, std::string& why) {
    const std::size_t n = b.size();
    const std::string cut = "the JPEG data ends before the end of the picture (premature end of data segment)";
    std::size_t i = 2;  // after the start-of-image marker
    while (true) {
        // Bytes between segments are skipped as libjpeg skips them (with a warning).
        while (i < n && Byte(b, i) != 0xFF) ++i;
        while (i < n && Byte(b, i) == 0xFF) ++i;
        if (i >= n) break;
        const std::uint32_t marker = Byte(b, i++);
        if (marker == 0xD9) return true;                                     // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (i + 2 > n) break;
        const std::size_t length = Byte(b, i) << 8 | Byte(b, i + 1);
        if (length < 2) {
            why = "a JPEG segment at byte " + std::to_string(i) + " has no valid length";
            return false;
        }
        if (length > n - i) break;
        i += length;
        if (marker != 0xDA) continue;
        // The scan's data, up to the next marker.
        while (i < n) {
            if (Byte(b, i) != 0xFF) {
                ++i;
                continue;
            }
            if (i + 1 >= n) break;
            const std::uint32_t next = Byte(b, i + 1);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                i += 2;
                continue;
            }
            break;
        }
    }
    why = cut;
    return false;
}

// An uncompressed BMP holds its rows in full after the offset its header
// names; Qt reads a shorter one without an error, the rest undefined.
bool BmpComplete(const std::string& b, std::string& why) {
    if (b.size() < 30) {
        why = "the BMP header is cut short";
        return false;
    }
    const std::uint64_t offset = Le32(b, 10);
    const std::uint32_t header = Le32(b, 14);
    std::uint64_t width = 0, height = 0, bits = 0;
    if (header == 12) {
        width = Le16(b, 18);
        height = Le16(b, 20);
        bits = Le16(b, 24);
    } else {
        if (b.size() < 34) {
            why = "the BMP header is cut short";
            return false;
        }
        const std::uint32_t compression = Le32(b, 30);
        if (compression != 0 && compression != 3 && compression != 6) return true;  // run-length coded: Qt checks
        width = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(Le32(b, 18)))));
        height =
            static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(Le32(b, 22)))));
        bits = Le16(b, 28);
    }
    // Within the side limit and with bits at most 65535 nothing overflows.
    if (width > MaxPictureSide || height > MaxPictureSide) {
        why = "the BMP header declares " + std::to_string(width) + "x" + std::to_string(height) + " pixels";
        return false;
    }
    const std::uint64_t rowBytes = (width * bits + 31) / 32 * 4;
    const std::uint64_t need = offset + rowBytes * height;
    if (need <= b.size()) return true;
    why = "the BMP holds " + std::to_string(b.size() > offset ? b.size() - offset : 0) + " of the " +
          std::to_string(rowBytes * height) + " bytes of pixels its header declares";
    return false;
}

bool PictureComplete(const std::string& format, const std::string& bytes, std::string& why) {
    if (format == "jpeg" || format == "jpg") return JpegComplete(bytes, why);
    if (format == "bmp") return BmpComplete(bytes, why);
    return true;  // the other readers report a short file themselves
}

}  // namespace

PictureResult PictureFromImage(const QImage& image, const std::string& path) {
    std::string why;
    if (image.isNull()) return Refused(path, "it holds no picture");
    if (!SizeAcceptable(image.size(), why)) return Refused(path, why);
    // RGB888 is bytes red, green, blue: the frame wants blue first.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) return Refused(path, "its pixels cannot be converted (out of memory?)");
    PictureResult r;
    r.ok = true;
    Picture& p = r.picture;
    p.path = path;
    p.width = rgb.width();
    p.height = rgb.height();
    const std::size_t rowBytes = static_cast<std::size_t>(p.width) * 3;
    p.bgr.resize(rowBytes * static_cast<std::size_t>(p.height));
    for (int y = 0; y < p.height; ++y) {
        const std::uint8_t* src = rgb.constScanLine(y);
        std::uint8_t* dst = p.bgr.data() + rowBytes * static_cast<std::size_t>(y);
        for (std::size_t x = 0; x < rowBytes; x += 3) {
            dst[x] = src[x + 2];
            dst[x + 1] = src[x + 1];
            dst[x + 2] = src[x];
        }
    }
    return r;
}

PictureResult LoadPicture(const std::string& path) {
    // A regular file only, read whole before Qt sees it: a FIFO would block
    // the window or the command for ever, a device would never end.
    const platform::FileBytes file = platform::ReadRegularFile(path, MaxPictureFileBytes);
    if (!file.ok) return Refused(path, "it " + file.problem);
    return PictureFromBytes(file.bytes, path);
}

PictureResult PictureFromBytes(const std::string& bytes, const std::string& path) {
    const QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<int>(bytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) return Refused(path, "its bytes cannot be read");
    // The content decides the format, not the file's name.
    QImageReader reader(&buffer);
    const std::string format = reader.format().toLower().toStdString();
    if (!format.empty() && !IsCameraFormat(format))
        return Refused(path, "it is a picture in the " + FormatName(format) + " format, not one a camera saves (" +
                                 CameraFormatsText() + ")");
    if (format.empty() || !reader.canRead())
        return Refused(path, "it is not a picture in a format that can be read (" + CameraFormatsText() + ")");
    // The size the header declares bounds the decode (Qt 5 has no allocation
    // limit of its own); only camera formats get here, whose header is cheap.
    std::string why;
    const QSize declared = reader.size();
    if (declared.isValid() && !SizeAcceptable(declared, why)) return Refused(path, why);
    // A JPEG or BMP cut short decodes without an error (the missing part
    // grey or undefined); its structure tells.
    if (!PictureComplete(format, bytes, why)) return Refused(path, "it is damaged or incomplete: " + why);
    QImage image;
    if (!reader.read(&image))
        return Refused(path, "it is damaged or cannot be decoded (" + reader.errorString().toStdString() + ")");
    return PictureFromImage(image, path);
}

konstatyapremenne::FrameInput FrameOf(const Picture& picture) {
    konstatyapremenne::FrameInput in;
    in.data = picture.bgr.empty() ? nullptr : picture.bgr.data();
    in.size = picture.bgr.size();
    in.FW = picture.width;
    in.FH = picture.height;
    return in;
}

}  // namespace source
