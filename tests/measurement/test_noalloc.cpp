// The measurement's frame path allocates nothing once configured: operator
// new is counted around the calls a frame makes (every container here
// allocates through it).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "measurement/measurement.h"

namespace {
std::atomic<long> allocations{0};
}

// These operator new/delete pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace measurement;

TEST(MeasurementFramePath, AllocatesNothing) {
    const int W = 1070, H = 50;
    std::vector<std::vector<kp::Pixel>> strip(H, std::vector<kp::Pixel>(W));
    strip[7][300].g = 255;
    kp::xdata spectrum(W);
    for (int k = 0; k < W; ++k) spectrum[static_cast<std::size_t>(k)].fill(20.0 + k % 200);
    std::vector<std::uint8_t> flags(W);
    FrameAverager store;
    store.Reset(W, 3);
    StoredSpectrum dark, ref;
    for (int i = 0; i < 3; ++i) store.Add(spectrum.data(), flags.data(), W);
    dark = store.Result(StripGeometry{}, 0);
    ref = dark;
    for (Column4& c : ref.columns)
        for (double& v : c) v += 100;

    for (int mode = 0; mode < DisplayModeCount; ++mode) {
        Processor p;
        p.Configure(W, ProcessorSettings{DisplayModeFrom(mode), 4, 5}, &dark, &ref);
        store.Reset(W, 10);
        const long before = allocations.load();
        int shown = 0;
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(CountSaturated(strip, W, H, flags.data()), 1);
            shown += p.AddFrame(spectrum.data(), flags.data(), W);
            store.Add(spectrum.data(), flags.data(), W);
        }
        EXPECT_EQ(allocations.load() - before, 0) << DisplayModeName(DisplayModeFrom(mode));
        EXPECT_EQ(shown, 2);
    }
    const long before = allocations.load();
    delete new int(3);
    EXPECT_GT(allocations.load(), before);
}

}  // namespace
