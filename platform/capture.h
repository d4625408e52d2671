// Video capture component over Video4Linux2: opens a camera in 24-bit BGR at a
// requested size and frame rate, streams it through four memory-mapped buffers
// and hands every frame to a handler on the GUI thread. It also answers the
// device-information queries and reads and writes the camera's controls.
//
// Threading model
// - Every public member is called on the GUI thread (the thread that created
//   the component, which must run a Qt event loop for frames to arrive).
// - While active, the component owns one capture thread. That thread only
//   waits for the driver, dequeues a filled buffer, signals the GUI thread and
//   waits until the frame handler has returned; then it queues the same buffer
//   again. The handler therefore runs on the GUI thread, one frame at a time,
//   and the bytes it is given do not change during the call.
// - Every wait of the capture thread can also be ended by the GUI thread's
//   stop request, so Close() and the destructor never wait for the GUI thread
//   to process anything: they wake the capture thread, join it (at most one
//   driver call away), then stop streaming, unmap and close. A driver call
//   that does not return within kCaptureStopLimitMs is not waited for: the
//   thread is left inside it with the device, its buffers and the library,
//   and releases them should the call ever return (see CloseWithin).
// - The handler may close or destroy the component; the component does not
//   touch itself after such a call returns. The handlers are called from a
//   socket notifier's slot, which no exception may leave: an exception from
//   the frame handler ends the stream as a failure would (see
//   SetOnStreamEnd), one from the stream-end handler is kept in LastError().
// - The hand-over is an eventfd watched by a QSocketNotifier: nothing is
//   allocated per frame on either thread.
//
// Errors with the user's text are thrown as CaptureError; nothing here shows a
// message box.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/konstatyapremenne.h"
#include "core/pipeline.h"

class QSocketNotifier;

namespace platform {

// The longest a connection's end waits for the capture thread. A healthy
// thread is woken at once by the stop and is at most one driver call away;
// on a non-blocking handle such a call returns within a frame, and the
// slowest frame rate asked for is one per second. Three of those periods
// leave room for a loaded machine, and match the stop after a silent camera,
// so that a stuck driver costs the user the same wait whichever way the
// connection ends.
constexpr int kCaptureStopLimitMs = 3000;

class CaptureError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The only pixel format the component delivers: bytes blue, green, red (fourcc "BGR3").
enum TVideoPixelFormat { uvcpf_BGR24 = 0 };

// The kinds of GetDeviceInfo text.
enum class DeviceInfoKind { Capabilities, Formats, FrameSizes, Controls };

// One control of the device, laid out like the kernel's control query record.
struct ControlDescription {
    std::uint32_t id = 0;
    std::uint32_t type = 0;
    char name[32] = {};
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t step = 0;
    std::int32_t default_value = 0;
    std::uint32_t flags = 0;  // bit 0: disabled
};

struct CaptureLibrary;  // the loaded device-call table
struct CaptureStream;   // buffers and the capture thread

class TSdpoVideo4L2 : public QObject {
  public:
    // sender is the component, frame points at Width()*Height()*3 bytes (rows
    // of BytesPerLine()) valid only during the call.
    using FrameEvent = std::function<void(TSdpoVideo4L2* sender, const std::uint8_t* frame)>;
    // sender is the component, error the error number that ended the stream
    // (ENODEV for a camera that was unplugged).
    using StreamEndEvent = std::function<void(TSdpoVideo4L2* sender, int error)>;

    // A closed, unconfigured component: UseLibV4l false, no device, 640x480,
    // frame rate 10, BGR24, separator " \ ".
    explicit TSdpoVideo4L2(QObject* owner = nullptr);
    // Stops capture (see above), unmaps, closes the device, unloads the
    // library: CloseWithin(StopLimit()), silently.
    ~TSdpoVideo4L2() override;

    TSdpoVideo4L2(const TSdpoVideo4L2&) = delete;
    TSdpoVideo4L2& operator=(const TSdpoVideo4L2&) = delete;

    // ---- Properties ----
    // True: every device call goes through "libv4l2.so.0" (loaded here; throws
    // CaptureError "Could not load libv4l2.so.0: ..." naming the package to
    // install, when it or one of its five functions is missing). False: plain
    // kernel calls. Not changeable while a device is open (ignored then).
    bool UseLibV4l() const { return useLibV4l_; }
    void SetUseLibV4l(bool use);
    const std::string& Device() const { return device_; }
    void SetDevice(const std::string& path) { device_ = path; }
    // The requested size; after Open() the size the driver chose.
    int Width() const { return width_; }
    void SetWidth(int w) { width_ = w; }
    int Height() const { return height_; }
    void SetHeight(int h) { height_ = h; }
    int BytesPerLine() const { return bytesPerLine_; }
    int FrameRate() const { return frameRate_; }
    void SetFrameRate(int fps) { frameRate_ = fps; }
    TVideoPixelFormat PixelFormat() const { return pixelFormat_; }
    void SetPixelFormat(TVideoPixelFormat f) { pixelFormat_ = f; }
    // Joins the fields inside one line of a GetDeviceInfo text.
    const std::string& InfoSeparator() const { return infoSeparator_; }
    void SetInfoSeparator(const std::string& s) { infoSeparator_ = s; }
    // The frame event; may be set or cleared at any time on the GUI thread,
    // also from inside the handler (the change then applies to the next frame).
    void SetOnFrame(FrameEvent handler);

    // ---- Device ----
    // Opens Device() read-write without capturing (nothing when already open).
    // Throws CaptureError "could not open video device " + path.
    void OpenDevice();
    // Closes the device (stopping capture first); nothing when not open.
    // Waits at most StopLimit(), as CloseWithin.
    void CloseDevice();
    // How long every end of this connection (Close, CloseDevice, the
    // destructor, EndConnection) waits for the capture thread:
    // kCaptureStopLimitMs unless set (tests of a stuck driver shorten it).
    void SetStopLimit(int ms) { stopLimitMs_ = ms > 0 ? ms : kCaptureStopLimitMs; }
    int StopLimit() const { return stopLimitMs_; }
    // Stops the capture thread and streaming, unmaps and closes, waiting at
    // most timeoutMs for the capture thread. True: all released. False: the
    // thread is inside a driver call that did not return in time; it is left
    // there (detached) with the device open, the buffers mapped and the
    // library loaded, and releases them itself if the call returns. Either
    // way the component is closed afterwards (IsOpen() false, no frame or
    // stream end is delivered) and may be opened again or destroyed without
    // waiting for anything.
    bool CloseWithin(int timeoutMs);
    // The device handle; negative when no device is open.
    int DeviceHandle() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }

    // ---- Capture ----
    // Opens the device (throwing as OpenDevice), then sets BGR24 at the
    // requested size (Width/Height then hold the driver's size), the frame
    // interval 1/FrameRate, four mmap buffers, starts streaming and the
    // capture thread. A failure in these later steps is not thrown: the device
    // is closed and DeviceHandle() is -1 afterwards.
    void Open();
    // Stops the capture thread and streaming, unmaps and closes (= CloseDevice).
    void Close() { CloseDevice(); }
    // Asks the capture thread to stop and waits at most timeoutMs for it.
    // True: the thread has ended and streaming is stopped (the device stays
    // open; Close or the destructor no longer wait for anything). False: the
    // thread is still inside a driver call that does not return; the stop
    // stays requested, no frame is delivered any more, and Close or the
    // destructor give the thread up after StopLimit() (CloseWithin).
    bool StopCapture(int timeoutMs);
    // False once the stream has stopped, on request or by itself.
    bool Active() const { return streaming_; }
    // The stream ending by itself: a dequeue or queue failed for good (the
    // camera was unplugged), not a stop on request. The capture thread has
    // ended by then; the handler runs once, on the GUI thread, after the last
    // frame, and may close or destroy the component. Active() is false and
    // StreamEndError() set before it runs. Set it before Open().
    // A frame handler that throws ends the stream the same way, with the
    // error ECANCELED and the exception's text in LastErrorReason().
    void SetOnStreamEnd(StreamEndEvent handler) { onStreamEnd_ = std::move(handler); }
    // The error number that ended the stream by itself; 0 until then (Open()
    // clears it).
    int StreamEndError() const { return streamEndError_; }
    // Frames handed to the GUI thread since Open() (with or without a handler).
    std::uint64_t FrameCount() const { return frameCount_; }
    // Why the last OpenDevice() failed or Open() left the device closed, e.g.
    // "VIDIOC_S_FMT: Invalid argument"; empty after a successful Open(). For
    // diagnostics only.
    const std::string& LastError() const { return lastError_; }
    // The same failure as the system words it for the user, without the step:
    // "Device or resource busy"; empty after success.
    const std::string& LastErrorReason() const { return lastReason_; }

    // ---- Information texts (lines end in "\n") ----
    // Capabilities: "Error" without line end when the query fails; the other
    // kinds are empty when the device is not open.
    std::string GetDeviceInfo(DeviceInfoKind kind) const;

    // ---- Controls ----
    // Fills ControlList() with the device's controls in ascending id (empty
    // when no device is open).
    void EnumerateControls();
    const std::vector<ControlDescription>& ControlList() const { return controls_; }
    // The current value; 0 when no device is open. Throws CaptureError
    // "Could not get feature " + id as 8 hex digits.
    std::int32_t GetFeature(std::uint32_t id) const;
    // Nothing when no device is open. Throws CaptureError "Could not set
    // feature " + id as 8 hex digits + " to value " + value.
    void SetFeature(std::uint32_t id, std::int32_t value);
    // True when the driver accepted the value; false when it refused or no
    // device is open. Never throws.
    bool TrySetFeature(std::uint32_t id, std::int32_t value);

    // Test hook: the file name loaded for UseLibV4l (default "libv4l2.so.0").
    // The error text always names "libv4l2.so.0".
    static void SetLibraryFileForTesting(const std::string& file);

  private:
    int stopLimitMs_ = kCaptureStopLimitMs;
    std::string FrameSizeLines(std::uint32_t pixelFormat, const std::string& prefix) const;
    // The device's controls in the driver's order (ascending id); empty when no device is open.
    std::vector<ControlDescription> QueryControls() const;
    bool StartStream();
    // Records lastError_ and lastReason_ (reason, or the system's text for
    // err), returns false.
    bool Fail(const char* step, int err, const char* reason = nullptr);
    // Stops the thread (waiting at most timeoutMs), streaming and the
    // hand-over; false when the thread was left inside the driver (the
    // device handle then belongs to it and fd_ is -1).
    bool StopStream(int timeoutMs);
    void DeliverFrame();              // GUI thread, on the capture thread's signal
    void ReportStreamEnd(int error);  // GUI thread, once the loop has ended by itself
    // The ioctl wrapper: returns 0 or the error number.
    int Ioctl(unsigned long request, void* arg) const;

    bool useLibV4l_ = false;
    std::string device_;
    int width_ = 640;
    int height_ = 480;
    int bytesPerLine_ = 0;
    int frameRate_ = 10;
    TVideoPixelFormat pixelFormat_ = uvcpf_BGR24;
    std::string infoSeparator_ = " \\ ";
    FrameEvent onFrame_;
    FrameEvent nextOnFrame_;  // set from inside the handler
    StreamEndEvent onStreamEnd_;
    int streamEndError_ = 0;
    bool onFrameChanged_ = false;
    bool inHandler_ = false;
    std::string lastError_;
    std::string lastReason_;

    std::shared_ptr<CaptureLibrary> lib_;  // shared with the capture thread
    int fd_ = -1;
    bool streaming_ = false;
    std::uint64_t frameCount_ = 0;
    std::shared_ptr<CaptureStream> stream_;  // shared with the capture thread
    std::uint64_t streamGeneration_ = 0;     // grows whenever a stream stops
    QSocketNotifier* frameNotifier_ = nullptr;
    bool* destroyedFlag_ = nullptr;  // set while the handler runs
    std::vector<ControlDescription> controls_;
};

// Ends cam's connection the way every connection ends (CloseWithin with
// kCaptureStopLimitMs). Empty when everything was released; otherwise the
// text that tells the user the driver did not return and the device was left
// open: "camera /dev/video0: its driver does not return from a call, ...".
std::string EndConnection(TSdpoVideo4L2& cam);

// The frame the component hands to its frame event, as the pipeline reads it:
// its size, its rows BytesPerLine() apart (a driver may pad them; 0 means
// Width() * 3) and the bytes behind frame. The window and the command line
// both take their frames through this, so neither can drop the row stride.
kp::FrameInput FrameInputOf(const TSdpoVideo4L2& sender, const std::uint8_t* frame);

}  // namespace platform
