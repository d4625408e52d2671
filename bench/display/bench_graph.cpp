// One redraw of the spectrum graph at the widest usual strip with everything
// shown, and one history push, on plain canvases (no window).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cmath>

#include "core/konstatyapremenne.h"
#include "display/graph.h"
#include "display/graphdata.h"
#include "display/graphrender.h"
#include "tests/support/ownstate.h"

namespace {

namespace kp = konstatyapremenne;

constexpr int W = 1070;

void PrepareSpectrum(kp::State& st) {
    st.stripWidth = W;
    st.stripHeight = 50;
    st.nmMin = 380;
    st.nmMax = 780;
    kp::ResizeArrays(st, W, 50);
    for (int c = 0; c < W; ++c) {
        // A few emission lines over a smooth continuum, one of them saturated.
        const double x = c / static_cast<double>(W);
        double v = 60 + 40 * std::sin(6.0 * x);
        for (double line : {0.2, 0.45, 0.61, 0.8}) v += 180 * std::exp(-std::pow((x - line) * 200, 2));
        v = std::min(v, 255.0);
        st.spectrum[c] = {v * 0.6, v * 0.8, v * 0.7, v * 0.7, v, v * 0.95, v};
        st.referenceWave[c] = v * 0.5;
    }
    st.graphLeft = 40;
    st.graphBaseY = 270;
    st.verticalZoom = 1.0;
    st.colourizedWave = kp::filtered;
    st.cursorX = 400;
    st.cursorWave = kp::filtered;
    st.mouseX = 600;
    st.peakTraceEnabled = false;
}

void BM_RedrawSpectrum(benchmark::State& state) {
    auto own = NewState();
    kp::State& st = *own;
    PrepareSpectrum(st);
    QImage graphImage(W + 40, 300, QImage::Format_RGB32);
    QImage historyImage(W, 50, QImage::Format_RGB32);
    platform::Canvas canvas(&graphImage);
    graph::GraphView view;
    view.gridLines = true;
    view.peakDetect = true;
    view.showMean = view.showReference = view.showBlue = view.showGreen = view.showRed = view.showMax =
        view.showFiltered = true;
    for (auto _ : state) {
        auto drawn = graph::RenderSpectrum(st, canvas, &historyImage, view, false);
        benchmark::DoNotOptimize(drawn);
    }
}
BENCHMARK(BM_RedrawSpectrum)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

// Double size as the main window lays it out for the same strip: a 2180 x 590
// picture (base 560), the usual waves on; no peak marks in double size.
void BM_RedrawSpectrumDouble(benchmark::State& state) {
    auto own = NewState();
    kp::State& st = *own;
    PrepareSpectrum(st);
    st.graphBaseY = 560;
    QImage graphImage(2 * W + 40, 590, QImage::Format_RGB32);
    QImage historyImage(W, 50, QImage::Format_RGB32);
    platform::Canvas canvas(&graphImage);
    graph::GraphView view;
    view.doubleSize = true;
    view.gridLines = true;
    for (auto _ : state) {
        auto drawn = graph::RenderSpectrum(st, canvas, &historyImage, view, false);
        benchmark::DoNotOptimize(drawn);
    }
}
BENCHMARK(BM_RedrawSpectrumDouble)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

void BM_PushHistory(benchmark::State& state) {
    auto own = NewState();
    kp::State& st = *own;
    PrepareSpectrum(st);
    QImage historyImage(W, 50, QImage::Format_RGB32);
    for (auto _ : state) graph::PushHistory(st, &historyImage, false);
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
