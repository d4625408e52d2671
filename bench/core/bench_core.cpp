// Measurement core: one frame through the pipeline (and its parts), the wavelength colours of
// one strip, and the machine's memory bandwidth to judge the frame figure by.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/colour.h"
#include "core/konstatyapremenne.h"
#include "core/pipeline.h"
#include "core/striptables.h"
#include "response/transfer.h"
#include "tests/core/frame_fixture.h"
#include "tests/support/ownstate.h"

namespace {

constexpr int FH = 720;
constexpr int Left = 220, Top = 237, Width = 1070, Height = 50;

// Frames rotate over this many buffers (48 x 2.7 MB at 1280x720), so the strip
// of each frame comes from memory as a camera's fresh buffer does, not from a
// cache that still holds it from the frame before.
constexpr int Buffers = 48;

// What a frame does beyond the spectrum itself; the variants without a part
// tell its share of the time.
// The rotating frames of one width, made once for every benchmark that uses them.
const std::vector<std::uint8_t>& Frames(int FW) {
    static std::vector<std::uint8_t> frames;
    static int made = 0;
    if (made != FW) {
        frames.assign(static_cast<std::size_t>(FW) * FH * 3 * Buffers, 0);
        std::uint32_t seed = 12345;
        for (auto& b : frames) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        made = FW;
    }
    return frames;
}

enum Parts { Chains = 1, Preview = 2, Frozen = 4, Linear = 8 };

void Frame(benchmark::State& state, int type) {
    const int width = static_cast<int>(state.range(0));
    const int parts = static_cast<int>(state.range(1));
    const int FW = width <= Width ? 1280 : 3072;
    auto own = NewState();
    kp::State& st = *own;
    const kp::StripTableResult tables = PlaceStrip(st, Left, Top, width, Height, type, FW);
    // The camera's transfer curve undone before averaging (sRGB: any curve costs the same lookups).
    if (parts & Linear) response::SetLinearity(st, {kp::TransferCurve::Srgb, 2.2});

    const std::size_t frameBytes = static_cast<std::size_t>(FW) * FH * 3;
    const std::vector<std::uint8_t>& frames = Frames(FW);
    std::vector<std::uint8_t> preview(static_cast<std::size_t>(tables.stripImageWidth) * tables.stripImageHeight * 4);

    kp::MenuChecks checks;
    checks.horfiltermn = (parts & Chains) != 0;
    checks.peakdetectmn = (parts & Chains) != 0;
    checks.previewstripmn = (parts & Preview) != 0;
    checks.freezemn = (parts & Frozen) != 0;
    kp::FrameInput in;
    in.size = frameBytes;
    in.FW = FW;
    in.FH = FH;
    in.stripImage =
        kp::ImageBits{preview.data(), tables.stripImageWidth, tables.stripImageHeight, tables.stripImageWidth * 4};
    std::uint32_t tick = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        in.data = frames.data() + frameBytes * next;
        next = next + 1 == Buffers ? 0 : next + 1;
        in.tick = tick += 100;
        kp::FrameResult out = kp::ProcessFrame(st, in, checks);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(st.spectrum.data());
        benchmark::ClobberMemory();
    }
    // Distinct bytes touched per frame: the strip's pixels in the frame, the
    // copy in stripPixels, the preview image, the spectrum and the column sums.
    // (The strip is read from the frame twice, for the spectrum and the preview;
    // the second read comes from the cache.)
    const double pixels = type == kp::stStrip ? double(width) * Height : double(width);
    const double previewPixels = double(tables.stripImageWidth) * tables.stripImageHeight;
    const double bytes = pixels * 3 + pixels * 3 + previewPixels * 4 + double(width) * sizeof(kp::SpectrumColumn) +
                         double(width) * 3 * 2;
    state.counters["bytes_per_frame"] = bytes;
    // CPU time per strip column (seconds, printed with an SI prefix: "30n" is 30 ns).
    state.counters["per_column"] = benchmark::Counter(static_cast<double>(state.iterations()) * width,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_FrameStrip(benchmark::State& state) { Frame(state, kp::stStrip); }
void BM_FrameLineUp(benchmark::State& state) { Frame(state, kp::stLineUp); }
// Arguments: strip width, parts (1 filter and peaks, 2 preview, 4 frozen, 8 a
// transfer curve: {11} against {3} is its cost).
// Everything on is the figure; the others split it: chains = {3} - {2},
// preview = {3} - {1}, reading the strip = ({0} - {4}) of "Strip" less the
// same difference of "Line Up" (which reads one pixel per column), the rest = {0}
// less the strip reading.
// Besides the median, the fastest repetition: on a machine shared with other
// work it is the steadier figure.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
BENCHMARK(BM_FrameStrip)
    ->ArgsProduct({{1070}, {3, 2, 1, 0, 4, 11}})
    ->Args({3002, 3})
    ->Args({3002, 11})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ComputeStatistics("min", Fastest)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FrameLineUp)
    ->ArgsProduct({{1070}, {3, 0, 4, 11}})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ComputeStatistics("min", Fastest)
    ->ReportAggregatesOnly(true);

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
// 512 MiB is the floor a frame is judged by: 64 MiB still gains from the
// caches on machines with large ones.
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
BENCHMARK(BM_MemoryCopy)->Arg(256 << 10)->Arg(64 << 20)->Arg(512 << 20)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
