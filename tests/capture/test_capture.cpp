// The capture component against the simulated cameras (libv4l2.so.0 from the
// simcam folder on LD_LIBRARY_PATH), driven by the Qt event loop.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <thread>

#include "capture_fixture.h"
#include "core/numfmt.h"
#include "platform/capture.h"
#include "tests/simcam/simcam_probe.h"

using platform::DeviceInfoKind;
using platform::TSdpoVideo4L2;

namespace {

// Allocations by the test's main thread (the GUI thread) and by any other
// thread (the capture thread, while frames flow).
std::atomic<long> foreignAllocations{0};
// Counts allocations made on the main thread, plus any made before mainThread is set. The
// frame-path test compares snapshots of both counters, so only the difference between two moments
// matters, never the absolute value.
std::atomic<long> mainAllocations{0};
// Static initialisation runs on the main thread.
const std::thread::id mainThread = std::this_thread::get_id();

}  // namespace

namespace {
// Shared by every replaced new. Counts the allocation against the calling thread, then takes
// memory from malloc. A null result is returned as it is, so each caller decides whether that
// means bad_alloc or nullptr.
void* Allocate(std::size_t n) noexcept {
    // Static initialisers in other units may allocate before mainThread is set, while it still
    // holds the default id. Those early calls take the else branch and are counted as the main
    // thread's rather than as foreign.
    if (mainThread != std::thread::id() && std::this_thread::get_id() != mainThread)
        ++foreignAllocations;
    else
        ++mainAllocations;
    // malloc(0) may return null, which would look like a failure and throw. Asking for one byte
    // gives a zero-size new a real, unique pointer.
    return std::malloc(n ? n : 1);
}
// Used by the throwing forms: a null from Allocate becomes std::bad_alloc, as plain new requires.
void* AllocateOrThrow(std::size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
}  // namespace

// Every plain form is replaced, so that each allocation is freed by its own kind.
void* operator new(std::size_t n) { return AllocateOrThrow(n); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n); }
// The nothrow forms hand a null from Allocate straight back instead of throwing.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
// All delete forms, sized and nothrow included, go to std::free, because every new above got its
// memory from malloc. The size and tag arguments are ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using capturetest::RunUntil;
using capturetest::SimCamTest;
using capturetest::Spin;

// A small camera used by most tests here. It offers BGR3 at 320x240, matching OpenedCamera's
// defaults. Tests append fault lines (stopafter, unplugafter, hangafter, fault ...) to this text
// to make one camera misbehave. The paced test removes "flatout" so that frames come at the set
// rate.
const char* const kSmallCamera = R"cfg(
camera /dev/video0
card "Test Cam"
bus usb-test-7
driver uvcvideo
version 0x00050a00
caps 0x84200001
flatout
format YUYV "YUYV 4:2:2"
size 320x240
format BGR3 "BGR3" 2
size 320x240
size 160x120
band 100 140 10 300
line 150 546.1 1.0 2
)cfg";

// Only configures the component: the libv4l path, /dev/video0, the size, the rate and BGR24.
// Nothing touches the device until the caller calls Open or OpenDevice. The unique_ptr lets tests
// reset it to destroy the component, or release it so a handler can delete it.
std::unique_ptr<TSdpoVideo4L2> OpenedCamera(int width = 320, int height = 240, int fps = 30) {
    auto cam = std::make_unique<TSdpoVideo4L2>();
    cam->SetUseLibV4l(true);
    cam->SetDevice("/dev/video0");
    cam->SetWidth(width);
    cam->SetHeight(height);
    cam->SetFrameRate(fps);
    cam->SetPixelFormat(platform::uvcpf_BGR24);
    return cam;
}

// An order-sensitive 64-bit hash: each byte is xored in and the value is then multiplied. A change
// to any byte of the frame almost surely changes the result, which is how a buffer rewritten under
// the handler is detected.
std::uint64_t Checksum(const std::uint8_t* p, std::size_t n) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

TEST_F(SimCamTest, FramesArriveOnTheGuiThreadOneAtATimeAndStayStillDuringTheHandler) {
    UseLampConfig();
    auto cam = OpenedCamera(1280, 720, 60);
    int frames = 0;
    // Each flag records one broken promise. overlapped means a second frame started while the
    // handler ran. changed means the buffer's bytes moved under it. offThread means the handler
    // ran off the GUI thread or got the wrong sender.
    bool inside = false, overlapped = false, changed = false, offThread = false;
    std::set<const std::uint8_t*> buffers;
    // The size of one BGR24 frame: 1280 × 720 pixels × 3 bytes = 2,764,800 bytes, with no row
    // padding assumed.
    const std::size_t bytes = 1280u * 720u * 3u;
    cam->SetOnFrame([&](TSdpoVideo4L2* sender, const std::uint8_t* frame) {
        if (inside) overlapped = true;
        inside = true;
        offThread |= QThread::currentThread() != QCoreApplication::instance()->thread() || sender != cam.get();
        buffers.insert(frame);
        const std::uint64_t before = Checksum(frame, bytes);
        // Spin runs the event loop inside the handler. A second frame delivered during it would
        // set overlapped, and a capture thread writing into this buffer would show up in the
        // second checksum.
        Spin(5);  // events keep flowing inside the handler; no other frame may start
        changed |= Checksum(frame, bytes) != before;
        ++frames;
        inside = false;
    });
    const platform::OpenResult opened = cam->Open();
    ASSERT_TRUE(cam->Active()) << opened.text;
    EXPECT_EQ(cam->Width(), 1280);
    EXPECT_EQ(cam->Height(), 720);
    ASSERT_TRUE(RunUntil([&] { return frames >= 12; }));
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(changed);
    EXPECT_FALSE(offThread);
    // At least two distinct buffer addresses across 12 frames show that the capture uses more than
    // one buffer and hands them back for reuse.
    EXPECT_GE(buffers.size(), 2u) << "buffers are queued again and reused";
}

TEST_F(SimCamTest, FrameHoldsTheLampSpectrumInBgrOrder) {
    UseLampConfig();
    auto cam = OpenedCamera(1280, 720);
    std::vector<std::uint8_t> copy;
    cam->SetOnFrame([&](TSdpoVideo4L2*, const std::uint8_t* frame) {
        // Only the first frame is copied. Later frames leave copy untouched, so the checks see one
        // consistent image.
        if (copy.empty()) copy.assign(frame, frame + 1280 * 720 * 3);
    });
    cam->Open();
    ASSERT_TRUE(RunUntil([&] { return !copy.empty(); }));
    // Byte offset of pixel (x, y) in the copy. For example, px(567, 262) is at (262 × 1280 + 567)
    // × 3 = 1,007,781. Index [0] is blue and [1] is green, because the frame is BGR.
    auto px = [&](int x, int y) { return &copy[(static_cast<std::size_t>(y) * 1280 + x) * 3]; };
    // 546.1 nm at column 567 is green; 435.8 nm at column 305 is blue; the floor outside the band is dim.
    EXPECT_GT(px(567, 262)[1], 200);
    // The 435.8 nm line: strong in the blue byte [0] and weak in green, which shows the channel
    // order is not swapped.
    EXPECT_GT(px(305, 262)[0], 150);
    EXPECT_LT(px(305, 262)[1], 60);
    // Same column as the green line but row 100, off the lamp's band, so green stays near the
    // floor.
    EXPECT_LT(px(567, 100)[1], 20);
}

TEST_F(SimCamTest, DriverChoosesTheSizeAndItIsReadBack) {
    // Each case lists the sizes the simulated driver offers, the size asked for, and what the
    // driver picks and the component must read back. Stepwise case: from 160x120 in steps of 16x8,
    // a request of 1000x700 gives 160 + 52 × 16 = 992 and 120 + 72 × 8 = 696. Continuous case:
    // 2000x2000 is held to the 640x480 maximum.
    struct Case {
        const char* sizes;
        int w, h, expectW, expectH;
    } cases[] = {
        {"size 1280x720\nsize 640x480\nsize 320x240", 1280, 720, 1280, 720},
        {"size 1280x720\nsize 640x480\nsize 320x240", 1000, 700, 1280, 720},
        {"size 1280x720\nsize 640x480\nsize 320x240", 700, 500, 640, 480},
        {"size 1280x720\nsize 640x480\nsize 320x240", 0, 0, 320, 240},
        {"stepwise 160x120 1920x1080 16x8", 1000, 700, 992, 696},
        {"continuous 160x120 640x480", 2000, 2000, 640, 480},
    };
    for (const Case& c : cases) {
        // UseConfig writes a new numbered file each time, so each case starts from its own
        // configuration.
        UseConfig(std::string("camera /dev/video0\nflatout\nformat BGR3 \"BGR3\"\n") + c.sizes + "\n");
        auto cam = OpenedCamera(c.w, c.h);
        int frames = 0;
        cam->SetOnFrame([&](TSdpoVideo4L2*, const std::uint8_t*) { ++frames; });
        const platform::OpenResult opened = cam->Open();
        ASSERT_TRUE(cam->Active()) << c.sizes << opened.text;
        EXPECT_EQ(cam->Width(), c.expectW) << c.w << "x" << c.h;
        EXPECT_EQ(cam->Height(), c.expectH) << c.w << "x" << c.h;
        // BytesPerLine is checked as exactly width × 3, so the chosen size must flow into the
        // stride too.
        EXPECT_EQ(cam->BytesPerLine(), c.expectW * 3);
        EXPECT_TRUE(RunUntil([&] { return frames >= 2; }));
    }
}

TEST_F(SimCamTest, DestroyingWhileFramesFlowNeverHangs) {
    UseConfig(kSmallCamera);
    for (int round = 0; round < 40; ++round) {
        auto cam = OpenedCamera();
        int frames = 0;
        // Over rounds 0..3, the camera is destroyed after 0 to 3 frames. Round 0 may destroy it
        // before any hand-over has reached the handler.
        const int before = round % 4;  // 0: destroyed with the first hand-over maybe pending
        cam->SetOnFrame([&](TSdpoVideo4L2*, const std::uint8_t*) { ++frames; });
        const platform::OpenResult opened = cam->Open();
        ASSERT_TRUE(cam->Active()) << opened.text;
        ASSERT_TRUE(RunUntil([&] { return frames >= before; }));
        // Odd rounds wait 1 ms so that the capture thread can post a hand-over before the
        // destruction.
        if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // let a hand-over queue up
        cam.reset();
        // Runs the event loop once after destruction. A notification queued for the destroyed
        // component would be delivered here and touch freed memory.
        Spin(1);  // a queued notification of the dead component must not fire
    }
}

TEST_F(SimCamTest, HandlerMayCloseOrDestroyTheComponent) {
    UseConfig(kSmallCamera);
    {
        auto cam = OpenedCamera();
        int frames = 0;
        cam->SetOnFrame([&](TSdpoVideo4L2* sender, const std::uint8_t*) {
            // Close from inside the handler on the third frame. The 50 ms spin that follows must
            // bring no fourth frame.
            if (++frames == 3) sender->Close();
        });
        cam->Open();
        ASSERT_TRUE(RunUntil([&] { return frames >= 3; }));
        Spin(50);
        EXPECT_EQ(frames, 3);
        EXPECT_FALSE(cam->Active());
        // Close also releases the device, so the handle is negative afterwards.
        EXPECT_LT(cam->DeviceHandle(), 0);
    }
    {
        // Ownership moves to the handler, which deletes the component. The test never touches raw
        // again after Open, only the frame counter.
        TSdpoVideo4L2* raw = OpenedCamera().release();
        int frames = 0;
        raw->SetOnFrame([&](TSdpoVideo4L2* sender, const std::uint8_t*) {
            ++frames;
            // Deleting the sender while its own handler runs. The component must not use itself
            // after the handler returns.
            delete sender;
        });
        raw->Open();
        ASSERT_TRUE(RunUntil([&] { return frames >= 1; }));
        Spin(50);
        EXPECT_EQ(frames, 1);
    }
}

TEST_F(SimCamTest, HandlerCanBeReplacedFromInsideItself) {
    UseConfig(kSmallCamera);
    auto cam = OpenedCamera();
    int first = 0, second = 0;
    cam->SetOnFrame([&](TSdpoVideo4L2* sender, const std::uint8_t*) {
        ++first;
        // Installing a new handler from inside the current one. The new one takes over from the
        // next frame, so first stays at 1 while second reaches 3.
        sender->SetOnFrame([&](TSdpoVideo4L2*, const std::uint8_t*) { ++second; });
    });
    cam->Open();
    ASSERT_TRUE(RunUntil([&] { return second >= 3; }));
    EXPECT_EQ(first, 1);
}

TEST_F(SimCamTest, CameraThatStopsSimplyDeliversNoMoreFrames) {
    // Two ways a camera goes quiet after five frames. In both, the test expects exactly five
    // frames and an open device.
    for (const char* fault : {"stopafter 5", "unplugafter 5"}) {
        UseConfig(std::string(kSmallCamera) + fault + "\n");
        auto cam = OpenedCamera();
        int frames = 0;
        cam->SetOnFrame([&](TSdpoVideo4L2*, const std::uint8_t*) { ++frames; });
        cam->Open();
        ASSERT_TRUE(RunUntil([&] { return frames >= 5; })) << fault;
        Spin(300);
        EXPECT_EQ(frames, 5) << fault;
        // Frames stopping does not close the device: the handle stays valid until the component is
        // reset.
        EXPECT_GE(cam->DeviceHandle(), 0) << fault;
        cam.reset();  // and it still goes away cleanly
    }
}

// A stream that ends by itself is news for the GUI thread, once, after the
// last frame; a camera that merely goes silent is not (the watchdog's case).
TEST_F(SimCamTest, UnpluggedCameraEndsTheStreamOnceOnTheGuiThread) {
    UseConfig(std::string(kSmallCamera) + "unplugafter 5\n");
    auto cam = OpenedCamera();
    int frames = 0, ends = 0, framesAtEnd = -1, error = 0;
    bool onGuiThread = false, activeInHandler = true;
    cam->SetOnFrame([&](TSdpoVideo4L2*, const std::uint8_t*) { ++frames; });
    cam->SetOnStreamEnd([&](TSdpoVideo4L2* sender, const platform::StreamEnd& end) {
        ++ends;
        error = end.error;
        framesAtEnd = frames;
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        // Captures whether the component still calls itself active during the end handler. The
        // test expects false, so a handler that checks Active() sees the stream as over.
        activeInHandler = sender->Active();
    });
    cam->Open();
    ASSERT_TRUE(cam->Active());
    ASSERT_TRUE(RunUntil([&] { return ends > 0; }));
    Spin(300);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(error, ENODEV);
    EXPECT_EQ(framesAtEnd, 5);
    EXPECT_EQ(frames, 5);
    EXPECT_TRUE(onGuiThread);
    EXPECT_FALSE(activeInHandler);
    EXPECT_FALSE(cam->Active());
    EXPECT_EQ(cam->LastStreamEnd().error, ENODEV);
    // The capture thread has already ended with the stream, so StopCapture returns true without
    // waiting.
    EXPECT_TRUE(cam->StopCapture(1000));  // nothing left to wait for

    // The contrasting case: a camera that stops delivering without an error raises no stream end
    // and stays active. Noticing that is left to a watchdog.
    UseConfig(std::string(kSmallCamera) + "stopafter 5\n");
    auto silent = OpenedCamera();
    int silentEnds = 0;
    silent->SetOnStreamEnd([&](TSdpoVideo4L2*, const platform::StreamEnd&) { ++silentEnds; });
    silent->Open();
    ASSERT_TRUE(RunUntil([&] { return silent->FrameCount() >= 5; }));
    Spin(300);
    EXPECT_EQ(silentEnds, 0);
    EXPECT_TRUE(silent->Active());
    // No end was recorded, so the kept error is 0.
    EXPECT_EQ(silent->LastStreamEnd().error, 0);
}

TEST_F(SimCamTest, StreamEndHandlerMayCloseOrDestroyTheComponent) {
    UseConfig(std::string(kSmallCamera) + "unplugafter 3\n");
    {
        auto cam = OpenedCamera();
        int ends = 0;
        cam->SetOnStreamEnd([&](TSdpoVideo4L2* sender, const platform::StreamEnd&) {
            ++ends;
            // Close from inside the stream-end handler. The end is reported once, and the device
            // handle is released afterwards.
            sender->Close();
        });
        cam->Open();
        ASSERT_TRUE(RunUntil([&] { return ends > 0; }));
        Spin(50);
        EXPECT_EQ(ends, 1);
        EXPECT_LT(cam->DeviceHandle(), 0);
    }
    {
        TSdpoVideo4L2* raw = OpenedCamera().release();
        int ends = 0;
        raw->SetOnStreamEnd([&](TSdpoVideo4L2* sender, const platform::StreamEnd&) {
            ++ends;
            // The end handler deletes its own component. The test never touches raw afterwards,
            // only the counter.
            delete sender;
        });
        raw->Open();
        ASSERT_TRUE(RunUntil([&] { return ends > 0; }));
        Spin(50);
        EXPECT_EQ(ends, 1);
    }
}

// The handlers run in a socket notifier's slot, which no exception may
// leave. A frame handler that throws ends the stream like a failing camera:
// the stream-end handler hears that the handler failed, with the
// exception's text; a stream-end handler that throws has its text kept too.
TEST_F(SimCamTest, AHandlerThatThrowsEndsTheStreamInsteadOfLeavingTheSlot) {
    UseConfig(kSmallCamera);
    auto cam = OpenedCamera();
    int frames = 0, ends = 0, error = 0;
    cam->SetOnFrame([&](TSdpoVideo4L2*, const std::uint8_t*) {
        // Throws on the third frame. The component has to catch this inside its slot and turn it
        // into a HandlerFailed end with ECANCELED.
        if (++frames == 3) throw std::runtime_error("the frame could not be handled");
    });
    platform::StreamEnd heard;
    cam->SetOnStreamEnd([&](TSdpoVideo4L2* sender, const platform::StreamEnd& end) {
        ++ends;
        error = end.error;
        heard = end;
        // Checked inside the handler: the stream is already inactive when its end is reported.
        EXPECT_FALSE(sender->Active());
    });
    cam->Open();
    ASSERT_TRUE(RunUntil([&] { return ends > 0; }));
    Spin(100);
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(error, ECANCELED);
    EXPECT_EQ(heard.kind, platform::StreamEndKind::HandlerFailed);
    EXPECT_EQ(cam->LastStreamEnd().error, ECANCELED);
    EXPECT_FALSE(cam->Active());
    EXPECT_EQ(heard.text, "the frame could not be handled");
    // Diagnostic prefixes the kind of end ("frame handler: ") to the exception's text.
    EXPECT_EQ(cam->LastStreamEnd().Diagnostic(), "frame handler: the frame could not be handled");
    EXPECT_TRUE(cam->StopCapture(1000));
    // The component can stream again.
    cam->Open();
    // frames is not reset, so 6 means three frames of the new stream after the three of the one
    // that failed.
    ASSERT_TRUE(RunUntil([&] { return frames >= 6; }));
    EXPECT_TRUE(cam->Active());
    cam->Close();

    UseConfig(std::string(kSmallCamera) + "unplugafter 3\n");
    auto unplugged = OpenedCamera();
    int unpluggedEnds = 0;
    unplugged->SetOnStreamEnd([&](TSdpoVideo4L2*, const platform::StreamEnd&) {
        ++unpluggedEnds;
        // A throwing end handler must not change the recorded end. Its text goes to handlerError,
        // and the error stays the device's ENODEV.
        throw std::runtime_error("the end could not be handled");
    });
    unplugged->Open();
    ASSERT_TRUE(RunUntil([&] { return unpluggedEnds > 0; }));
    Spin(50);
    EXPECT_EQ(unpluggedEnds, 1);
    EXPECT_EQ(unplugged->LastStreamEnd().error, ENODEV);
    EXPECT_EQ(unplugged->LastStreamEnd().handlerError, "the end could not be handled");
}

// The simulated camera's unplug fault, as the program will meet it: gone
// from the device folder and unopenable for a while, then back under the
// other slot, streaming again until it is pulled out once more.
TEST_F(SimCamTest, SimulatedCameraIsPulledOutAndComesBackUnderAnotherSlot) {
    // A temporary folder stands in for the device folders the simulated library adds and removes.
    // Its own "sysfs" line points it there.
    QTemporaryDir sys;
    ASSERT_TRUE(sys.isValid());
    const std::string video0 = sys.path().toStdString() + "/video0";
    const std::string video2 = sys.path().toStdString() + "/video2";
    ASSERT_EQ(mkdir(video0.c_str(), 0755), 0);
    std::ofstream(video0 + "/name") << "Test Cam\n";
    const auto exists = [](const std::string& path) { return access(path.c_str(), F_OK) == 0; };
    // From the checks below: the camera ends its stream with ENODEV after four frames, both device
    // folders are gone for a while, and then the other slot's folder appears.
    UseConfig(std::string(kSmallCamera) + "sysfs \"" + video0 + "\"\nunplug 4 400 2\n");

    // First connected as video0, then as video2 once it has come back there. Each round pulls it
    // out again.
    for (const char* device : {"/dev/video0", "/dev/video2"}) {
        SCOPED_TRACE(device);
        auto cam = OpenedCamera();
        cam->SetDevice(device);
        int ends = 0;
        cam->SetOnStreamEnd([&](TSdpoVideo4L2*, const platform::StreamEnd&) { ++ends; });
        cam->Open();
        ASSERT_TRUE(cam->Active());
        ASSERT_TRUE(RunUntil([&] { return ends > 0; }));
        EXPECT_EQ(cam->FrameCount(), 4u);
        EXPECT_EQ(cam->LastStreamEnd().error, ENODEV);
        cam.reset();  // freeing a dead camera's stream (its calls fail) waits for nothing

        // While pulled out, neither slot's folder exists.
        EXPECT_FALSE(exists(video0) || exists(video2));
        auto probe = OpenedCamera();
        probe->SetDevice(device);
        const platform::OpenResult opened = probe->OpenDevice();
        // Opening the device fails at the OpenDevice step with ENOENT, as a missing device node
        // would.
        EXPECT_EQ(opened.step, platform::OpenStep::OpenDevice);
        EXPECT_EQ(opened.reason, std::strerror(ENOENT));
        // The slot the camera must come back under: video2 after video0, and video0 after video2.
        const std::string next = std::strcmp(device, "/dev/video0") == 0 ? video2 : video0;
        ASSERT_TRUE(RunUntil([&] { return exists(next + "/name"); }));
    }
}

// The pulled-out state outlives the library's unloading, but not the
// configuration: a new file (as the next test in the same process writes)
// finds its camera plugged in at its own path.
TEST_F(SimCamTest, NewConfigurationFileStartsWithItsCameraPluggedIn) {
    QTemporaryDir sys;
    ASSERT_TRUE(sys.isValid());
    const std::string video0 = sys.path().toStdString() + "/video0";
    ASSERT_EQ(mkdir(video0.c_str(), 0755), 0);
    const std::string text = std::string(kSmallCamera) + "sysfs \"" + video0 + "\"\nunplug 3 3000 2\n";
    UseConfig(text);
    auto cam = OpenedCamera();
    int ends = 0;
    cam->SetOnStreamEnd([&](TSdpoVideo4L2*, const platform::StreamEnd&) { ++ends; });
    cam->Open();
    ASSERT_TRUE(RunUntil([&] { return ends > 0; }));
    cam.reset();
    auto probe = OpenedCamera();
    // The pulled-out state belongs to this configuration file, so a fresh component still fails at
    // OpenDevice.
    EXPECT_EQ(probe->OpenDevice().step, platform::OpenStep::OpenDevice);  // pulled out for this file

    // The folder was removed when the camera was pulled out, so it is made again, as the next
    // test's setup would.
    ASSERT_EQ(mkdir(video0.c_str(), 0755), 0);  // the next test's folder
    // The same text written to a new numbered file counts as a new configuration, so the camera
    // starts plugged in at /dev/video0.
    UseConfig(text);
    auto fresh = OpenedCamera();
    const platform::OpenResult opened = fresh->Open();
    EXPECT_TRUE(fresh->Active()) << opened.text;
    EXPECT_EQ(fresh->Device(), "/dev/video0");
}

// Stopping with a limit: a streaming camera stops at once and delivers no
// more; a capture thread held inside the driver is reported, and the stop
// completes once the call returns.
TEST_F(SimCamTest, StopCaptureWaitsOnlyAsLongAsAskedForAStuckDriver) {
    UseConfig(kSmallCamera);
    auto cam = OpenedCamera();
    int frames = 0;
    cam->SetOnFrame([&](TSdpoVideo4L2*, const std::uint8_t*) { ++frames; });
    cam->Open();
    ASSERT_TRUE(RunUntil([&] { return frames >= 3; }));
    // With frames flowing normally, StopCapture finishes within its limit and returns true.
    EXPECT_TRUE(cam->StopCapture(5000));
    EXPECT_FALSE(cam->Active());
    const int stopped = frames;
    Spin(200);
    EXPECT_EQ(frames, stopped);
    // Stopping the capture leaves the device open; only closing or destroying releases it.
    EXPECT_GE(cam->DeviceHandle(), 0);
    cam.reset();

    // From the comment below: three frames are delivered, and then the fourth dequeue blocks
    // inside the simulated driver for a while.
    UseConfig(std::string(kSmallCamera) + "hangafter 3 2500\n");
    cam = OpenedCamera();
    frames = 0;
    cam->SetOnFrame([&](TSdpoVideo4L2*, const std::uint8_t*) { ++frames; });
    // A baseline of hanging calls, taken as at least 0. Progress is then judged as a rise above
    // it, so calls left hanging by earlier tests in the process do not count.
    const int stuckBefore = std::max(simcamprobe::HangingCalls(), 0);
    cam->Open();
    ASSERT_TRUE(RunUntil([&] { return frames >= 3; }));
    ASSERT_TRUE(RunUntil([&] { return simcamprobe::HangingCalls() > stuckBefore; }));  // the fourth dequeue
    // While the dequeue is still stuck, a 100 ms limit is not enough, and StopCapture reports
    // false.
    EXPECT_FALSE(cam->StopCapture(100));
    // Repeated short stops succeed once the stuck call returns and the thread ends.
    EXPECT_TRUE(RunUntil([&] { return cam->StopCapture(100); }));
    // The frame dequeued when the stuck call returned is not delivered after the stop.
    EXPECT_EQ(frames, 3);
    cam.reset();
}

// Every way of ending a connection gives up on a capture thread whose driver
// call never returns, within the limit: the component is closed, delivers
// nothing more and can connect again, while the thread keeps the device, its
// buffers and the library it is inside. Before, each of these waited for ever
// (the Deadline fails the test instead).
TEST_F(SimCamTest, EveryEndOfAConnectionGivesUpOnADriverThatNeverReturns) {
    // Each case ends the connection one way while the capture thread is stuck for good. The
    // Deadline fails the test if that ending blocks past four times the capture stop limit.
    struct EndCase {
        const char* how;
        std::function<void(std::unique_ptr<TSdpoVideo4L2>&)> end;
    };
    const EndCase cases[] = {
        {"CloseWithin", [](std::unique_ptr<TSdpoVideo4L2>& c) { EXPECT_FALSE(c->CloseWithin(50)); }},
        {"Close", [](std::unique_ptr<TSdpoVideo4L2>& c) { c->Close(); }},
        {"EndConnection",
         [](std::unique_ptr<TSdpoVideo4L2>& c) {
             const std::string said = platform::EndConnection(*c);
             EXPECT_NE(said.find("camera /dev/video0: its driver does not return from a call"), std::string::npos)
                 << said;
         }},
        {"StopCapture, then Close",
         [](std::unique_ptr<TSdpoVideo4L2>& c) {
             EXPECT_FALSE(c->StopCapture(50));
             c->Close();
         }},
        {"destroying it", [](std::unique_ptr<TSdpoVideo4L2>& c) { c.reset(); }},
    };
    UseConfig(std::string(kSmallCamera) + "hangafter 3 forever\n");
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.how);
        auto cam = OpenedCamera();
        // Every ending waits out the limit here: a short one keeps the test quick.
        cam->SetStopLimit(200);
        int frames = 0;
        cam->SetOnFrame([&](TSdpoVideo4L2*, const std::uint8_t*) { ++frames; });
        bool ended = false;
        cam->SetOnStreamEnd([&](TSdpoVideo4L2*, const platform::StreamEnd&) { ended = true; });
        // Baseline of hanging calls. The wait below watches for this camera's capture thread to
        // get stuck in the driver.
        const int stuckBefore = std::max(simcamprobe::HangingCalls(), 0);
        cam->Open();
        ASSERT_TRUE(RunUntil([&] { return simcamprobe::HangingCalls() > stuckBefore; }));
        {
            simcamprobe::Deadline guard(4 * platform::kCaptureStopLimitMs, c.how);
            c.end(cam);
        }
        EXPECT_EQ(frames, 3);
        // The destroying case leaves nothing to inspect.
        if (!cam) continue;
        EXPECT_FALSE(cam->IsOpen());
        EXPECT_FALSE(cam->Active());
        Spin(100);
        EXPECT_EQ(frames, 3);
        // Giving up on a stuck thread is not an end by itself, so the stream-end handler is not
        // called.
        EXPECT_FALSE(ended);
        // The same component connects again (the camera answers a new handle).
        const platform::OpenResult reopened = cam->Open();
        EXPECT_TRUE(cam->Active()) << reopened.text;
        // The new connection delivers three more frames (6 in total) and then gets stuck like the
        // first. A second hanging call above the baseline confirms it.
        ASSERT_TRUE(RunUntil([&] { return frames == 6 && simcamprobe::HangingCalls() > stuckBefore + 1; }));
        simcamprobe::Deadline guard(4 * platform::kCaptureStopLimitMs, "closing the second connection");
        // The second stuck thread cannot be joined either, so closing with no wait returns false
        // at once.
        EXPECT_FALSE(cam->CloseWithin(0));
    }
}

// A call that returns in the end: the thread that was given up on releases
// the device itself (its handle is closed), with nothing left for anyone.
TEST_F(SimCamTest, AThreadGivenUpOnReleasesTheDeviceWhenTheCallReturns) {
    // From the test's comment: after two frames a driver call blocks, and then it returns in the
    // end.
    UseConfig(std::string(kSmallCamera) + "hangafter 2 300\n");
    auto cam = OpenedCamera();
    const int stuckBefore = std::max(simcamprobe::HangingCalls(), 0);
    cam->Open();
    ASSERT_TRUE(RunUntil([&] { return simcamprobe::HangingCalls() > stuckBefore; }));
    const int fd = cam->DeviceHandle();
    ASSERT_GE(fd, 0);
    // A limit of 0 gives up on the stuck thread at once.
    EXPECT_FALSE(cam->CloseWithin(0));
    // The component forgets the handle at once, even though the descriptor is still in use by the
    // stuck thread.
    EXPECT_EQ(cam->DeviceHandle(), -1);
    cam.reset();
    // The descriptor stays valid in the process after the component is gone, because the thread
    // that was given up on still holds it.
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "left open while the call lasts";
    ASSERT_TRUE(RunUntil([&] { return simcamprobe::HangingCalls() == stuckBefore; }));
    // Once the stuck call has returned, that thread closes the descriptor itself, and fcntl then
    // fails on it.
    EXPECT_TRUE(RunUntil([&] { return fcntl(fd, F_GETFD) == -1; }));
}

TEST_F(SimCamTest, InterruptedWaitsAreRetried) {
    // Without SA_RESTART every signal interrupts the capture thread's poll or ioctl.
    struct sigaction action {};
    // A lambda without captures converts to a plain handler pointer. sa_flags stays zero from the
    // value initialisation, so SA_RESTART is not set.
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    std::string paced = kSmallCamera;  // paced: the capture thread mostly sits in poll
    // Removes the 7-character "flatout" line, which leaves the camera paced at the frame rate.
    paced.replace(paced.find("flatout"), 7, "");
    UseConfig(paced);
    // 20 fps leaves about 50 ms between frames, so a signal usually lands while the capture thread
    // waits.
    auto cam = OpenedCamera(320, 240, 20);
    int frames = 0;
    cam->SetOnFrame([&](TSdpoVideo4L2*, const std::uint8_t*) { ++frames; });
    cam->Open();
    // Blocked here after the capture thread has started, the signals go to that thread.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // Blocked only on the main thread, after Open has started the capture thread. Signals sent to
    // the process can then be taken only by threads that leave SIGUSR1 unblocked, such as the
    // capture thread.
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    for (int i = 0; i < 200; ++i) {
        // 200 signals, with an event-loop turn between each so that frames keep being handled.
        kill(getpid(), SIGUSR1);
        Spin(1);
    }
    const int before = frames;
    // Five further frames after the storm show that interrupted waits were retried instead of
    // ending the stream.
    EXPECT_TRUE(RunUntil([&] { return frames >= before + 5; }));
    cam.reset();
    // The mask and the previous action are restored after the camera is gone, so later tests see
    // the signal as before.
    pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
    sigaction(SIGUSR1, &previous, nullptr);
}

TEST_F(SimCamTest, FailureAfterOpeningClosesTheDeviceWithoutRaising) {
    // The reason is the system's text for the error, or says what was wrong
    // with what the driver gave.
    struct Case {
        const char* extra;
        const char* step;
        const char* reason;
    } cases[] = {
        {"fault format", "VIDIOC_S_FMT", "Invalid argument"},
        {"fault busy", "VIDIOC_S_FMT", "Device or resource busy"},
        {"fault parm", "VIDIOC_S_PARM", "Invalid argument"},
        {"fault reqbufs", "VIDIOC_REQBUFS", "Cannot allocate memory"},
        {"fault shortbuf", "VIDIOC_QUERYBUF", "the driver's buffers are smaller than a frame"},
        {"fault streamon", "VIDIOC_STREAMON", "Input/output error"},
    };
    for (const Case& c : cases) {
        UseConfig(std::string(kSmallCamera) + c.extra + "\n");
        auto cam = OpenedCamera();
        const platform::OpenResult opened = cam->Open();
        // Any failure after the device was opened must close it again, leaving no handle.
        EXPECT_EQ(cam->DeviceHandle(), -1) << c.extra;
        EXPECT_FALSE(cam->Active()) << c.extra;
        EXPECT_NE(opened.text.find(c.step), std::string::npos) << opened.text;
        EXPECT_EQ(opened.reason, c.reason) << c.extra;
    }
    // A camera without any BGR24 format: the driver answers with its own format.
    UseConfig("camera /dev/video0\nformat YUYV \"YUYV\"\nsize 640x480\n");
    auto cam = OpenedCamera();
    const platform::OpenResult noBgr = cam->Open();
    EXPECT_EQ(cam->DeviceHandle(), -1);
    // A YUYV-only camera: the driver answers the BGR24 request with its own format, and the
    // component treats that as a failure of its own.
    EXPECT_EQ(noBgr.reason, "the camera delivers no 24-bit BGR frames");
    // A later success leaves no reason behind.
    UseConfig(kSmallCamera);
    // The same component is reused after a failure, against a working configuration.
    const platform::OpenResult opened = cam->Open();
    EXPECT_TRUE(cam->Active()) << opened.text;
    // Success clears the reason left by the failed open.
    EXPECT_EQ(opened.reason, "");
}

// Each fault of the simulated camera, as the open result names it: the step,
// the system's error number and the reason for the user.
TEST_F(SimCamTest, OpenResultNamesTheStepAndErrorOfEachFault) {
    using platform::OpenStep;
    struct Case {
        const char* config;
        const char* device;
        OpenStep step;
        int error;
        const char* reason;
    } cases[] = {
        {"fault open", "/dev/video0", OpenStep::OpenDevice, EACCES, "Permission denied"},
        {"", "/dev/video7", OpenStep::OpenDevice, ENOENT, "No such file or directory"},
        {"fault format", "/dev/video0", OpenStep::SetFormat, EINVAL, "Invalid argument"},
        {"fault busy", "/dev/video0", OpenStep::SetFormat, EBUSY, "Device or resource busy"},
        {"fault parm", "/dev/video0", OpenStep::SetFrameRate, EINVAL, "Invalid argument"},
        {"fault reqbufs", "/dev/video0", OpenStep::RequestBuffers, ENOMEM, "Cannot allocate memory"},
        {"fault shortbuf", "/dev/video0", OpenStep::QueryBuffer, EINVAL,
         "the driver's buffers are smaller than a frame"},
        {"fault streamon", "/dev/video0", OpenStep::StreamOn, EIO, "Input/output error"},
        {"", "/dev/video0", OpenStep::None, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config) + " " + c.device);
        UseConfig(std::string(kSmallCamera) + c.config + "\n");
        auto cam = OpenedCamera();
        cam->SetDevice(c.device);
        const platform::OpenResult r = cam->Open();
        EXPECT_EQ(r.step, c.step);
        // Ok is true only when no step failed, which is the last case with no fault.
        EXPECT_EQ(r.Ok(), c.step == OpenStep::None);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_EQ(cam->Active(), r.Ok());
        // A failed open leaves the component neither active nor open, whichever step failed.
        EXPECT_EQ(cam->IsOpen(), r.Ok());
    }
    UseConfig("camera /dev/video0\nformat YUYV \"YUYV\"\nsize 640x480\n");
    const platform::OpenResult r = OpenedCamera()->Open();
    EXPECT_EQ(r.step, OpenStep::NoBgr24);
    EXPECT_EQ(r.error, EINVAL);
    // The text joins the step's label and the reason with ": ".
    EXPECT_EQ(r.text, "VIDIOC_S_FMT (no BGR24): the camera delivers no 24-bit BGR frames");
}

// Every way a stream ends, as one value: what the stream-end handler hears
// (only for an end by itself) and what LastStreamEnd() keeps.
TEST_F(SimCamTest, StreamEndValueSaysHowTheStreamEnded) {
    using platform::StreamEndKind;
    struct Case {
        const char* how;
        const char* config;
        StreamEndKind kind;
        int error;
        const char* text;
        const char* diagnostic;
    } cases[] = {
        {"unplugged", "unplugafter 3", StreamEndKind::DeviceGone, ENODEV, "No such device",
         "VIDIOC_QBUF: No such device"},
        {"broken", "failafter 3", StreamEndKind::DeviceFailed, EIO, "Input/output error",
         "VIDIOC_DQBUF: Input/output error"},
        {"handler threw", "", StreamEndKind::HandlerFailed, ECANCELED, "bad frame", "frame handler: bad frame"},
        {"stopped", "", StreamEndKind::Stopped, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        UseConfig(std::string(kSmallCamera) + c.config + "\n");
        auto cam = OpenedCamera();
        int frames = 0, ends = 0;
        platform::StreamEnd heard;
        // Only the HandlerFailed case throws; the other cases let frames through.
        const bool throws = c.kind == StreamEndKind::HandlerFailed;
        cam->SetOnFrame([&](TSdpoVideo4L2*, const std::uint8_t*) {
            if (++frames == 3 && throws) throw std::runtime_error("bad frame");
        });
        cam->SetOnStreamEnd([&](TSdpoVideo4L2*, const platform::StreamEnd& end) {
            ++ends;
            heard = end;
        });
        ASSERT_TRUE(cam->Open().Ok());
        // A fresh stream starts with no recorded end.
        EXPECT_EQ(cam->LastStreamEnd().kind, StreamEndKind::None);
        // An ordinary stop is not an end by itself: the handler is not called, and only
        // LastStreamEnd records it.
        if (c.kind == StreamEndKind::Stopped) {
            ASSERT_TRUE(RunUntil([&] { return frames >= 3; }));
            EXPECT_TRUE(cam->StopCapture(1000));
        } else {
            ASSERT_TRUE(RunUntil([&] { return ends > 0; }));
            EXPECT_EQ(ends, 1);
            EXPECT_TRUE(heard.ByItself());
            EXPECT_EQ(heard.kind, c.kind);
            EXPECT_EQ(heard.error, c.error);
            EXPECT_EQ(heard.text, c.text);
        }
        const platform::StreamEnd& kept = cam->LastStreamEnd();
        EXPECT_EQ(kept.kind, c.kind);
        EXPECT_EQ(kept.error, c.error);
        EXPECT_EQ(kept.text, c.text);
        EXPECT_EQ(kept.Diagnostic(), c.diagnostic);
        // The end handler never throws here, so handlerError stays empty in every case.
        EXPECT_EQ(kept.handlerError, "");
        EXPECT_FALSE(cam->Active());
        // A new stream starts with no end.
        UseConfig(kSmallCamera);
        // Close, then Open on the same component, checks that the recorded end is reset.
        cam->Close();
        ASSERT_TRUE(cam->Open().Ok());
        EXPECT_EQ(cam->LastStreamEnd().kind, StreamEndKind::None);
    }
}

TEST_F(SimCamTest, DeviceThatCannotBeOpenedRaisesWithItsPath) {
    struct Case {
        const char* config;
        const char* path;
        const char* reason;
    } cases[] = {
        {"camera /dev/video0\nfault open\nformat BGR3 \"BGR3\"\nsize 640x480\n", "/dev/video0", "Permission denied"},
        {kSmallCamera, "/dev/video7", "No such file or directory"},
    };
    for (const Case& c : cases) {
        UseConfig(c.config);
        // OpenDevice alone and a full Open must fail the same way at the device step.
        for (bool stream : {false, true}) {
            auto cam = OpenedCamera();
            cam->SetDevice(c.path);
            const platform::OpenResult opened = stream ? cam->Open() : cam->OpenDevice();
            EXPECT_EQ(opened.step, platform::OpenStep::OpenDevice) << "no error for " << c.path;
            // The text names the device path. The reason carries the system's message.
            EXPECT_EQ(opened.text, std::string("could not open video device ") + c.path);
            EXPECT_EQ(cam->DeviceHandle(), -1);
            EXPECT_EQ(opened.reason, c.reason);
        }
    }
}

TEST_F(SimCamTest, DeviceInformationTexts) {
    UseConfig(R"cfg(
camera /dev/video0
card "Test Cam"
bus usb-test-7
driver uvcvideo
version 0x00050a00
caps 0x84200001
format YUYV "YUYV 4:2:2"
size 640x480
format BGR3 "BGR3" 2
size 640x480
size 320x240
control 0x00980001 "User Controls" class 0 0 0 0 flags=0x44
control 0x00980900 "Brightness" int -64 64 1 0
control 0x009a0901 "Exposure, Auto" menu 0 3 1 3 disabled
)cfg");
    TSdpoVideo4L2 cam;
    cam.SetUseLibV4l(true);
    cam.SetDevice("/dev/video0");
    // Before the device is opened, Capabilities gives "Error" and FrameSizes gives an empty text.
    EXPECT_EQ(cam.GetDeviceInfo(DeviceInfoKind::Capabilities), "Error");
    EXPECT_EQ(cam.GetDeviceInfo(DeviceInfoKind::FrameSizes), "");
    cam.OpenDevice();
    EXPECT_EQ(cam.GetDeviceInfo(DeviceInfoKind::Capabilities),
              "Test Cam \\ usb-test-7 \\ uvcvideo \\ 00050A00 84200001\n");
    // One line per format, fields joined by the separator; the "2" set on BGR3 appears as its
    // third field.
    EXPECT_EQ(cam.GetDeviceInfo(DeviceInfoKind::Formats), "YUYV 4:2:2 \\ 1 \\ 0\nBGR3 \\ 1 \\ 2\n");
    EXPECT_EQ(cam.GetDeviceInfo(DeviceInfoKind::FrameSizes), "BGR3 - 640\u00D7480\nBGR3 - 320\u00D7240\n");
    // One line per control. The last field is its flags in decimal: 0x44 gives 68, and the
    // disabled control gives 1.
    EXPECT_EQ(cam.GetDeviceInfo(DeviceInfoKind::Controls),
              "User Controls \\ 6 \\ [0 .. 0][0] \\ 68\n"
              "Brightness \\ 1 \\ [-64 .. 64][1] \\ 0\n"
              "Exposure, Auto \\ 3 \\ [0 .. 3][1] \\ 1\n");
    cam.SetInfoSeparator("\t");
    EXPECT_EQ(cam.GetDeviceInfo(DeviceInfoKind::Formats), "YUYV 4:2:2\t1\t0\nBGR3\t1\t2\n");
    EXPECT_EQ(cam.GetDeviceInfo(DeviceInfoKind::Capabilities), "Test Cam\tusb-test-7\tuvcvideo\t00050A00 84200001\n");
}

TEST_F(SimCamTest, FrameSizeTextForEachKindOfSize) {
    // Stepwise sizes give two fixed sizes (with *), then the maximum, its half and its quarter
    // (with :). For 2593x1945, integer halving gives 1296x972 and 648x486. Continuous sizes, and
    // formats other than BGR3, give nothing.
    struct Case {
        const char* formats;
        const char* expected;
    } cases[] = {
        {"format BGR3 \"BGR3\"\nstepwise 160x120 1920x1080 8x8",
         "BGR3 - 1280*720\nBGR3 - 640*480\nBGR3 - 1920:1080\nBGR3 - 960:540\nBGR3 - 480:270\n"},
        {"format BGR3 \"BGR3\"\nstepwise 2x2 2593x1945 1x1",
         "BGR3 - 1280*720\nBGR3 - 640*480\nBGR3 - 2593:1945\nBGR3 - 1296:972\nBGR3 - 648:486\n"},
        {"format BGR3 \"BGR3\"\ncontinuous 160x120 1920x1080", ""},
        {"format YUYV \"YUYV\"\nsize 640x480\nformat MJPG \"MJPEG\"\nsize 1280x720", ""},
        {"format BGR3 \"BGR3\"\nsize 800x600\nformat RGB3 \"RGB3\"\nsize 640x480", "BGR3 - 800\u00D7600\n"},
        {"format BGR3 \"BGR 24\"\nsize 640x480\ncontinuous 1x1 9x9\nsize 320x240",
         "BGR 24 - 640\u00D7480\nBGR 24 - 320\u00D7240\n"},
    };
    for (const Case& c : cases) {
        UseConfig(std::string("camera /dev/video3\n") + c.formats + "\n");
        TSdpoVideo4L2 cam;
        cam.SetUseLibV4l(true);
        cam.SetDevice("/dev/video3");
        cam.OpenDevice();
        EXPECT_EQ(cam.GetDeviceInfo(DeviceInfoKind::FrameSizes), c.expected) << c.formats;
    }
}

// Controls in mixed id order. value= sets the current value, refuse=0,2 rejects those values,
// getfail makes reads fail, and disabled makes writes fail.
const char* const kControlCamera = R"cfg(
camera /dev/video0
format BGR3 "BGR3"
size 320x240
control 0x009a0902 "Exposure (Absolute)" int 3 2047 1 250 value=400
control 0x00980900 "Brightness" int -64 64 1 0 value=-5
control 0x00980001 "User Controls" class 0 0 0 0 flags=0x44
control 0x009a0901 "Exposure, Auto" menu 0 3 1 3 refuse=0,2
control 0x00980913 "Gain" int 0 100 1 0 getfail
control 0x0098090c "White Balance Temperature, Auto" bool 0 1 1 1 disabled
)cfg";

TEST_F(SimCamTest, ControlsAreListedInAscendingIdWithTheirRanges) {
    UseConfig(kControlCamera);
    TSdpoVideo4L2 cam;
    cam.SetUseLibV4l(true);
    cam.SetDevice("/dev/video0");
    cam.EnumerateControls();
    // Without an open device, enumeration yields an empty list.
    EXPECT_TRUE(cam.ControlList().empty()) << "no device open";
    cam.OpenDevice();
    cam.EnumerateControls();
    std::vector<std::uint32_t> ids;
    for (const auto& c : cam.ControlList()) ids.push_back(c.id);
    // Listed in ascending id order, whatever the order in the configuration.
    EXPECT_EQ(ids,
              (std::vector<std::uint32_t>{0x00980001, 0x00980900, 0x0098090C, 0x00980913, 0x009A0901, 0x009A0902}));
    // The highest id comes last: Exposure (Absolute).
    const platform::ControlDescription& exposure = cam.ControlList().back();
    EXPECT_STREQ(exposure.name, "Exposure (Absolute)");
    EXPECT_EQ(exposure.type, 1u);
    EXPECT_EQ(exposure.minimum, 3);
    EXPECT_EQ(exposure.maximum, 2047);
    EXPECT_EQ(exposure.step, 1);
    EXPECT_EQ(exposure.default_value, 250);
    // Index 2 is the disabled white-balance control. Its disabled flag, bit 1, survives into the
    // description.
    EXPECT_EQ(cam.ControlList()[2].flags & V4L2_CTRL_FLAG_DISABLED, 1u);
}

TEST_F(SimCamTest, ReadingAndWritingControls) {
    UseConfig(kControlCamera);
    TSdpoVideo4L2 cam;
    cam.SetUseLibV4l(true);
    cam.SetDevice("/dev/video0");
    // Without a device: reads give 0, writes do nothing, and both say so.
    EXPECT_EQ(cam.GetFeature(0x00980900).value, 0);
    // Without a device, reads fail with EBADF and give the value 0.
    EXPECT_EQ(cam.GetFeature(0x00980900).error, EBADF);
    EXPECT_EQ(cam.SetFeature(0x00980900, 7).error, EBADF);

    cam.OpenDevice();
    EXPECT_EQ(cam.GetFeature(0x00980900).value, -5);
    EXPECT_TRUE(cam.SetFeature(0x00980900, 12).Ok());
    EXPECT_EQ(cam.GetFeature(0x00980900).value, 12);
    EXPECT_TRUE(cam.SetFeature(0x009A0901, 1).Ok());
    EXPECT_EQ(cam.GetFeature(0x009A0901).value, 1);
    // The value 2 is refused by the configuration, and the earlier value 1 remains.
    EXPECT_FALSE(cam.SetFeature(0x009A0901, 2).Ok());
    EXPECT_EQ(cam.GetFeature(0x009A0901).value, 1);

    struct Refusal {
        std::uint32_t id;
        std::int32_t value;
        const char* message;
    } refusals[] = {
        {0x009A0901, 0, "Could not set feature 009A0901 to value 0"},
        {0x00980900, 65, "Could not set feature 00980900 to value 65"},
        {0x00980900, -2147483647 - 1, "Could not set feature 00980900 to value -2147483648"},
        {0x0098090C, 1, "Could not set feature 0098090C to value 1"},
        {0x12345678, 3, "Could not set feature 12345678 to value 3"},
    };
    for (const Refusal& r : refusals) {
        const platform::FeatureResult written = cam.SetFeature(r.id, r.value);
        EXPECT_FALSE(written.Ok()) << r.message;
        EXPECT_NE(written.error, 0) << r.message;
        EXPECT_EQ(written.reason, r.message);
    }
    // Gain cannot be read, and 0x00ABCDEF does not exist. Both give value 0 and an id formatted as
    // eight uppercase hex digits.
    for (std::uint32_t id : {0x00980913u, 0x00ABCDEFu}) {
        const platform::FeatureResult read = cam.GetFeature(id);
        EXPECT_FALSE(read.Ok()) << id;
        EXPECT_EQ(read.value, 0) << id;
        EXPECT_EQ(read.reason, "Could not get feature " + numfmt::Format("%08X", id));
    }
}

TEST_F(SimCamTest, ControlsCanBeWrittenWhileFramesFlow) {
    UseConfig(std::string(kSmallCamera) + "control 0x00980900 \"Brightness\" int -64 64 1 0\n");
    auto cam = OpenedCamera();
    int frames = 0;
    cam->SetOnFrame([&](TSdpoVideo4L2* sender, const std::uint8_t*) {
        ++frames;
        // Written and read back from inside the frame handler, on the GUI thread, while the stream
        // runs. frames % 64 stays within -64..64.
        EXPECT_TRUE(sender->SetFeature(0x00980900, frames % 64).Ok());
        EXPECT_EQ(sender->GetFeature(0x00980900).value, frames % 64);
    });
    cam->Open();
    EXPECT_TRUE(RunUntil([&] { return frames >= 20; }));
}

TEST_F(SimCamTest, FramePathAllocatesNothingOnEitherThread) {
    UseLampConfig();
    auto cam = OpenedCamera(1280, 720, 60);
    int frames = 0;
    long atTen = 0, mainTen = 0, mainForty = 0;
    cam->SetOnFrame([&](TSdpoVideo4L2*, const std::uint8_t*) {
        // The first ten frames count as warm-up. The foreign count is taken at frame ten as the
        // baseline.
        if (++frames == 10) atTen = foreignAllocations.load();
        if (frames == 10) mainTen = mainAllocations.load();
        if (frames == 40) mainForty = mainAllocations.load();
    });
    cam->Open();
    ASSERT_TRUE(RunUntil([&] { return frames >= 40; }));
    // Thirty frames later the count of other threads' allocations is unchanged, so the capture
    // thread allocates nothing per frame.
    EXPECT_EQ(foreignAllocations.load(), atTen);
    // Nor does the GUI thread allocate between frames 10 and 40 while it delivers frames and calls
    // the handler.
    EXPECT_EQ(mainForty, mainTen) << "GUI thread: event loop, hand-over and handler call";
}

}  // namespace
