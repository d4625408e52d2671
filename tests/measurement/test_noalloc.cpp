// The measurement's frame path allocates nothing once configured: every
// allocation is counted around the calls a frame makes.
#include <gtest/gtest.h>

#include <vector>

#include "core/konstatyapremenne.h"
#include "measurement/measurement.h"
#include "tests/support/allocations.h"

namespace {

using namespace measurement;

TEST(MeasurementFramePath, AllocatesNothing) {
    const int W = 1070, H = 50;
    // One green 255 at row 7, column 300 makes CountSaturated return 1 on every frame.
    std::vector<std::vector<kp::Pixel>> strip(H, std::vector<kp::Pixel>(W));
    strip[7][300].g = 255;
    kp::xdata spectrum(W);
    for (int k = 0; k < W; ++k) spectrum[static_cast<std::size_t>(k)].fill(20.0 + k % 200);
    std::vector<std::uint8_t> flags(W);
    FrameAverager store;
    store.Reset(W, 3);
    StoredSpectrum dark, ref;
    // The dark is the mean of three equal frames; the reference adds 100 to every channel of it.
    for (int i = 0; i < 3; ++i) store.Add(spectrum.data(), flags.data(), W);
    dark = store.Result(StripGeometry{}, 0);
    ref = dark;
    for (Column4& c : ref.columns)
        for (double& v : c) v += 100;
    StoredResponse response;
    response.present = true;
    response.nm.assign(W, 500.0);
    response.values.assign(W, 0.5);

    for (int mode = 0; mode < DisplayModeCount; ++mode) {
        Processor p;
        // Four scans over eight frames show two values; the store wants 10 frames, so its eight
        // Adds never fill it.
        p.Configure(W, ProcessorSettings{DisplayModeFrom(mode), 4, 5}, &dark, &ref, &response);
        store.Reset(W, 10);
        // Configure and Reset run before the count starts, so only the calls a frame makes are
        // counted.
        const long before = orvex_test::Allocations();
        int shown = 0;
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(CountSaturated(strip, W, H, flags.data()), 1);
            shown += p.AddFrame(spectrum.data(), flags.data(), W);
            store.Add(spectrum.data(), flags.data(), W);
        }
        EXPECT_EQ(orvex_test::Allocations() - before, 0) << DisplayModeName(DisplayModeFrom(mode));
        EXPECT_EQ(shown, 2);
    }
    const long before = orvex_test::Allocations();
    // A plain new must raise the counter, so the zero above means nothing allocated, not a counter
    // that never counts.
    delete new int(3);
    EXPECT_GT(orvex_test::Allocations(), before);
}

}  // namespace
