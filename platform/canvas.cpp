#include "platform/canvas.h"

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/konstatyapremenne.h"

namespace platform {

namespace {

QString ToQString(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

}  // namespace

std::uint32_t ColorToRgb32(TColor c) {
    if (c & 0x80000000u) {
        // System colours: the graph only uses the button face. Without an
        // application (tests of pure drawing) a light grey stands in.
        if (qGuiApp != nullptr) return QGuiApplication::palette().color(QPalette::Button).rgb() | 0xff000000u;
        return 0xfff0f0f0u;
    }
    const std::uint32_t r = c & 0xff, g = (c >> 8) & 0xff, b = (c >> 16) & 0xff;
    return 0xff000000u | (r << 16) | (g << 8) | b;
}

TColor Rgb32ToColor(std::uint32_t rgb) {
    const std::uint32_t r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    return r | (g << 8) | (b << 16);
}

Canvas::Canvas(QImage* image) : image_(image) { UpdateFont(); }

void Canvas::SetPenColor(TColor c) {
    penColor_ = c;
    penRgb_ = ColorToRgb32(c);
}

void Canvas::SetPenWidth(int w) { penWidth_ = w < 1 ? 1 : w; }

void Canvas::SetBrushColor(TColor c) {
    brushColor_ = c;
    brushRgb_ = ColorToRgb32(c);
}

void Canvas::SetFontSize(int points) {
    if (points == fontSize_) return;  // keeps the laid-out texts
    fontSize_ = points;
    UpdateFont();
}

void Canvas::UpdateFont() {
    font_ = QFont();
    if (fontSize_ > 0) font_.setPixelSize(static_cast<int>(std::lround(fontSize_ * 96.0 / 72.0)));
    metrics_ = QFontMetrics(font_);
    laidOut_.clear();
    widths_.clear();
}

void Canvas::EndUpdate() {
    if (updateDepth_ > 0 && --updateDepth_ == 0) {
        EndPainting();
        if (onChange_) onChange_();
    }
}

void Canvas::EndPainting() {
    if (painter_) {
        painter_->end();
        painter_.reset();
    }
}

QPainter& Canvas::TextPainter() {
    if (!painter_) painter_ = std::make_unique<QPainter>(image_);
    return *painter_;
}

void Canvas::Changed() {
    if (updateDepth_ == 0 && onChange_) onChange_();
}

namespace {

constexpr std::size_t MaxLaidOut = 512;  // the labels of a few graph layouts

// Line clipping works on products of two coordinate differences (up to 2^33
// each), beyond 64 bits.
__extension__ typedef __int128 Wide;

Wide FloorDiv(Wide a, Wide b) {  // b > 0
    const Wide q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
Wide CeilDiv(Wide a, Wide b) { return -FloorDiv(-a, b); }

// The picture's pixels with their bounds, fetched once per drawing call.
struct PixelPlane {
    std::uint32_t* bits;
    std::ptrdiff_t stride;  // in pixels
    int w, h;

    explicit PixelPlane(QImage& image)
        : bits(reinterpret_cast<std::uint32_t*>(image.bits())),
          stride(image.bytesPerLine() / 4),
          w(image.width()),
          h(image.height()) {}
    void Plot(int x, int y, std::uint32_t rgb) const {
        if (x >= 0 && y >= 0 && x < w && y < h) bits[y * stride + x] = rgb;
    }
    void Stamp(int x, int y, int width, std::uint32_t rgb) const {
        if (width == 1) {
            Plot(x, y, rgb);
            return;
        }
        const int from = -(width - 1) / 2;
        for (int dy = from; dy < from + width; ++dy)
            for (int dx = from; dx < from + width; ++dx) Plot(x + dx, y + dy, rgb);
    }
};

}  // namespace

void Canvas::FillRect(int x1, int y1, int x2, int y2) {
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 > image_->width()) x2 = image_->width();
    if (y2 > image_->height()) y2 = image_->height();
    if (x1 >= x2 || y1 >= y2) return;
    // The colour in a local and the rows from one base pointer: a store
    // through a row could otherwise alias brushRgb_, which kept the loop from
    // being vectorised (the graph's background fill is most of a redraw at
    // double size and high zoom).
    const std::uint32_t rgb = brushRgb_;
    const PixelPlane plane(*image_);
    for (int y = y1; y < y2; ++y) std::fill_n(plane.bits + y * plane.stride + x1, x2 - x1, rgb);
    Changed();
}

void Canvas::MoveTo(int x, int y) {
    penX_ = x;
    penY_ = y;
}

void Canvas::LineTo(int x1, int y1) {
    int x0 = penX_, y0 = penY_;
    penX_ = x1;
    penY_ = y1;
    if (image_->isNull()) return;
    const std::uint32_t rgb = penRgb_;
    const PixelPlane plane(*image_);
    if (x0 == x1 && penWidth_ == 1) {
        // Vertical lines are most of a redraw (the colourised area): a
        // clipped column loop instead of the general stepper.
        if (x0 < 0 || x0 >= image_->width() || y0 == y1) return;
        const int step = y1 > y0 ? 1 : -1;
        int from = y0, to = y1 - step;  // inclusive, end point excluded
        if (from > to) std::swap(from, to);
        if (from < 0) from = 0;
        if (to >= image_->height()) to = image_->height() - 1;
        std::uint32_t* p = plane.bits + x0;
        for (int y = from; y <= to; ++y) p[y * plane.stride] = rgb;
        Changed();
        return;
    }
    // The general case: the line's points are those of the usual integer
    // stepper (error doubled, both axes may step at once), but the stepping
    // starts where the line enters the picture and stops where it leaves it,
    // so end points far outside (up to the whole int range) cost no more than
    // the visible part, and no arithmetic can overflow.
    //
    // Along the major axis (the longer one, |major| steps in all) the point
    // after k steps lies k further on, and f(k) = floor((2 minor k + major) /
    // (2 major)) further on the minor axis.
    const std::int64_t dx = std::llabs(static_cast<std::int64_t>(x1) - x0);
    const std::int64_t dy = std::llabs(static_cast<std::int64_t>(y1) - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    const bool xMajor = dx >= dy;
    const std::int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;

    // A point paints a pen square reaching from - 1 to to + 1 beyond it.
    const int from = -(penWidth_ - 1) / 2, to = from + penWidth_ - 1;
    // The steps k (0..major - 1) whose coordinate c0 + s k lies in lo..hi.
    auto range = [](std::int64_t c0, int s, std::int64_t lo, std::int64_t hi, std::int64_t& kLo, std::int64_t& kHi) {
        kLo = s > 0 ? lo - c0 : c0 - hi;
        kHi = s > 0 ? hi - c0 : c0 - lo;
    };
    std::int64_t kFirst = 0, kLast = 0, fLo = 0, fHi = 0;
    const std::int64_t xLo = -to, xHi = std::int64_t{plane.w} - 1 - from;
    const std::int64_t yLo = -to, yHi = std::int64_t{plane.h} - 1 - from;
    if (xMajor) {
        range(x0, sx, xLo, xHi, kFirst, kLast);
        range(y0, sy, yLo, yHi, fLo, fHi);
    } else {
        range(y0, sy, yLo, yHi, kFirst, kLast);
        range(x0, sx, xLo, xHi, fLo, fHi);
    }
    kFirst = std::max<std::int64_t>(kFirst, 0);
    kLast = std::min<std::int64_t>(kLast, major - 1);
    // fLo <= f(k) <= fHi as bounds on k (f is non-decreasing).
    if (minor == 0) {
        if (fLo > 0 || fHi < 0) kLast = -1;
    } else {
        const Wide m = major, n = minor;
        kFirst = static_cast<std::int64_t>(std::max<Wide>(kFirst, CeilDiv(2 * m * fLo - m, 2 * n)));
        kLast = static_cast<std::int64_t>(std::min<Wide>(kLast, FloorDiv(2 * m * (Wide{fHi} + 1) - m - 1, 2 * n)));
    }
    if (kFirst <= kLast) {
        const std::int64_t f = static_cast<std::int64_t>(FloorDiv(2 * Wide{minor} * kFirst + major, 2 * Wide{major}));
        const std::int64_t stepsX = xMajor ? kFirst : f, stepsY = xMajor ? f : kFirst;
        // The stepper's error after stepsX and stepsY steps, as the
        // unclipped stepper would hold it there; bounded by dx + dy.
        std::int64_t err = static_cast<std::int64_t>(Wide{dx} * (stepsY + 1) - Wide{dy} * (stepsX + 1));
        int x = static_cast<int>(x0 + sx * stepsX), y = static_cast<int>(y0 + sy * stepsY);
        for (std::int64_t k = kFirst; k <= kLast; ++k) {
            plane.Stamp(x, y, penWidth_, rgb);
            const std::int64_t e2 = 2 * err;
            if (e2 >= -dy) {
                err -= dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
    }
    Changed();
}

void Canvas::SetPixel(int x, int y, TColor c) {
    if (image_->isNull()) return;
    PixelPlane(*image_).Plot(x, y, ColorToRgb32(c));
    Changed();
}

TColor Canvas::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= image_->width() || y >= image_->height()) return konstatyapremenne::clBlack;
    return Rgb32ToColor(reinterpret_cast<const std::uint32_t*>(image_->constScanLine(y))[x]);
}

void Canvas::TextOut(int x, int y, const std::string& text) {
    if (image_->isNull() || text.empty()) return;
    QPainter& p = TextPainter();
    p.setFont(font_);
    p.setPen(QColor::fromRgb(ColorToRgb32(fontColor_)));
    const int ascent = metrics_.ascent();
    if (fontOrientation_ == 0) {
        // A laid-out text drawn at its top-left corner gives the same pixels
        // as drawText at the baseline, without shaping the text again.
        auto it = laidOut_.find(text);
        if (it == laidOut_.end()) {
            if (laidOut_.size() >= MaxLaidOut) laidOut_.clear();
            QStaticText laid(ToQString(text));
            laid.setTextFormat(Qt::PlainText);
            laid.prepare(QTransform(), font_);
            it = laidOut_.emplace(text, std::move(laid)).first;
        }
        p.drawStaticText(QPointF(x, y), it->second);
    } else {
        p.save();
        p.translate(x, y);
        p.rotate(-fontOrientation_);
        p.drawText(0, ascent, ToQString(text));
        p.restore();
    }
    if (updateDepth_ == 0) EndPainting();
    Changed();
}

int Canvas::TextWidth(const std::string& text) const {
    auto it = widths_.find(text);
    if (it == widths_.end()) {
        if (widths_.size() >= MaxLaidOut) widths_.clear();
        it = widths_.emplace(text, metrics_.horizontalAdvance(ToQString(text))).first;
    }
    return it->second;
}

int Canvas::TextHeight(const std::string& text) const { return metrics_.height(); }

}  // namespace platform
