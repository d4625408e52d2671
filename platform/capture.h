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
//   SetOnStreamEnd), one from the stream-end handler is kept in
//   LastStreamEnd().
// - The hand-over is an eventfd watched by a QSocketNotifier: nothing is
//   allocated per frame on either thread.
//
// Every failure a camera can cause is returned as a value with the user's
// text (OpenResult, StreamEnd, FeatureResult); nothing is thrown for it and
// nothing here shows a message box.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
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

// The step of connecting a camera that failed.
enum class OpenStep {
    None,            // nothing failed
    LoadLibrary,     // libv4l2.so.0 or one of its functions is missing
    OpenDevice,      // the device file cannot be opened
    SetFormat,       // the driver refused the format request
    NoBgr24,         // the driver offers no 24-bit BGR frames
    FrameSize,       // the driver chose an unusable frame size
    SetFrameRate,    // the driver refused the frame interval
    RequestBuffers,  // no buffers, or an unusable number of them
    QueryBuffer,     // a buffer cannot be described, or is smaller than a frame
    MapBuffer,       // a buffer cannot be mapped
    QueueBuffer,     // a buffer cannot be queued
    Events,          // the hand-over to the GUI thread cannot be set up
    StreamOn,        // the driver refused to start streaming
};

// How loading the library, opening the device or starting the stream went.
struct OpenResult {
    OpenStep step = OpenStep::None;
    int error = 0;  // the system's error number; 0 when nothing failed
    // For the user, without the step: the system's words for error ("Device
    // or resource busy"), or what was wrong with what the driver gave ("the
    // camera delivers no 24-bit BGR frames"); for LoadLibrary the whole text,
    // naming the package to install.
    std::string reason;
    // The failure in one sentence: LoadLibrary as reason, OpenDevice "could
    // not open video device " + path, the later steps the driver call and
    // the reason ("VIDIOC_S_FMT: Invalid argument", for diagnostics).
    std::string text;

    bool Ok() const { return step == OpenStep::None; }
};

// How a stream ended.
enum class StreamEndKind {
    None,           // still streaming, or never started
    Stopped,        // stopped on request (Close, StopCapture, CloseWithin)
    DeviceGone,     // the camera was unplugged (ENODEV)
    DeviceFailed,   // a device call failed for good with another error
    HandlerFailed,  // the frame handler threw
};

// The stream's end as the stream-end handler hears of it.
struct StreamEnd {
    StreamEndKind kind = StreamEndKind::None;
    // The system's error number; ECANCELED for HandlerFailed (the program
    // cancelled the stream); 0 for None and Stopped.
    int error = 0;
    // For the user: the system's words for error, or the frame handler's
    // exception text ("Unknown error" for one that is not a std::exception).
    std::string text;
    // What failed, for diagnostics: "VIDIOC_DQBUF", "VIDIOC_QBUF", "poll",
    // "frame handler"; empty for None and Stopped.
    std::string call;
    // The text of an exception the stream-end handler itself let out (it
    // cannot leave the notifier's slot); empty when it returned.
    std::string handlerError;

    // The stream ended by itself, and the stream-end handler was called.
    bool ByItself() const {
        return kind == StreamEndKind::DeviceGone || kind == StreamEndKind::DeviceFailed ||
               kind == StreamEndKind::HandlerFailed;
    }
    // "VIDIOC_DQBUF: No such device", "frame handler: ..."; empty for None and Stopped.
    std::string Diagnostic() const { return call.empty() ? std::string() : call + ": " + text; }
};

// Reading or writing one control.
struct FeatureResult {
    int error = 0;           // the system's error number; EBADF when no device is open; 0 when it worked
    std::int32_t value = 0;  // the value read (or written); 0 when a read failed
    // For the user when it failed: "Could not get feature " + id as 8 hex
    // digits, or "Could not set feature 00980900 to value 65"; empty otherwise.
    std::string reason;

    bool Ok() const { return error == 0; }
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
    // sender is the component, end why the stream ended (ByItself() true).
    using StreamEndEvent = std::function<void(TSdpoVideo4L2* sender, const StreamEnd& end)>;

    // A closed, unconfigured component: UseLibV4l false, no device, 640x480,
    // frame rate 10, BGR24, separator " \ ".
    explicit TSdpoVideo4L2(QObject* owner = nullptr);
    // Stops capture (see above), unmaps, closes the device, unloads the
    // library: CloseWithin(StopLimit()), silently.
    ~TSdpoVideo4L2() override;

    TSdpoVideo4L2(const TSdpoVideo4L2&) = delete;
    TSdpoVideo4L2& operator=(const TSdpoVideo4L2&) = delete;

    // ---- Properties ----
    // True: every device call goes through "libv4l2.so.0" (loaded here; the
    // step LoadLibrary with "Could not load libv4l2.so.0: ..." naming the
    // package to install, when it or one of its five functions is missing,
    // and UseLibV4l() stays as it was). False: plain kernel calls. Not
    // changeable while a device is open (ignored then, and Ok()).
    bool UseLibV4l() const { return useLibV4l_; }
    OpenResult SetUseLibV4l(bool use);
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
    // Opens Device() read-write without capturing (nothing, and Ok(), when
    // already open). Fails with the step OpenDevice.
    OpenResult OpenDevice();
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
    // Opens the device (as OpenDevice), then sets BGR24 at the requested
    // size (Width/Height then hold the driver's size), the frame interval
    // 1/FrameRate, four mmap buffers, starts streaming and the capture
    // thread. After any failure the device is closed (DeviceHandle() -1) and
    // the result names the step.
    OpenResult Open();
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
    // camera was unplugged, DeviceGone), or the frame handler threw
    // (HandlerFailed, with the exception's text); not a stop on request. The
    // capture thread has ended by then; the handler runs once, on the GUI
    // thread, after the last frame, and may close or destroy the component.
    // Active() is false and LastStreamEnd() set before it runs. Set it before
    // Open().
    void SetOnStreamEnd(StreamEndEvent handler) { onStreamEnd_ = std::move(handler); }
    // How the last stream ended: None while it runs (Open() clears it),
    // Stopped after a stop on request, else what the stream-end handler heard.
    const StreamEnd& LastStreamEnd() const { return streamEnd_; }
    // Frames handed to the GUI thread since Open() (with or without a handler).
    std::uint64_t FrameCount() const { return frameCount_; }

    // ---- Information texts (lines end in "\n") ----
    // Capabilities: "Error" without line end when the query fails; the other
    // kinds are empty when the device is not open.
    std::string GetDeviceInfo(DeviceInfoKind kind) const;

    // ---- Controls ----
    // Fills ControlList() with the device's controls in ascending id (empty
    // when no device is open).
    void EnumerateControls();
    const std::vector<ControlDescription>& ControlList() const { return controls_; }
    // The current value, or why it cannot be read ("Could not get feature "
    // + id as 8 hex digits; also when no device is open, value 0).
    FeatureResult GetFeature(std::uint32_t id) const;
    // Writes the value; refused by the driver, or no device open: "Could not
    // set feature " + id as 8 hex digits + " to value " + value.
    FeatureResult SetFeature(std::uint32_t id, std::int32_t value);

    // Test hook: the file name loaded for UseLibV4l (default "libv4l2.so.0").
    // The error text always names "libv4l2.so.0".
    static void SetLibraryFileForTesting(const std::string& file);

  private:
    int stopLimitMs_ = kCaptureStopLimitMs;
    std::string FrameSizeLines(std::uint32_t pixelFormat, const std::string& prefix) const;
    // The device's controls in the driver's order (ascending id); empty when no device is open.
    std::vector<ControlDescription> QueryControls() const;
    OpenResult StartStream();
    // Stops the thread (waiting at most timeoutMs), streaming and the
    // hand-over; false when the thread was left inside the driver (the
    // device handle then belongs to it and fd_ is -1).
    bool StopStream(int timeoutMs);
    void DeliverFrame();                  // GUI thread, on the capture thread's signal
    void ReportStreamEnd(StreamEnd end);  // GUI thread, once the stream has ended by itself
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
    StreamEnd streamEnd_;
    bool onFrameChanged_ = false;
    bool inHandler_ = false;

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
