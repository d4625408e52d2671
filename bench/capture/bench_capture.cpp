// Frames per second delivered to a handler that does nothing, with the
// simulated lamp camera at 1280x720 running flat out, and the hand-over
// latency from the capture thread's dequeue to the handler on the GUI thread.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/capture.h"

namespace {

std::int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The lamp camera, flat out, each frame stamped with its dequeue time.
struct FlatOutLamp {
    QTemporaryDir dir;
    std::unique_ptr<platform::TSdpoVideo4L2> cam;
    platform::OpenResult opened;
    long frames = 0;
    std::int64_t latencyNs = 0;

    FlatOutLamp() {
        std::ifstream lamp(SIMCAM_DIR "/lamp.cfg");
        std::stringstream text;
        text << lamp.rdbuf() << "\nflatout\nstamp\n";
        const std::string file = dir.path().toStdString() + "/flat.cfg";
        std::ofstream(file) << text.str();
        setenv("ORVEX_SIMCAM_CONFIG", file.c_str(), 1);
        platform::TSdpoVideo4L2::SetLibraryFileForTesting(SIMCAM_DIR "/libv4l2.so.0");
        cam = std::make_unique<platform::TSdpoVideo4L2>();
        opened = cam->SetUseLibV4l(true);
        if (!opened.Ok()) return;
        cam->SetDevice("/dev/video0");
        cam->SetWidth(1280);
        cam->SetHeight(720);
        cam->SetFrameRate(60);
        cam->SetOnFrame([this](platform::TSdpoVideo4L2*, const std::uint8_t* frame) {
            std::int64_t dequeued;
            std::memcpy(&dequeued, frame, sizeof dequeued);
            latencyNs = NowNs() - dequeued;
            ++frames;
        });
        opened = cam->Open();
    }

    // Runs the event loop until the next frame has been handled.
    void NextFrame() {
        const long target = frames + 1;
        while (frames < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};

void BM_FlatOutFrames(benchmark::State& state) {
    FlatOutLamp lamp;
    if (!lamp.cam->Active()) {
        state.SkipWithError(("camera did not start: " + lamp.opened.text).c_str());
        return;
    }
    lamp.NextFrame();
    for (auto _ : state) lamp.NextFrame();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Real time: the frames come from another thread, the GUI thread mostly waits.
BENCHMARK(BM_FlatOutFrames)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(3.0);

void BM_HandOverLatency(benchmark::State& state) {
    FlatOutLamp lamp;
    if (!lamp.cam->Active()) {
        state.SkipWithError(("camera did not start: " + lamp.opened.text).c_str());
        return;
    }
    lamp.NextFrame();
    std::vector<double> us;
    us.reserve(1 << 20);
    for (auto _ : state) {
        lamp.NextFrame();
        us.push_back(static_cast<double>(lamp.latencyNs) * 1e-3);
        state.SetIterationTime(us.back() * 1e-6);
    }
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us.empty() ? 0.0 : us[static_cast<std::size_t>(q * (us.size() - 1))]; };
    state.counters["median_us"] = at(0.5);
    state.counters["p90_us"] = at(0.9);
    state.counters["p99_us"] = at(0.99);
}
BENCHMARK(BM_HandOverLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
