#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>

#include "core/konstatyapremenne.h"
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
        {2, 2, 2, 8, 6},   {2, 8, 2, 2, 6}, {2, 2, 9, 2, 7},  {2, 2, 7, 7, 5},
        {5, 5, 5, 5, 0},   {2, 2, 9, 5, 7}, {-5, 3, 4, 3, 4},  // clipped on the left
        {3, 15, 3, 40, 5},                                     // clipped at the bottom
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

// The plain integer stepper, unclipped, in 64 bits: the points a line from
// (x0, y0) to (x1, y1) paints (the end point excluded).
std::set<std::pair<int, int>> ReferenceLine(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    std::set<std::pair<int, int>> points;
    const std::int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    std::int64_t err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        points.insert({static_cast<int>(x0), static_cast<int>(y0)});
        const std::int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    return points;
}

// The 20 x 20 picture that the points paint with a pen of the given width.
std::set<std::pair<int, int>> Painted(const std::set<std::pair<int, int>>& points, int width) {
    std::set<std::pair<int, int>> out;
    const int from = -(width - 1) / 2;
    for (const auto& [x, y] : points)
        for (int dy = from; dy < from + width; ++dy)
            for (int dx = from; dx < from + width; ++dx)
                if (x + dx >= 0 && x + dx < 20 && y + dy >= 0 && y + dy < 20) out.insert({x + dx, y + dy});
    return out;
}

std::set<std::pair<int, int>> Drawn(int x0, int y0, int x1, int y1, int width) {
    Surface s;
    s.canvas.SetPenWidth(width);
    s.canvas.MoveTo(x0, y0);
    s.canvas.LineTo(x1, y1);
    EXPECT_EQ(s.canvas.PenX(), x1);
    EXPECT_EQ(s.canvas.PenY(), y1);
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if (s.canvas.Pixel(x, y) == kInk) out.insert({x, y});
    return out;
}

// Lines that start or end outside the picture paint exactly the points the
// plain stepper would, whichever part of them is visible.
TEST(Canvas, ClippedLinesPaintTheSamePointsAsTheFullLine) {
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        const int x0 = static_cast<int>(rng() % 121) - 50, y0 = static_cast<int>(rng() % 121) - 50;
        const int x1 = static_cast<int>(rng() % 121) - 50, y1 = static_cast<int>(rng() % 121) - 50;
        const int width = 1 + static_cast<int>(rng() % 3);
        ASSERT_EQ(Drawn(x0, y0, x1, y1, width), Painted(ReferenceLine(x0, y0, x1, y1), width))
            << x0 << "," << y0 << " -> " << x1 << "," << y1 << " width " << width;
    }
}

// End points anywhere in the int range: every line is drawn in time bounded
// by the picture, without overflow, with the points of the exact line. A line
// through c from c - k(u, v) to c + k(u, v) paints near c what the same line
// with a small k paints there, for any k.
TEST(Canvas, FarEndPointsAreClippedExactly) {
    struct Case {
        int cx, cy, u, v, width;
    } cases[] = {
        {10, 10, 1, 0, 1}, {10, 10, 0, 1, 2}, {9, 4, 3, 1, 1},   {4, 9, 1, 3, 1},    {7, 12, -2, 5, 1},
        {3, 3, 7, -7, 1},  {15, 2, 5, 2, 3},  {0, 19, 1, -1, 1}, {12, 8, -9, -4, 2}, {6, 6, 1, 1000, 1},
    };
    for (const Case& c : cases) {
        const std::int64_t big = (INT_MAX - 40) / std::max(std::abs(c.u), std::abs(c.v));
        const int small = 40;
        const auto expected = Painted(ReferenceLine(c.cx - std::int64_t{small} * c.u, c.cy - std::int64_t{small} * c.v,
                                                    c.cx + std::int64_t{small} * c.u, c.cy + std::int64_t{small} * c.v),
                                      c.width);
        ASSERT_FALSE(expected.empty());
        const auto far = [&](int sign) {
            return std::make_pair(static_cast<int>(c.cx + sign * big * c.u), static_cast<int>(c.cy + sign * big * c.v));
        };
        const auto [ax, ay] = far(-1);
        const auto [bx, by] = far(1);
        EXPECT_EQ(Drawn(ax, ay, bx, by, c.width), expected) << c.u << "," << c.v;
    }

    // The extreme corners and edges of the int range.
    std::set<std::pair<int, int>> diagonal, row7, columns56;
    for (int k = 0; k < 20; ++k) {
        diagonal.insert({k, k});
        row7.insert({k, 7});
        columns56.insert({5, k});
        columns56.insert({6, k});
    }
    EXPECT_EQ(Drawn(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 1), diagonal);
    EXPECT_EQ(Drawn(INT_MAX, INT_MAX, INT_MIN, INT_MIN, 1).size(), 20u);
    EXPECT_EQ(Drawn(INT_MIN, 7, INT_MAX, 7, 1), row7);
    EXPECT_EQ(Drawn(5, INT_MAX, 5, INT_MIN, 2), columns56);
    EXPECT_TRUE(Drawn(INT_MIN, INT_MAX, INT_MAX, INT_MIN, 1).empty());  // x + y = -1: misses the picture
    EXPECT_TRUE(Drawn(-1000000000, 3, -5, INT_MAX, 1).empty());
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
