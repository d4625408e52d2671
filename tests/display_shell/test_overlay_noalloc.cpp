// Kept spectra drawn over the graph cost the frame path no allocation: their
// points are made when the set or the scale changes, and a redraw only draws
// them. (Their legend is text, which costs what the toolkit's text drawing
// costs, as every label of the graph does; it is left out here.)
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "app/appstate.h"
#include "display/graphrender.h"
#include "platform/canvas.h"
#include "tests/support/allocations.h"

namespace {

TEST(OverlayFramePath, DrawingTheOverlayLinesAllocatesNothing) {
    kp::Initialise();
    kp::stripWidth = 300;
    kp::stripHeight = 5;
    kp::nmMin = 400;
    kp::nmMax = 700;
    kp::graphBaseY = 270;
    kp::graphLeft = 40;
    kp::ResizeArrays(kp::stripWidth, kp::stripHeight);
    for (auto& c : kp::spectrum) c.fill(100);
    QImage image(360, 300, QImage::Format_RGB32);
    platform::Canvas canvas(&image);
    std::vector<graph::Overlay> overlays(3);
    for (std::size_t k = 0; k < overlays.size(); ++k) {
        overlays[k].colour = graph::OverlayColour(k);
        for (int c = 0; c < kp::stripWidth; ++c)
            overlays[k].columnValues.push_back(c % 50 == 7 ? NAN : 30.0 * static_cast<double>(k + 1));
    }
    graph::GraphView view;
    graph::PrepareOverlays(kp::AppState(), view, overlays);
    ASSERT_GT(overlays[0].points.size(), 290u);
    // How many a redraw costs without overlays (the text painter's own), then with them.
    const auto count = [&](const std::vector<graph::Overlay>* shown) {
        view.overlays = shown;
        for (int i = 0; i < 2; ++i) graph::RenderSpectrum(kp::AppState(), canvas, nullptr, view, false);
        const long before = orvex_test::Allocations();
        for (int i = 0; i < 5; ++i) graph::RenderSpectrum(kp::AppState(), canvas, nullptr, view, false);
        return orvex_test::Allocations() - before;
    };
    const long without = count(nullptr);
    EXPECT_EQ(count(&overlays), without);
    ASSERT_GT(overlays[2].points.size(), 20u);
    const auto [x, y] = overlays[2].points[20];
    EXPECT_EQ(x, kp::graphLeft + 20);
    EXPECT_EQ(y, kp::graphBaseY - 90) << kp::graphBaseY << " " << kp::verticalZoom;
    EXPECT_EQ(canvas.Pixel(x, y), graph::OverlayColour(2));
    kp::Release();
}

}  // namespace
