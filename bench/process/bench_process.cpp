// The program's frame path as a user runs it: the main window live with the
// strip preview on, the camera window connected to the simulated lamp camera
// delivering 1280x720 BGR frames at 30 per second. One long iteration; the
// counters say how much of one core the process used, its peak resident
// memory, and whether every frame the camera produced was handled.
//
//   ORVEX_BENCH_SECONDS=30 build-bench/bench/process/bench_process
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "camera/kameroveOkno.h"
#include "core/konstatyapremenne.h"
#include "display/hlavneOkno.h"
#include "platform/capture.h"

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double PeakResidentMb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmHWM:") {
            double kb = 0;
            in >> kb;
            return kb / 1024.0;
        }
        std::getline(in, key);
    }
    return 0;
}

// Runs the event loop for ms milliseconds, sleeping while nothing happens.
void Spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_LiveSpectrum(benchmark::State& state) {
    const char* s = std::getenv("ORVEX_BENCH_SECONDS");
    const int seconds = s ? std::atoi(s) : 30;
    QTemporaryDir tmp;
    const std::string sys = tmp.path().toStdString() + "/sys";
    const std::string home = tmp.path().toStdString() + "/home";
    QDir().mkpath(QString::fromStdString(sys + "/video0"));
    QDir().mkpath(QString::fromStdString(home + "/.config/fernwick/orvex"));
    std::ofstream(sys + "/video0/name") << "ORVEX Lamp Camera\n";
    std::ofstream(home + "/.config/fernwick/orvex/Default.orvex")
        << "[Strip]\nTop=237\nLeft=220\nWidth=1070\nHeight=50\nLow_nm=400\nHigh_nm=850\nVisible=1\n"
           "[Program]\nAutoConnect=1\n[Camera]\nResolution=BGR3 - 1280\xC3\x97" "720\nName=0 ORVEX Lamp Camera\n"
           "LevelCut=0\nFramerate=30\n";
    setenv("HOME", home.c_str(), 1);
    setenv("ORVEX_SIMCAM_CONFIG", SIMCAM_DIR "/lamp.cfg", 1);
    platform::TSdpoVideo4L2::SetLibraryFileForTesting(SIMCAM_DIR "/libv4l2.so.0");
    Tkmokno::sysfsRoot = sys;

    Thlokno* main = StartApplication();
    main->show();
    QElapsedTimer guard;
    guard.start();
    while (!(kp::kmokno && kp::kmokno->MVid1) && guard.elapsed() < 15000) Spin(20);
    if (!kp::kmokno || !kp::kmokno->MVid1) {
        state.SkipWithError("the simulated camera did not connect");
        DestroyWindows();
        return;
    }
    Spin(2000);  // settle: first frames, first layouts

    for (auto _ : state) {
        const double cpu0 = CpuSeconds();
        const std::uint64_t handled0 = kp::kmokno->FramesHandled();
        const std::uint64_t delivered0 = kp::kmokno->MVid1->FrameCount();
        QElapsedTimer wall;
        wall.start();
        Spin(seconds * 1000);
        const double elapsed = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
        const double cpu = CpuSeconds() - cpu0;
        state.counters["cpu_percent_of_core"] = 100.0 * cpu / elapsed;
        state.counters["frames_handled"] = static_cast<double>(kp::kmokno->FramesHandled() - handled0);
        state.counters["frames_delivered"] = static_cast<double>(kp::kmokno->MVid1->FrameCount() - delivered0);
        state.counters["frames_at_30fps"] = elapsed * 30.0;
        state.counters["peak_rss_mb"] = PeakResidentMb();
        state.SetIterationTime(elapsed);
    }
    DestroyWindows();
    kp::Release();
}
BENCHMARK(BM_LiveSpectrum)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
