#include <gtest/gtest.h>

#include "platform/canvas.h"

namespace {

using platform::Canvas;
using platform::RGBToColor;
constexpr platform::TColor kInk = RGBToColor(10, 20, 30);

struct Surface {
    QImage image{20, 20, QImage::Format_RGB32};
    Canvas canvas{&image};
    Surface() {
        canvas.SetBrushColor(konstatyapremenne::clWhite);
        canvas.FillRect(0, 0, 20, 20);
        canvas.SetPenColor(kInk);
    }
    int Inked() const {
        int n = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) n += canvas.Pixel(x, y) == kInk;
        return n;
    }
};

TEST(Canvas, ColourValuesAreRedLowInMemoryBlueFirst) {
    Surface s;
    s.canvas.SetPixel(3, 4, RGBToColor(1, 2, 3));
    const std::uint8_t* p = s.image.constScanLine(4) + 3 * 4;
    EXPECT_EQ(p[0], 3);  // blue
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(p[2], 1);  // red
    EXPECT_EQ(s.canvas.Pixel(3, 4), 0x030201u);
}

TEST(Canvas, LineDoesNotPaintItsEndPoint) {
    struct Case {
        int x0, y0, x1, y1, painted;
    } cases[] = {
        {2, 2, 2, 8, 6},   {2, 8, 2, 2, 6},  {2, 2, 9, 2, 7}, {2, 2, 7, 7, 5},
        {5, 5, 5, 5, 0},   {2, 2, 9, 5, 7},  {-5, 3, 4, 3, 4},  // clipped on the left
        {3, 15, 3, 40, 5},  // clipped at the bottom
    };
    for (const auto& c : cases) {
        Surface s;
        s.canvas.MoveTo(c.x0, c.y0);
        s.canvas.LineTo(c.x1, c.y1);
        EXPECT_EQ(s.Inked(), c.painted) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
        if (c.x1 >= 0 && c.x1 < 20 && c.y1 >= 0 && c.y1 < 20) {
            EXPECT_NE(s.canvas.Pixel(c.x1, c.y1), kInk);
        }
        EXPECT_EQ(s.canvas.PenX(), c.x1);
        EXPECT_EQ(s.canvas.PenY(), c.y1);
    }
}

TEST(Canvas, WidePenAndFillRectBounds) {
    Surface s;
    s.canvas.SetPenWidth(2);
    s.canvas.MoveTo(2, 5);
    s.canvas.LineTo(6, 5);  // 4 points, 2 x 2 each, overlapping along x
    EXPECT_EQ(s.Inked(), 10);
    EXPECT_EQ(s.canvas.Pixel(2, 5), kInk);
    EXPECT_EQ(s.canvas.Pixel(2, 6), kInk);

    Surface f;
    f.canvas.SetBrushColor(kInk);
    f.canvas.FillRect(-3, 18, 2, 40);  // x -3..1, y 18..19 after clipping
    EXPECT_EQ(f.Inked(), 4);
}

TEST(Canvas, TextLiesBelowAndRightOfItsPointAndRotatedTextRunsUp) {
    QImage image(200, 200, QImage::Format_RGB32);
    Canvas c(&image);
    c.SetBrushColor(konstatyapremenne::clWhite);
    c.FillRect(0, 0, 200, 200);
    c.SetFontSize(8);
    c.SetFontColor(konstatyapremenne::clBlack);
    const int w = c.TextWidth("8888"), h = c.TextHeight("8888");
    ASSERT_GT(w, 10);
    ASSERT_GT(h, 8);
    auto inkIn = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(200, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(200, x1); ++x) n += c.Pixel(x, y) != konstatyapremenne::clWhite;
        return n;
    };
    c.TextOut(50, 50, "8888");
    EXPECT_GT(inkIn(50, 50, 50 + w, 50 + h), 0);
    EXPECT_EQ(inkIn(0, 0, 200, 50), 0);
    EXPECT_EQ(inkIn(0, 0, 50, 200), 0);

    c.FillRect(0, 0, 200, 200);
    c.SetFontOrientation(90);
    c.TextOut(100, 150, "8888");
    EXPECT_GT(inkIn(100, 150 - w, 100 + h, 150), 0);
    EXPECT_EQ(inkIn(0, 151, 200, 200), 0);
    EXPECT_EQ(inkIn(0, 0, 99, 200), 0);
}

}  // namespace
