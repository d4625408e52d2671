// How long the windows take from the command that shows them until their
// first paint has been done: the calibration and totaliser windows alone, and
// every window from its menu command in the whole program (the main window
// creates the others as at start, no camera attached). Runs on the offscreen
// platform unless QT_QPA_PLATFORM or DISPLAY says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/appstate.h"
#include "calibration/calibration.h"
#include "camera/KameraLive.h"
#include "camera/kameroveOkno.h"
#include "display/hlavneOkno.h"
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

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Seconds from the command until the window is visible and painted once.
double TimeCommand(QWidget* w, const std::function<void()>& command) {
    PaintCounter counter;
    w->installEventFilter(&counter);
    QElapsedTimer t;
    t.start();
    command();
    while ((!w->isVisible() || counter.paints == 0) && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    const double s = t.nsecsElapsed() * 1e-9;
    w->removeEventFilter(&counter);
    return s;
}

struct Program {
    QTemporaryDir dir;
    Thlokno* main = nullptr;
    Program() {
        setenv("HOME", (dir.path() + "/home").toLocal8Bit().constData(), 1);
        Tkmokno::sysfsRoot = (dir.path() + "/sys").toStdString();  // no devices
    }
    // The program's start; returns seconds until the main window has painted.
    double Start() {
        QElapsedTimer t;
        t.start();
        main = StartApplication();
        PaintCounter counter;
        main->installEventFilter(&counter);
        main->show();
        while (counter.paints == 0 && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 1);
        const double s = t.nsecsElapsed() * 1e-9;
        main->removeEventFilter(&counter);
        while (!(kp::kmokno && kp::kamLivef && kp::ttotalokno && kp::calokno && kp::stripWidth > 0) &&
               t.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        return s;
    }
    ~Program() {
        DestroyWindows();
        kp::Release();
    }
};

void BM_MainWindowAtStart(benchmark::State& state) {
    for (auto _ : state) {
        Program p;
        state.SetIterationTime(p.Start());
    }
}

// One program for the other commands: each window is hidden again between runs.
template <class Pick, class Command>
void TimeWindow(benchmark::State& state, Pick pick, Command command) {
    Program p;
    p.Start();
    for (auto _ : state) {
        QWidget* w = pick();
        w->hide();
        Pump(20);
        state.SetIterationTime(TimeCommand(w, [&] { command(p.main); }));
    }
}

void BM_CameraSettings(benchmark::State& state) {
    TimeWindow(
        state, [] { return static_cast<QWidget*>(kp::kmokno); }, [](Thlokno* m) { m->MenuItem4Click(); });
}
void BM_Calibration(benchmark::State& state) {
    TimeWindow(
        state, [] { return static_cast<QWidget*>(kp::calokno); }, [](Thlokno* m) { m->MenuItem2Click(); });
}
void BM_Totaliser(benchmark::State& state) {
    TimeWindow(
        state, [] { return static_cast<QWidget*>(kp::ttotalokno); }, [](Thlokno* m) { m->showtotalClick(); });
}
// "Show / Hide Camera Live Window" toggles; the window is switched off
// through the same command before each timed switch on.
void BM_LiveVideo(benchmark::State& state) {
    Program p;
    p.Start();
    QWidget* w = kp::kamLivef;
    for (auto _ : state) {
        if (w->isVisible()) {
            p.main->showcameralivemnClick();
            while (w->isVisible()) QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        Pump(20);
        state.SetIterationTime(TimeCommand(w, [&] { p.main->showcameralivemnClick(); }));
    }
}
// The About box is modal: timed until it is on screen, then closed.
void BM_AboutBox(benchmark::State& state) {
    Program p;
    p.Start();
    for (auto _ : state) {
        QElapsedTimer t;
        double shown = 0;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = QApplication::activeModalWidget()) {
                if (shown == 0) shown = t.nsecsElapsed() * 1e-9;
                box->close();
            }
        });
        poll.start();
        t.start();
        p.main->aboutmnClick();
        poll.stop();
        state.SetIterationTime(shown);
    }
}

BENCHMARK(BM_MainWindowAtStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CameraSettings)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Calibration)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Totaliser)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LiveVideo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_AboutBox)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareApplication();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
