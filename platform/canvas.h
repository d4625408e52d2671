// A drawing surface over a 32-bit picture, with the semantics every graph in
// the program relies on:
//   - Colours are the toolkit value red + 256 * green + 65536 * blue
//     (kp::TColor). Values with the top bit set are system colours; only the
//     button face (kp::clBtnFace) is resolved, from the application palette.
//   - FillRect(x1, y1, x2, y2) fills x1 <= x < x2, y1 <= y < y2 with the brush.
//   - LineTo draws from the pen position to (x, y) WITHOUT painting (x, y)
//     itself, then moves the pen there. A pen wider than 1 paints a
//     width x width square at every point of the thin line, offset by
//     -(width - 1) / 2 (integer division) in both directions.
//   - TextOut(x, y) puts the text's top-left corner at (x, y). With the font
//     orientation 90 the text runs upwards from (x, y): it covers
//     x .. x + TextHeight and y - TextWidth .. y. Text is drawn without a
//     background box.
//   - Font size is in points at 96 dots per inch (8 points = 11 pixels high
//     characters); size 0 is the application's default font.
// Everything outside the picture is clipped; a null (0 x 0) picture ignores
// every drawing call and reads black.
//
// The canvas draws into the QImage it was given; the image must outlive it and
// must have QImage::Format_RGB32 (memory order blue, green, red, unused byte).
// GUI thread only (text uses the font engine).
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStaticText>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/konstatyapremenne.h"

namespace platform {

using TColor = konstatyapremenne::TColor;

// 0xffRRGGBB of a toolkit colour (system colours resolved).
std::uint32_t ColorToRgb32(TColor c);
// Toolkit colour of a 0x..RRGGBB value (the top byte is ignored).
TColor Rgb32ToColor(std::uint32_t rgb);
constexpr TColor RGBToColor(int r, int g, int b) {
    return static_cast<TColor>((r & 0xff) | ((g & 0xff) << 8) | ((b & 0xff) << 16));
}

class Canvas {
  public:
    explicit Canvas(QImage* image);
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    QImage& Image() { return *image_; }
    int Width() const { return image_->width(); }
    int Height() const { return image_->height(); }

    // Pen, brush and font keep their values between drawings.
    void SetPenColor(TColor c);
    TColor PenColor() const { return penColor_; }
    void SetPenWidth(int w);  // below 1 is taken as 1
    int PenWidth() const { return penWidth_; }
    void SetBrushColor(TColor c);
    TColor BrushColor() const { return brushColor_; }

    void SetFontColor(TColor c) { fontColor_ = c; }
    TColor FontColor() const { return fontColor_; }
    void SetFontSize(int points);
    int FontSize() const { return fontSize_; }
    // Degrees counter-clockwise; the program uses 0 and 90.
    void SetFontOrientation(int degrees) { fontOrientation_ = degrees; }
    int FontOrientation() const { return fontOrientation_; }

    void FillRect(int x1, int y1, int x2, int y2);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    int PenX() const { return penX_; }
    int PenY() const { return penY_; }
    void SetPixel(int x, int y, TColor c);
    TColor Pixel(int x, int y) const;

    void TextOut(int x, int y, const std::string& text);
    int TextWidth(const std::string& text) const;
    int TextHeight(const std::string& text) const;

    // Update mode: while the counter is above 0, drawing does not call the
    // change callback; EndUpdate calls it once when the counter returns to 0.
    // Text drawn in update mode shares one painter until EndUpdate; the
    // picture must not be replaced (resized) in between.
    void BeginUpdate() { ++updateDepth_; }
    void EndUpdate();
    // Called after each drawing outside update mode (the image widget repaints).
    void SetOnChange(std::function<void()> fn) { onChange_ = std::move(fn); }
    void Changed();

    // Ends the shared text painter (EndUpdate does it; the image control
    // calls it before it replaces the picture).
    void EndPainting();

  private:
    void UpdateFont();
    QPainter& TextPainter();

    QImage* image_;
    TColor penColor_ = konstatyapremenne::clBlack;
    std::uint32_t penRgb_ = 0xff000000u;
    int penWidth_ = 1;
    TColor brushColor_ = konstatyapremenne::clWhite;
    std::uint32_t brushRgb_ = 0xffffffffu;
    TColor fontColor_ = konstatyapremenne::clBlack;
    int fontSize_ = 0;
    int fontOrientation_ = 0;
    QFont font_;
    QFontMetrics metrics_{QFont()};
    // Laid-out texts of the current font: a graph draws the same labels with
    // every frame, and laying a text out again costs more than drawing it.
    std::unordered_map<std::string, QStaticText> laidOut_;
    // Their widths, which the graph asks for to place them, for the same reason.
    mutable std::unordered_map<std::string, int> widths_;
    std::unique_ptr<QPainter> painter_;
    int penX_ = 0, penY_ = 0;
    int updateDepth_ = 0;
    std::function<void()> onChange_;
};

}  // namespace platform
