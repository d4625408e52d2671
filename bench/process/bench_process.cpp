// The program's frame path as a user runs it: the main window live with the
// strip preview on, the camera window connected to the simulated lamp camera.
// One long iteration; the counters say how much of one core the process used,
// how much CPU time the GUI thread spent per handled frame, its peak resident
// memory, and whether every frame the camera produced was handled: frames
// handled by the frame handler, delivered by the capture component, produced
// by the simulated camera's clock (camera_frames) and lost there because no
// dequeue was waiting (camera_frames_lost), and the camera's rate times the wall
// time (frames_at_camera_fps).
//
// ORVEX_BENCH_VIEW chooses what is measured (default normal):
//   normal  1280x720 at 30 fps, strip 1000 x 50, graph at zoom 1
//   double  the same with "Double size of Spectrum" (key D)
//   zoom3   the same at vertical zoom 3 (key 3)
//   fast    640x480 at 240 fps, strip 600 x 50, graph at zoom 1
//
//   ORVEX_BENCH_SECONDS=30 ORVEX_BENCH_VIEW=double build-bench/bench/process/bench_process
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/appstate.h"
#include "camera/kameroveOkno.h"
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

// CPU time of the calling thread (the GUI thread here).
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the first line that starts with key (and a blank) by line.
std::string SetLine(std::string text, const std::string& key, const std::string& line) {
    const std::size_t at = text.find("\n" + key + " ");
    if (at == std::string::npos) return text + line + "\n";
    const std::size_t end = text.find('\n', at + 1);
    return text.replace(at + 1, end - at - 1, line);
}

// Frames the simulated camera's clock produced so far, and those of them lost
// because no dequeue was waiting (both 0 if the library is not loaded).
struct CameraCounts {
    std::uint64_t produced = 0, missed = 0;
};
CameraCounts CameraFrames() {
    CameraCounts c;
    if (void* lib = dlopen(SIMCAM_DIR "/libv4l2.so.0", RTLD_NOW | RTLD_NOLOAD)) {
        using Counts = void (*)(std::uint64_t*, std::uint64_t*);
        if (auto counts = reinterpret_cast<Counts>(dlsym(lib, "simcam_frame_counts"))) counts(&c.produced, &c.missed);
        dlclose(lib);
    }
    return c;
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
    const char* v = std::getenv("ORVEX_BENCH_VIEW");
    const std::string view = v && *v ? v : "normal";
    const bool fast = view == "fast";
    if (view != "normal" && view != "double" && view != "zoom3" && !fast) {
        state.SkipWithError("ORVEX_BENCH_VIEW is one of normal, double, zoom3, fast");
        return;
    }
    const int fps = fast ? 240 : 30;
    QTemporaryDir tmp;
    const std::string sys = tmp.path().toStdString() + "/sys";
    const std::string home = tmp.path().toStdString() + "/home";
    QDir().mkpath(QString::fromStdString(sys + "/video0"));
    QDir().mkpath(QString::fromStdString(home + "/.config/fernwick/orvex"));
    std::ofstream(sys + "/video0/name") << "ORVEX Lamp Camera\n";
    std::ofstream(home + "/.config/fernwick/orvex/Default.orvex")
        << "[Strip]\nTop=237\nLeft=" << (fast ? 20 : 220) << "\nWidth=" << (fast ? 600 : 1000)
        << "\nHeight=50\nLow_nm=400\nHigh_nm=850\nVisible=1\n"
           "[Program]\nAutoConnect=1\n[Camera]\nResolution=BGR3 - "
        << (fast ? "640\xC3\x97"
                   "480"
                 : "1280\xC3\x97"
                   "720")
        << "\nName=0 ORVEX Lamp Camera\nLevelCut=0\nFramerate=" << fps << "\n";
    // The lamp camera, allowed to run as fast as asked.
    const std::string cfg = tmp.path().toStdString() + "/lamp.cfg";
    std::ofstream(cfg) << SetLine(SetLine(ReadFile(SIMCAM_DIR "/lamp.cfg"), "fps", "fps " + std::to_string(fps)),
                                  "maxfps", "maxfps " + std::to_string(fps));
    setenv("HOME", home.c_str(), 1);
    setenv("ORVEX_SIMCAM_CONFIG", cfg.c_str(), 1);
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
    // The view, chosen with the keys as a user does.
    if (view == "double") main->FormKeyPress(QChar('d'));
    if (view == "zoom3") main->FormKeyPress(QChar('3'));
    Spin(2000);  // settle: first frames, first layouts

    for (auto _ : state) {
        const double cpu0 = CpuSeconds();
        const double gui0 = ThreadCpuSeconds();
        const std::uint64_t handled0 = kp::kmokno->FramesHandled();
        const std::uint64_t delivered0 = kp::kmokno->MVid1->FrameCount();
        const CameraCounts camera0 = CameraFrames();
        QElapsedTimer wall;
        wall.start();
        Spin(seconds * 1000);
        const double elapsed = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
        const double cpu = CpuSeconds() - cpu0;
        const double gui = ThreadCpuSeconds() - gui0;
        const double handled = static_cast<double>(kp::kmokno->FramesHandled() - handled0);
        state.counters["cpu_percent_of_core"] = 100.0 * cpu / elapsed;
        state.counters["gui_ms_per_frame"] = handled > 0 ? 1000.0 * gui / handled : 0.0;
        state.counters["frames_handled"] = handled;
        state.counters["frames_delivered"] = static_cast<double>(kp::kmokno->MVid1->FrameCount() - delivered0);
        state.counters["frames_at_camera_fps"] = elapsed * fps;
        const CameraCounts camera = CameraFrames();
        state.counters["camera_frames"] = static_cast<double>(camera.produced - camera0.produced);
        state.counters["camera_frames_lost"] = static_cast<double>(camera.missed - camera0.missed);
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
