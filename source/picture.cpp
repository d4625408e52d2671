#include "source/picture.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include "core/appstate.h"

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
    QImageReader reader(QString::fromStdString(path));
    // The file's content decides the format, not its name.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        if (reader.error() == QImageReader::FileNotFoundError)
            return Refused(path, "the file cannot be opened (missing or not readable)");
        return Refused(path, "it is not a picture in a format that can be read (PNG, JPEG, BMP, ...)");
    }
    std::string why;
    const QSize declared = reader.size();
    if (declared.isValid() && !SizeAcceptable(declared, why)) return Refused(path, why);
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
