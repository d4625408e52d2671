// How long the calibration and totaliser windows take from the command that
// shows them until their first paint has been done. Runs on the offscreen
// platform unless QT_QPA_PLATFORM or DISPLAY says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <functional>
#include <memory>

#include "calibration/calibration.h"
#include "core/konstatyapremenne.h"
#include "totaliser/totalokno.h"

namespace {

// Counts paint events of a widget and its children.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void Watch(QWidget* w, PaintCounter* counter) {
    w->installEventFilter(counter);
    for (QWidget* child : w->findChildren<QWidget*>()) child->installEventFilter(counter);
}

// Seconds from show() until the window's first paint has been processed.
double TimeShow(QWidget* w, PaintCounter& counter) {
    counter.paints = 0;
    QElapsedTimer t;
    t.start();
    w->show();
    while (counter.paints == 0 && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();  // the rest of the first paint
    return t.nsecsElapsed() * 1e-9;
}

template <class Window>
void FirstShow(benchmark::State& state, const std::function<void(Window*)>& prepare) {
    for (auto _ : state) {
        kp::Initialise();
        auto w = std::make_unique<Window>();
        if (prepare) prepare(w.get());
        PaintCounter counter;
        Watch(w.get(), &counter);
        state.SetIterationTime(TimeShow(w.get(), counter));
        w.reset();
        QApplication::processEvents();
    }
}

template <class Window>
void ShowAgain(benchmark::State& state) {
    kp::Initialise();
    Window w;
    PaintCounter counter;
    Watch(&w, &counter);
    TimeShow(&w, counter);
    for (auto _ : state) {
        w.hide();
        QApplication::processEvents();
        state.SetIterationTime(TimeShow(&w, counter));
    }
}

void BM_CalibrationFirstShow(benchmark::State& state) { FirstShow<Tcalokno>(state, nullptr); }
void BM_CalibrationShowAgain(benchmark::State& state) { ShowAgain<Tcalokno>(state); }
void BM_TotaliserFirstShow(benchmark::State& state) { FirstShow<Tttotalokno>(state, nullptr); }
void BM_TotaliserShowAgain(benchmark::State& state) { ShowAgain<Tttotalokno>(state); }

// "Generate" on the example table at W = 640: curve, resize and plot.
void BM_CalibrationGenerateAndPlot(benchmark::State& state) {
    kp::Initialise();
    kp::nmMin = 400;
    kp::nmMax = 850;
    kp::stripWidth = 640;
    Tcalokno w;
    w.show();
    QApplication::processEvents();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        w.generateBTClick();
        QApplication::processEvents();
        state.SetIterationTime(t.nsecsElapsed() * 1e-9);
    }
}

BENCHMARK(BM_CalibrationFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CalibrationShowAgain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_TotaliserFirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TotaliserShowAgain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_CalibrationGenerateAndPlot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
