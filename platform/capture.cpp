// The capture component's device side: loading the conversion library,
// opening and closing, the information texts and the controls. Streaming is
// in capture_stream.cpp.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/konstatyapremenne.h"
#include "core/numfmt.h"
#include "platform/capture_p.h"

namespace platform {
namespace {

// The error text always names this file, while libraryFile below starts as the same name and can
// be replaced by SetLibraryFileForTesting, so the file loaded and the file named may differ.
const char* const kLibraryName = "libv4l2.so.0";
std::string libraryFile = kLibraryName;

// The plain system calls, shaped like the library's functions.
void* SysMmap(void* start, std::size_t length, int prot, int flags, int fd, std::int64_t offset) {
    // Adapts ::mmap to the table's signature, which carries the offset as 64 bits whatever off_t
    // is.
    return ::mmap(start, length, prot, flags, fd, static_cast<off_t>(offset));
}

// The table has a null handle, so its destructor unloads nothing; the constructor and
// SetUseLibV4l(false) use it.
std::unique_ptr<CaptureLibrary> SystemCalls() {
    auto lib = std::make_unique<CaptureLibrary>();
    lib->open = &::open;
    lib->close = &::close;
    lib->ioctl = &::ioctl;
    lib->mmap = &SysMmap;
    lib->munmap = &::munmap;
    return lib;
}

template <typename Fn>
bool Resolve(void* handle, const char* name, Fn& fn) {
    // The symbol's address is cast to the field's own function-pointer type; a missing symbol
    // leaves the field null and yields false.
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    return fn != nullptr;
}

// A missing symbol is the same error as a missing library: the program
// cannot use either. The text says what to install, since without the
// library no camera can be opened at all. The loader gives no error number;
// ELIBACC is the system's one for a shared library that cannot be used.
OpenResult LoadError() {
    OpenResult r;
    r.step = OpenStep::LoadLibrary;
    r.error = ELIBACC;
    r.reason = std::string("Could not load ") + kLibraryName +
               ": the video library through which cameras are opened is missing or incomplete. "
               "Install the package that provides it (on Debian and Ubuntu: libv4l-0).";
    // For this step the whole sentence is the reason, so text repeats it.
    r.text = r.reason;
    return r;
}

// Null when the library or one of its functions is missing.
std::unique_ptr<CaptureLibrary> LoadLibV4l2() {
    auto lib = std::make_unique<CaptureLibrary>();
    // RTLD_NOW resolves the library's own dependencies now, so an incomplete install fails here
    // rather than at the first device call.
    lib->handle = dlopen(libraryFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib->handle) return nullptr;
    bool ok = Resolve(lib->handle, "v4l2_open", lib->open);
    // Resolve comes before "&& ok", so every symbol is looked up even after one failed; with "ok
    // && Resolve" the later lookups would be skipped.
    ok = Resolve(lib->handle, "v4l2_close", lib->close) && ok;
    ok = Resolve(lib->handle, "v4l2_ioctl", lib->ioctl) && ok;
    ok = Resolve(lib->handle, "v4l2_mmap", lib->mmap) && ok;
    ok = Resolve(lib->handle, "v4l2_munmap", lib->munmap) && ok;
    if (!ok) return nullptr;  // ~Library unloads
    return lib;
}

// Fixed-size, possibly unterminated text fields of the kernel's records.
std::string Field(const std::uint8_t* text, std::size_t size) {
    const char* s = reinterpret_cast<const char*>(text);
    // strnlen stops at size, so a field filling all its bytes with no terminator is still read in
    // bounds; a 32-byte field using all 32 gives 32 characters.
    return std::string(s, strnlen(s, size));
}

// A control id of 0x00980900 gives "00980900", the form FeatureResult's reason uses.
std::string Hex8(std::uint32_t v) { return numfmt::Format("%08X", v); }

}  // namespace

CaptureLibrary::~CaptureLibrary() {
    if (handle) dlclose(handle);
}

// Retries only on EINTR; a failure that leaves errno at 0 is reported as EIO, so a failed call
// never returns 0.
int Xioctl(const CaptureLibrary& lib, int fd, unsigned long request, void* arg) {
    for (;;) {
        if (lib.ioctl(fd, request, arg) != -1) return 0;
        const int err = errno;
        if (err != EINTR) return err ? err : EIO;
    }
}

// Requests not listed come back as the generic "ioctl".
const char* IoctlName(unsigned long request) {
    switch (request) {
        case VIDIOC_QUERYCAP:
            return "VIDIOC_QUERYCAP";
        case VIDIOC_ENUM_FMT:
            return "VIDIOC_ENUM_FMT";
        case VIDIOC_ENUM_FRAMESIZES:
            return "VIDIOC_ENUM_FRAMESIZES";
        case VIDIOC_S_FMT:
            return "VIDIOC_S_FMT";
        case VIDIOC_S_PARM:
            return "VIDIOC_S_PARM";
        case VIDIOC_REQBUFS:
            return "VIDIOC_REQBUFS";
        case VIDIOC_QUERYBUF:
            return "VIDIOC_QUERYBUF";
        case VIDIOC_QBUF:
            return "VIDIOC_QBUF";
        case VIDIOC_DQBUF:
            return "VIDIOC_DQBUF";
        case VIDIOC_STREAMON:
            return "VIDIOC_STREAMON";
        case VIDIOC_STREAMOFF:
            return "VIDIOC_STREAMOFF";
        case VIDIOC_QUERYCTRL:
            return "VIDIOC_QUERYCTRL";
        case VIDIOC_G_CTRL:
            return "VIDIOC_G_CTRL";
        case VIDIOC_S_CTRL:
            return "VIDIOC_S_CTRL";
        default:
            return "ioctl";
    }
}

// Takes effect at the next SetUseLibV4l(true); a table already loaded keeps its file.
void TSdpoVideo4L2::SetLibraryFileForTesting(const std::string& file) { libraryFile = file; }

// Starts on the plain system calls, matching useLibV4l_ being false.
TSdpoVideo4L2::TSdpoVideo4L2(QObject* owner) : QObject(owner), lib_(SystemCalls()) {}

TSdpoVideo4L2::~TSdpoVideo4L2() {
    // Lets the code running the frame handler see that the component is gone and not touch it
    // after the handler returns.
    if (destroyedFlag_) *destroyedFlag_ = true;
    CloseDevice();
}

OpenResult TSdpoVideo4L2::SetUseLibV4l(bool use) {
    // An open device was opened through the current table, so the table is not swapped under it;
    // an unchanged choice reloads nothing. Both cases report Ok.
    if (fd_ >= 0 || use == useLibV4l_) return OpenResult();
    std::unique_ptr<CaptureLibrary> lib = use ? LoadLibV4l2() : SystemCalls();
    // On failure lib_ and useLibV4l_ stay as they were.
    if (!lib) return LoadError();
    // lib_ is shared with the capture thread, so the old table stays loaded while a thread still
    // holds it.
    lib_ = std::move(lib);
    useLibV4l_ = use;
    return OpenResult();
}

void TSdpoVideo4L2::SetOnFrame(FrameEvent handler) {
    // Replacing the function object that is running would destroy it under its own feet.
    if (inHandler_) {
        // The running handler keeps its function object; the new one waits in nextOnFrame_,
        // flagged by onFrameChanged_.
        nextOnFrame_ = std::move(handler);
        onFrameChanged_ = true;
    } else {
        onFrame_ = std::move(handler);
    }
}

int TSdpoVideo4L2::Ioctl(unsigned long request, void* arg) const { return Xioctl(*lib_, fd_, request, arg); }

OpenResult OpenFailure(OpenStep step, const char* call, int err, const char* reason) {
    OpenResult r;
    r.step = step;
    r.error = err;
    r.reason = reason ? reason : std::strerror(err);
    // For example SetFormat, "VIDIOC_S_FMT" and EINVAL without a reason give the text
    // "VIDIOC_S_FMT: Invalid argument".
    r.text = std::string(call) + ": " + r.reason;
    return r;
}

OpenResult TSdpoVideo4L2::OpenDevice() {
    // Already open: no second handle is opened.
    if (fd_ >= 0) return OpenResult();
    // Non-blocking, so that the capture thread never sleeps inside the driver
    // where the stop request cannot reach it.
    const int fd = lib_->open(device_.c_str(), O_RDWR | O_NONBLOCK, 0);
    if (fd < 0) {
        // A zero errno becomes EIO so the error stays nonzero; reason keeps the system's words,
        // while text names the device path.
        OpenResult r = OpenFailure(OpenStep::OpenDevice, "open", errno ? errno : EIO);
        r.text = "could not open video device " + device_;
        return r;
    }
    // fd_ changes only on success, so IsOpen() stays false after a failed open.
    fd_ = fd;
    return OpenResult();
}

void TSdpoVideo4L2::CloseDevice() { CloseWithin(stopLimitMs_); }

std::string TSdpoVideo4L2::FrameSizeLines(std::uint32_t pixelFormat, const std::string& prefix) const {
    std::string text;
    v4l2_frmsizeenum size{};
    size.pixel_format = pixelFormat;
    // Indices run from 0 until the driver answers with any error, which ends the list.
    for (size.index = 0; Ioctl(VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            // A discrete 640 by 480 size gives prefix + "640×480".
            text += prefix + numfmt::IntToStr(size.discrete.width) + "\u00D7" + numfmt::IntToStr(size.discrete.height) +
                    "\n";
        } else if (size.type == V4L2_FRMSIZE_TYPE_STEPWISE) {
            // Two common sizes, then the largest and its half and quarter.
            const std::uint32_t w = size.stepwise.max_width, h = size.stepwise.max_height;
            // With a largest size of 1920 by 1080 this adds 1280*720, 640*480, 1920:1080, 960:540
            // and 480:270, each after prefix.
            text += prefix + "1280*720\n" + prefix + "640*480\n";
            for (std::uint32_t div : {1u, 2u, 4u})
                text += prefix + numfmt::IntToStr(w / div) + ":" + numfmt::IntToStr(h / div) + "\n";
        }
        // A continuous range names no size worth offering.
    }
    return text;
}

std::string TSdpoVideo4L2::GetDeviceInfo(DeviceInfoKind kind) const {
    const std::string& sep = infoSeparator_;
    std::string text;
    switch (kind) {
        case DeviceInfoKind::Capabilities: {
            v4l2_capability cap{};
            // Only Capabilities answers a closed device with "Error"; the other kinds give empty
            // text then.
            if (fd_ < 0 || Ioctl(VIDIOC_QUERYCAP, &cap) != 0) return "Error";
            // Card, bus and driver, then version and capability bits as 8 hex digits joined by a
            // space.
            text = Field(cap.card, sizeof cap.card) + sep + Field(cap.bus_info, sizeof cap.bus_info) + sep +
                   Field(cap.driver, sizeof cap.driver) + sep + Hex8(cap.version) + " " + Hex8(cap.capabilities) + "\n";
            break;
        }
        case DeviceInfoKind::Formats: {
            if (fd_ < 0) break;
            v4l2_fmtdesc fmt{};
            fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            // One line per capture format: its description, buffer type and flags.
            for (fmt.index = 0; Ioctl(VIDIOC_ENUM_FMT, &fmt) == 0; ++fmt.index)
                text += Field(fmt.description, sizeof fmt.description) + sep + numfmt::IntToStr(fmt.type) + sep +
                        numfmt::IntToStr(fmt.flags) + "\n";
            break;
        }
        case DeviceInfoKind::FrameSizes: {
            if (fd_ < 0) break;
            v4l2_fmtdesc fmt{};
            fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            for (fmt.index = 0; Ioctl(VIDIOC_ENUM_FMT, &fmt) == 0; ++fmt.index) {
                // Sizes are listed only for BGR24, the one format the component delivers.
                if (fmt.pixelformat == V4L2_PIX_FMT_BGR24)
                    text += FrameSizeLines(fmt.pixelformat, Field(fmt.description, sizeof fmt.description) + " - ");
            }
            break;
        }
        case DeviceInfoKind::Controls: {
            // Needs no fd_ check: QueryControls is empty without a device.
            for (const ControlDescription& q : QueryControls())
                text += std::string(q.name) + sep +
                        numfmt::Format("%d%s[%d .. %d][%d]%s%d", static_cast<int>(q.type), sep.c_str(), q.minimum,
                                       q.maximum, q.step, sep.c_str(), static_cast<int>(q.flags)) +
                        "\n";
            break;
        }
    }
    return text;
}

// A snapshot; ControlList() stays as it is until this is called again.
void TSdpoVideo4L2::EnumerateControls() { controls_ = QueryControls(); }

std::vector<ControlDescription> TSdpoVideo4L2::QueryControls() const {
    std::vector<ControlDescription> controls;
    if (fd_ < 0) return controls;
    v4l2_queryctrl q{};
    // A driver that answers with an id that does not grow would loop forever.
    std::uint32_t previous = 0;
    // The NEXT_CTRL flag asks the driver for the first control above the given id, so the flag
    // alone yields the first control, and the flag ORed into each answer yields the next one.
    for (q.id = V4L2_CTRL_FLAG_NEXT_CTRL; Ioctl(VIDIOC_QUERYCTRL, &q) == 0 && q.id > previous;
         q.id |= V4L2_CTRL_FLAG_NEXT_CTRL) {
        previous = q.id;
        ControlDescription d;
        d.id = q.id;
        d.type = q.type;
        // The record's name is 32 bytes and may fill them all, so the copy is terminated by hand.
        std::memcpy(d.name, q.name, sizeof d.name);
        d.name[sizeof d.name - 1] = '\0';
        d.minimum = q.minimum;
        d.maximum = q.maximum;
        d.step = q.step;
        d.default_value = q.default_value;
        d.flags = q.flags;
        controls.push_back(d);
    }
    return controls;
}

FeatureResult TSdpoVideo4L2::GetFeature(std::uint32_t id) const {
    FeatureResult r;
    v4l2_control c{};
    c.id = id;
    // Without a device the ioctl is not made and the error is EBADF.
    r.error = fd_ < 0 ? EBADF : Ioctl(VIDIOC_G_CTRL, &c);
    if (r.error != 0)
        r.reason = "Could not get feature " + Hex8(id);
    else
        r.value = c.value;
    return r;
}

FeatureResult TSdpoVideo4L2::SetFeature(std::uint32_t id, std::int32_t value) {
    FeatureResult r;
    // The requested value is reported even when the write fails.
    r.value = value;
    v4l2_control c{};
    c.id = id;
    c.value = value;
    r.error = fd_ < 0 ? EBADF : Ioctl(VIDIOC_S_CTRL, &c);
    if (r.error != 0) r.reason = "Could not set feature " + Hex8(id) + " to value " + numfmt::IntToStr(value);
    return r;
}

kp::FrameInput FrameInputOf(const TSdpoVideo4L2& sender, const std::uint8_t* frame) {
    kp::FrameInput in;
    in.data = frame;
    in.FW = sender.Width();
    in.FH = sender.Height();
    // The component maps buffers of at least BytesPerLine() * Height() bytes.
    in.bytesPerLine = sender.BytesPerLine();
    // A zero stride falls back to three bytes per pixel: 640 by 480 gives 1920 times 480, 921600
    // bytes. Negative values are clamped to 0, so the size becomes 0 rather than a wrapped huge
    // number.
    const int stride = in.bytesPerLine > 0 ? in.bytesPerLine : in.FW * 3;
    in.size = static_cast<std::size_t>(std::max(stride, 0)) * static_cast<std::size_t>(std::max(in.FH, 0));
    return in;
}

}  // namespace platform
