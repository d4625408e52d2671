// One redraw of the spectrum graph at the widest usual strip with everything
// shown, and one history push, on plain canvases (no window).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cmath>

#include "app/appstate.h"
#include "display/graph.h"
#include "display/graphdata.h"
#include "display/graphrender.h"

namespace {

namespace kp = konstatyapremenne;

constexpr int W = 1070;

void PrepareSpectrum() {
    kp::Initialise();
    kp::stripWidth = W;
    kp::stripHeight = 50;
    kp::nmMin = 380;
    kp::nmMax = 780;
    kp::ResizeArrays(W, 50);
    for (int c = 0; c < W; ++c) {
        // A few emission lines over a smooth continuum, one of them saturated.
        const double x = c / static_cast<double>(W);
        double v = 60 + 40 * std::sin(6.0 * x);
        for (double line : {0.2, 0.45, 0.61, 0.8}) v += 180 * std::exp(-std::pow((x - line) * 200, 2));
        v = std::min(v, 255.0);
        kp::spectrum[c] = {v * 0.6, v * 0.8, v * 0.7, v * 0.7, v, v * 0.95, v};
        kp::referenceWave[c] = v * 0.5;
    }
    kp::graphLeft = 40;
    kp::graphBaseY = 270;
    kp::verticalZoom = 1.0;
    kp::colourizedWave = kp::filtered;
    kp::cursorX = 400;
    kp::cursorWave = kp::filtered;
    kp::mouseX = 600;
    kp::peakTraceEnabled = false;
}

void BM_RedrawSpectrum(benchmark::State& state) {
    PrepareSpectrum();
    QImage graphImage(W + 40, 300, QImage::Format_RGB32);
    QImage historyImage(W, 50, QImage::Format_RGB32);
    platform::Canvas canvas(&graphImage);
    graph::GraphView view;
    view.gridLines = true;
    view.peakDetect = true;
    view.showMean = view.showReference = view.showBlue = view.showGreen = view.showRed = view.showMax =
        view.showFiltered = true;
    for (auto _ : state) {
        auto st = graph::RenderSpectrum(kp::AppState(), canvas, &historyImage, view, false);
        benchmark::DoNotOptimize(st);
    }
}
BENCHMARK(BM_RedrawSpectrum)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

// Double size as the main window lays it out for the same strip: a 2180 x 590
// picture (base 560), the usual waves on; no peak marks in double size.
void BM_RedrawSpectrumDouble(benchmark::State& state) {
    PrepareSpectrum();
    kp::graphBaseY = 560;
    QImage graphImage(2 * W + 40, 590, QImage::Format_RGB32);
    QImage historyImage(W, 50, QImage::Format_RGB32);
    platform::Canvas canvas(&graphImage);
    graph::GraphView view;
    view.doubleSize = true;
    view.gridLines = true;
    for (auto _ : state) {
        auto st = graph::RenderSpectrum(kp::AppState(), canvas, &historyImage, view, false);
        benchmark::DoNotOptimize(st);
    }
}
BENCHMARK(BM_RedrawSpectrumDouble)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

void BM_PushHistory(benchmark::State& state) {
    PrepareSpectrum();
    QImage historyImage(W, 50, QImage::Format_RGB32);
    for (auto _ : state) graph::PushHistory(kp::AppState(), &historyImage, false);
}
BENCHMARK(BM_PushHistory)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts for the labels
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
