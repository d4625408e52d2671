// Configuration load and save with a full 3003-entry calibration curve, curve
// generation, and the export of a 3000-column spectrum to a text file.
// Files go to the folder in ORVEX_BENCH_DIR, or to /tmp.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "calibration/curve.h"
#include "core/konstatyapremenne.h"
#include "storage/config.h"
#include "storage/spectrumfile.h"

namespace {

std::string BenchDir() {
    const char* d = std::getenv("ORVEX_BENCH_DIR");
    return d && *d ? d : "/tmp";
}

// Builds a configuration at its largest: both widths at kp::MaxStripWidth, a table of the header
// and 49 pairs (columns 60 to 2940, wavelengths 409.25 to 841.25 nm) and every calibratedNm entry
// filled, each carrying an extra 1e-7 so that j = 1 gives 400.1500001.
storage::ConfigValues FullConfig() {
    storage::ConfigValues v;
    v.widthud = kp::MaxStripWidth;
    v.stripWidth = kp::MaxStripWidth;
    v.nmsg = {{"pixel", "nm"}};
    for (int i = 1; i <= 49; ++i) v.nmsg.push_back({std::to_string(i * 60), std::to_string(400 + i * 9) + ".25"});
    for (int j = 0; j < kp::TableSize; ++j) v.calibratedNm[j] = 400 + j * 0.15 + 1e-7;
    return v;
}

void BM_SaveConfiguration(benchmark::State& state) {
    // The process id in the name keeps two runs at the same time from writing one file.
    const std::string path = BenchDir() + "/orvex-bench-" + std::to_string(::getpid()) + ".cfg";
    const storage::ConfigValues v = FullConfig();
    storage::SaveConfiguration(path, v);  // saving over an existing file, as the program does
    for (auto _ : state) {
        const storage::SaveResult r = storage::SaveConfiguration(path, v);
        // A failed save ends the benchmark with the writer's message instead of timing failures.
        if (!r.ok) state.SkipWithError(r.message.c_str());
    }
    ::unlink(path.c_str());
}
BENCHMARK(BM_SaveConfiguration)->Unit(benchmark::kMillisecond);

void BM_LoadConfiguration(benchmark::State& state) {
    const std::string path = BenchDir() + "/orvex-bench-load-" + std::to_string(::getpid()) + ".cfg";
    // The file is written once; each run loads it into new, default values.
    storage::SaveConfiguration(path, FullConfig());
    for (auto _ : state) {
        storage::ConfigValues v;
        storage::LoadConfiguration(path, v);
        // Entry 3002 is the last of the 3003-entry curve, so the whole load has to be done for it.
        benchmark::DoNotOptimize(v.calibratedNm[3002]);
    }
    ::unlink(path.c_str());
}
BENCHMARK(BM_LoadConfiguration)->Unit(benchmark::kMillisecond);

void BM_GenerateCurve(benchmark::State& state) {
    // The wavelengths here carry a comma as decimal separator ("409,25"), where FullConfig writes
    // a point.
    calibration::GridRows grid{{"pixel", "nm"}};
    for (int i = 1; i <= 49; ++i) grid.push_back({std::to_string(i * 60), std::to_string(400 + i * 9) + ",25"});
    calibration::CurveParams p;
    p.stripWidth = calibration::MaxCurveWidth;
    // Arg 0 times the curve without smoothing, Arg 1 with it.
    p.smooth = state.range(0) != 0;
    auto curve = std::make_unique<calibration::Curve>();
    calibration::CurvePoints points;
    for (auto _ : state) {
        // GenerateCurve takes the rows by reference; a fresh copy each run keeps a change to them
        // from reaching the next run.
        calibration::GridRows g = grid;
        benchmark::DoNotOptimize(calibration::GenerateCurve(g, p, *curve, points));
    }
}
BENCHMARK(BM_GenerateCurve)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ExportSpectrumText(benchmark::State& state) {
    const std::string path = BenchDir() + "/orvex-bench-" + std::to_string(::getpid()) + ".txt";
    storage::SpectrumHeader h{"0 USB Camera", 3264, 2448, 3000, 5};
    kp::xdata s(3001);
    // 3001 entries, columns 0 to 3000; the lambda below gives column 3000 the wavelength 350 + 600
    // = 950 nm.
    for (int c = 0; c <= 3000; ++c) s[c] = {c * 0.0831, 12.5, 200.25, 71.1, 200.25, 150.123, 3};
    // Arg 1: a new file each time, as with the proposed time-stamped names;
    // arg 0: over the same file.
    const bool fresh = state.range(0) != 0;
    for (auto _ : state) {
        const storage::WriteResult r =
            storage::WriteTextFile(path, storage::SpectrumText(h, s, [](int c) { return 350 + c * 0.2; }));
        if (!r.ok) state.SkipWithError(r.message.c_str());
        // Removing the file is left out of the time, so only writing it is measured.
        if (fresh) {
            state.PauseTiming();
            ::unlink(path.c_str());
            state.ResumeTiming();
        }
    }
    ::unlink(path.c_str());
}
// Arg 1 (a new file) runs before Arg 0 (the same file).
BENCHMARK(BM_ExportSpectrumText)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_SpectrumTextOnly(benchmark::State& state) {
    storage::SpectrumHeader h{"0 USB Camera", 3264, 2448, 3000, 5};
    kp::xdata s(3001);
    for (int c = 0; c <= 3000; ++c) s[c] = {c * 0.0831, 12.5, 200.25, 71.1, 200.25, 150.123, 3};
    // The same text as in the export, but never written, so the difference from
    // BM_ExportSpectrumText is the cost of the file.
    for (auto _ : state) benchmark::DoNotOptimize(storage::SpectrumText(h, s, [](int c) { return 350 + c * 0.2; }));
}
BENCHMARK(BM_SpectrumTextOnly)->Unit(benchmark::kMillisecond);

}  // namespace
