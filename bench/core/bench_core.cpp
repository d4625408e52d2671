// Measurement core: one frame through the pipeline, the wavelength colours of
// one strip, and the machine's memory bandwidth to judge the frame figure by.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/colour.h"
#include "core/konstatyapremenne.h"
#include "core/pipeline.h"
#include "core/striptables.h"
#include "tests/core/frame_fixture.h"

namespace {

constexpr int FW = 1280, FH = 720;
constexpr int Left = 220, Top = 237, Width = 1070, Height = 50;

void Frame(benchmark::State& state, int type) {
    kp::Initialise();
    const kp::StripTableResult tables = PlaceStrip(Left, Top, Width, Height, type, FW);

    std::vector<std::uint8_t> frame(static_cast<std::size_t>(FW) * FH * 3);
    std::uint32_t seed = 12345;
    for (auto& b : frame) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    std::vector<std::uint8_t> preview(static_cast<std::size_t>(tables.stripImageWidth) * tables.stripImageHeight * 4);

    kp::MenuChecks checks;  // strip preview on
    checks.horfiltermn = true;
    checks.peakdetectmn = true;
    kp::FrameInput in;
    in.data = frame.data();
    in.size = frame.size();
    in.FW = FW;
    in.FH = FH;
    in.stripImage =
        kp::ImageBits{preview.data(), tables.stripImageWidth, tables.stripImageHeight, tables.stripImageWidth * 4};
    std::uint32_t tick = 0;
    for (auto _ : state) {
        in.tick = tick += 100;
        kp::FrameResult out = kp::ProcessFrame(in, checks);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(kp::spectrum.data());
        benchmark::ClobberMemory();
    }
    // Distinct bytes touched per frame: the strip's pixels in the frame, the
    // copy in stripPixels, the preview image, the spectrum and the column sums.
    // (The strip is read from the frame twice, for the spectrum and the preview;
    // the second read comes from the cache.)
    const double pixels = type == kp::stStrip ? double(Width) * Height : double(Width);
    const double previewPixels = double(tables.stripImageWidth) * tables.stripImageHeight;
    const double bytes = pixels * 3 + pixels * 3 + previewPixels * 4 + double(Width) * sizeof(kp::SpectrumColumn) +
                         double(Width) * 3 * 2;
    state.counters["bytes_per_frame"] = bytes;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_FrameStrip(benchmark::State& state) { Frame(state, kp::stStrip); }
void BM_FrameLineUp(benchmark::State& state) { Frame(state, kp::stLineUp); }
BENCHMARK(BM_FrameStrip)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_FrameLineUp)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// One colour per strip column across 400..850 nm, as the graph colours it.
void BM_WavelengthToRGB1070(benchmark::State& state) {
    std::vector<int> nm(Width);
    for (int k = 0; k < Width; ++k)
        nm[static_cast<std::size_t>(k)] = static_cast<int>(std::lround(400 + k * 450.0 / Width));
    std::vector<std::uint32_t> colours(Width);
    for (auto _ : state) {
        for (int k = 0; k < Width; ++k) {
            std::uint8_t r, g, b;
            colour::WavelengthToRGB(nm[static_cast<std::size_t>(k)], r, g, b);
            colours[static_cast<std::size_t>(k)] = r + 256u * g + 65536u * b;
        }
        benchmark::DoNotOptimize(colours.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WavelengthToRGB1070)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Memory bandwidth: copying a buffer far larger than the caches (bytes read +
// bytes written per second), and one that stays in the cache like the strip.
void BM_MemoryCopy(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> a(n, 1), b(n, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), n);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n * 2));
}
BENCHMARK(BM_MemoryCopy)->Arg(256 << 10)->Arg(64 << 20)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
