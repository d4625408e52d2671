// The five entry points of the Video4Linux2 user-space library, answering for
// simulated cameras. A device handle is a timerfd: it becomes readable when a
// frame is due (at the frame interval, or at once when running flat out), so
// poll() on it behaves like poll() on a real capture device.
//
// Threading: any thread may call any function; each device has one mutex.
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "simcam.h"

namespace simcam {
namespace {

constexpr std::uint32_t kMaxBuffers = 32;

struct Buffer {
    void* memory = nullptr;
    std::size_t length = 0;
    bool mapped = false;
    bool queued = false;
};

struct Device {
    std::mutex mutex;
    Camera cam;
    int fd = -1;
    std::uint32_t width = 0, height = 0, fourcc = 0;
    v4l2_fract interval{1, 30};
    std::vector<std::uint8_t> frame;  // rendered once per format and exposure
    double lightScale = 1.0;          // ExposureScale of the frame
    Spectrum now;                     // the spectrum rendered: its lines' changes applied at the frame clock
    std::vector<Line> lines;          // work buffer: the lines at the next frame's time
    std::vector<double> light;        // work buffer of the rendering
    Buffer buffers[kMaxBuffers];
    std::uint32_t bufferCount = 0;
    std::uint32_t ring[kMaxBuffers] = {};  // queued buffer indices, oldest first
    std::uint32_t ringHead = 0, ringSize = 0;
    bool streaming = false;
    long delivered = 0;
    std::uint32_t sequence = 0;
    bool hung = false;       // the hang fault has happened
    bool unplugged = false;  // this handle's camera was pulled out: everything fails with ENODEV
};

// The camera's own clock: the time of the next frame delivered, its sequence
// number over the frame rate, so that a spectrum that changes at a given time
// changes at the same frame however busy the machine is.
double FrameClock(const Device& d) {
    return static_cast<double>(d.sequence) * d.interval.numerator / std::max<std::uint32_t>(d.interval.denominator, 1);
}

void Render(Device& d);

std::mutex registryMutex;
std::map<int, std::shared_ptr<Device>> devices;

std::shared_ptr<Device> Find(int fd) {
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = devices.find(fd);
    return it == devices.end() ? nullptr : it->second;
}

// Unplugged cameras, by the configuration file and the path they were
// configured at. Kept for the whole process (the library is linked not to be
// unloaded, and the state is never destroyed), since the capture component
// loads and unloads the library for every probe and connection, and the
// replug thread outlives them. Keyed by the file too, so that a test that
// writes its own configuration starts with its cameras plugged in at their
// own paths, whatever an earlier test in the same process left unplugged or
// moved (its replug thread, still pending, then only touches that test's state).
struct PlugState {
    bool gone = false;
    bool moved = false;    // answering at /dev/video<replugSlot> instead of its own path
    std::string sysfsNow;  // where its sysfs folder is while plugged in
};
std::mutex& PlugMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::map<std::string, PlugState>& PlugStates() {
    static auto* states = new std::map<std::string, PlugState>;
    return *states;
}
std::string PlugKey(const Camera& c) { return c.source + '\n' + c.path; }

std::string SlotFolder(const std::string& sysfs, int slot) {
    const std::size_t slash = sysfs.rfind('/');
    return (slash == std::string::npos ? std::string() : sysfs.substr(0, slash + 1)) + "video" + std::to_string(slot);
}

// The path a camera answers at now (PlugMutex held).
std::string AnswersAt(const Camera& c, const PlugState& p) {
    return p.moved ? "/dev/video" + std::to_string(c.faults.replugSlot) : c.path;
}

// Pulls the camera out: its sysfs folder goes away at once and comes back
// (maybe under another slot) after unplugBackMs, when opens work again.
void Unplug(const Camera& c) {
    std::lock_guard<std::mutex> lock(PlugMutex());
    PlugState& p = PlugStates()[PlugKey(c)];
    if (p.gone) return;
    p.gone = true;
    if (p.sysfsNow.empty()) p.sysfsNow = c.sysfs;
    const std::string away = p.sysfsNow + ".unplugged";
    if (!c.sysfs.empty() && std::rename(p.sysfsNow.c_str(), away.c_str()) != 0)
        std::fprintf(stderr, "simcam: cannot move %s away: %s\n", p.sysfsNow.c_str(), std::strerror(errno));
    const std::string key = PlugKey(c), sysfs = c.sysfs;
    const long backMs = c.faults.unplugBackMs;
    const int slot = c.faults.replugSlot;
    std::thread([key, sysfs, away, backMs, slot] {
        timespec t{backMs / 1000, (backMs % 1000) * 1000000L};
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
        std::lock_guard<std::mutex> back(PlugMutex());
        PlugState& q = PlugStates()[key];
        if (slot >= 0) q.moved = !q.moved;
        q.sysfsNow = (slot >= 0 && q.moved) ? SlotFolder(sysfs, slot) : sysfs;
        // Quietly: the test that owned the folder may have ended meanwhile.
        if (!sysfs.empty()) std::rename(away.c_str(), q.sysfsNow.c_str());
        q.gone = false;
    }).detach();
}

// The configuration is read at every open, so a test can switch cameras
// between two opens by pointing the variable at another file. A camera that
// is unplugged answers nowhere; one plugged back may answer at another path.
bool LoadCamera(const char* path, Camera& out) {
    const char* file = std::getenv("ORVEX_SIMCAM_CONFIG");
    if (!file || !*file) return false;
    std::ifstream in(file);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    try {
        for (Camera& c : ParseConfig(text.str())) {
            c.source = file;
            bool here = c.path == path;
            if (c.faults.unplugFrames > 0) {
                std::lock_guard<std::mutex> lock(PlugMutex());
                const PlugState& p = PlugStates()[PlugKey(c)];
                here = !p.gone && AnswersAt(c, p) == path;
            }
            if (here) {
                out = std::move(c);
                return true;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return false;
}

int Fail(int err) {
    errno = err;
    return -1;
}

void Arm(Device& d, bool on) {
    itimerspec t{};
    if (on && d.cam.flatOut) {
        t.it_value.tv_nsec = 1;  // expires once and, never read, stays readable
    } else if (on) {
        const long long ns = 1000000000LL * d.interval.numerator / std::max<std::uint32_t>(d.interval.denominator, 1);
        t.it_value.tv_sec = static_cast<time_t>(ns / 1000000000LL);
        t.it_value.tv_nsec = static_cast<long>(ns % 1000000000LL);
        t.it_interval = t.it_value;
    }
    timerfd_settime(d.fd, 0, &t, nullptr);
}

const Format* FindFormat(const Camera& c, std::uint32_t fourcc) {
    for (const Format& f : c.formats)
        if (f.fourcc == fourcc) return &f;
    return nullptr;
}

std::uint32_t Fit(std::uint32_t v, std::uint32_t lo, std::uint32_t hi, std::uint32_t step) {
    v = std::clamp(v, lo, hi);
    return lo + (v - lo) / step * step;
}

// The driver's choice for a requested size: the nearest discrete size, or
// the request brought into a range.
void ChooseSize(const Format& f, std::uint32_t& w, std::uint32_t& h) {
    long best = -1;
    std::uint32_t bw = w, bh = h;
    for (const SizeRange& r : f.sizes) {
        const std::uint32_t cw = Fit(w, r.minW, r.maxW, r.kind == SizeRange::Stepwise ? r.stepW : 1);
        const std::uint32_t ch = Fit(h, r.minH, r.maxH, r.kind == SizeRange::Stepwise ? r.stepH : 1);
        const long dist = std::labs(static_cast<long>(cw) - static_cast<long>(w)) +
                          std::labs(static_cast<long>(ch) - static_cast<long>(h));
        if (best < 0 || dist < best) {
            best = dist;
            bw = cw;
            bh = ch;
        }
    }
    w = bw;
    h = bh;
}

void FreeBuffers(Device& d) {
    for (std::uint32_t i = 0; i < d.bufferCount; ++i) munmap(d.buffers[i].memory, d.buffers[i].length);
    for (Buffer& b : d.buffers) b = Buffer{};
    d.bufferCount = 0;
    d.ringHead = d.ringSize = 0;
}

std::uint32_t BytesPerLine(const Device& d) { return d.width * 3 + static_cast<std::uint32_t>(d.cam.padding); }
std::uint32_t FrameBytes(const Device& d) { return BytesPerLine(d) * d.height; }

int SetFormat(Device& d, v4l2_format* f) {
    if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
    if (d.cam.faults.format) return Fail(EINVAL);
    if (d.cam.faults.busy || d.streaming || d.bufferCount) return Fail(EBUSY);
    const Format* fmt = FindFormat(d.cam, f->fmt.pix.pixelformat);
    if (!fmt && d.cam.formats.empty()) return Fail(EINVAL);
    if (!fmt) fmt = &d.cam.formats.front();  // like a driver: its own format instead
    std::uint32_t w = f->fmt.pix.width, h = f->fmt.pix.height;
    ChooseSize(*fmt, w, h);
    d.width = w;
    d.height = h;
    d.fourcc = fmt->fourcc;
    f->fmt.pix.width = w;
    f->fmt.pix.height = h;
    f->fmt.pix.pixelformat = fmt->fourcc;
    f->fmt.pix.field = V4L2_FIELD_NONE;
    f->fmt.pix.bytesperline = BytesPerLine(d);
    f->fmt.pix.sizeimage = FrameBytes(d);
    f->fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
    d.lightScale = ExposureScale(d.cam);
    d.now = d.cam.spectrum;
    LinesAt(d.cam.spectrum, FrameClock(d), d.now.lines);
    Render(d);
    return 0;
}

// Renders the frame of d.now at the frame size and exposure.
void Render(Device& d) {
    RenderFrameInto(d.now, static_cast<int>(d.width), static_cast<int>(d.height), d.cam.padding, d.lightScale, d.frame,
                    d.light);
}

bool SameLines(const std::vector<Line>& a, const std::vector<Line>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Line& x, const Line& y) {
        return x.column == y.column && x.nm == y.nm && x.intensity == y.intensity && x.width == y.width;
    });
}

int RequestBuffers(Device& d, v4l2_requestbuffers* r) {
    if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
    if (d.cam.faults.reqbufs) return Fail(ENOMEM);
    if (d.streaming) return Fail(EBUSY);
    for (std::uint32_t i = 0; i < d.bufferCount; ++i)
        if (d.buffers[i].mapped) return Fail(EBUSY);
    FreeBuffers(d);
    if (r->count == 0) return 0;
    if (d.width == 0) {  // no format set yet: the driver's first size
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.pixelformat = d.cam.formats.empty() ? 0 : d.cam.formats.front().fourcc;
        if (SetFormat(d, &f) != 0) return -1;
    }
    r->count = std::min(r->count, kMaxBuffers);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t length = d.cam.faults.shortBuffers ? FrameBytes(d) / 2 : FrameBytes(d);
    length = std::max<std::size_t>((length + page - 1) / page * page, page);
    for (std::uint32_t i = 0; i < r->count; ++i) {
        void* m = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) {
            FreeBuffers(d);
            return Fail(ENOMEM);
        }
        d.buffers[i].memory = m;
        d.buffers[i].length = length;
        d.bufferCount = i + 1;
    }
    return 0;
}

void Describe(const Device& d, std::uint32_t i, v4l2_buffer* b) {
    const Buffer& buf = d.buffers[i];
    b->index = i;
    b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b->memory = V4L2_MEMORY_MMAP;
    b->length = static_cast<std::uint32_t>(buf.length);
    b->m.offset = i * static_cast<std::uint32_t>(buf.length);
    b->flags = (buf.mapped ? V4L2_BUF_FLAG_MAPPED : 0u) | (buf.queued ? V4L2_BUF_FLAG_QUEUED : 0u);
}

int Queue(Device& d, v4l2_buffer* b) {
    if (d.unplugged) return Fail(ENODEV);
    if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP || b->index >= d.bufferCount)
        return Fail(EINVAL);
    if (d.cam.faults.unplugAfter > 0 && d.delivered >= d.cam.faults.unplugAfter) return Fail(ENODEV);
    Buffer& buf = d.buffers[b->index];
    if (buf.queued) return Fail(EINVAL);
    buf.queued = true;
    d.ring[(d.ringHead + d.ringSize) % kMaxBuffers] = b->index;
    ++d.ringSize;
    Describe(d, b->index, b);
    return 0;
}

// Frames the cameras' clocks produced while streaming, and those of them that
// found no dequeue waiting (simcam_frame_counts).
std::atomic<std::uint64_t> framesProduced{0}, framesMissed{0};

// The frame path: no allocation, one copy of the rendered frame.
int Dequeue(Device& d, v4l2_buffer* b) {
    if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
    if (d.cam.faults.unplugAfter > 0 && d.delivered >= d.cam.faults.unplugAfter) return Fail(ENODEV);
    if (d.cam.faults.failAfter > 0 && d.delivered >= d.cam.faults.failAfter) return Fail(EIO);
    if (d.cam.faults.unplugFrames > 0 && d.delivered >= d.cam.faults.unplugFrames && !d.unplugged) {
        d.unplugged = true;
        Unplug(d.cam);
    }
    if (d.unplugged) return Fail(ENODEV);
    if (!d.streaming) return Fail(EINVAL);
    if (d.ringSize == 0) return Fail(EAGAIN);
    if (!d.cam.flatOut) {
        std::uint64_t ticks = 0;
        if (read(d.fd, &ticks, sizeof ticks) != static_cast<ssize_t>(sizeof ticks)) return Fail(EAGAIN);
        // The clock went on while no dequeue was waiting: those frames are lost
        // (a buffer is filled only when it is dequeued).
        framesProduced += ticks;
        framesMissed += ticks - 1;
    }
    const std::uint32_t i = d.ring[d.ringHead];
    d.ringHead = (d.ringHead + 1) % kMaxBuffers;
    --d.ringSize;
    Buffer& buf = d.buffers[i];
    buf.queued = false;
    // A spectrum that changes: rendered again when the lines differ at this frame's time.
    if (!d.cam.spectrum.changes.empty()) {
        LinesAt(d.cam.spectrum, FrameClock(d), d.lines);
        if (!SameLines(d.lines, d.now.lines)) {
            d.now.lines.swap(d.lines);
            Render(d);
        }
    }
    const std::size_t bytes = std::min(buf.length, d.frame.size());
    std::memcpy(buf.memory, d.frame.data(), bytes);
    Describe(d, i, b);
    b->bytesused = static_cast<std::uint32_t>(bytes);
    b->flags |= V4L2_BUF_FLAG_DONE | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
    b->field = V4L2_FIELD_NONE;
    b->sequence = d.sequence++;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    b->timestamp.tv_sec = now.tv_sec;
    b->timestamp.tv_usec = now.tv_nsec / 1000;
    if (d.cam.stamp && bytes >= 8) {
        const std::int64_t ns = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
        std::memcpy(buf.memory, &ns, sizeof ns);
    }
    ++d.delivered;
    // A camera that stops: nothing becomes readable any more. An unplugged
    // one stays readable so that the next dequeue reports ENODEV.
    if (d.cam.faults.stopAfter > 0 && d.delivered >= d.cam.faults.stopAfter) Arm(d, false);
    return 0;
}

// Calls held inside the driver by the hang fault right now (simcam_hanging_calls).
std::atomic<int> hangingCalls{0};

// Counts simcam_release_hangs: a timed hang that began before the last one ends.
std::atomic<unsigned> hangReleases{0};

// The hang itself: ms milliseconds (signals do not cut it short) or until a
// test releases it, or for as long as the process lives when ms is negative.
void HangFor(long ms) {
    ++hangingCalls;
    if (ms < 0) {
        for (;;) pause();
    }
    const unsigned released = hangReleases;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (hangReleases == released && std::chrono::steady_clock::now() < end) {
        timespec slice{0, 2000000L};
        nanosleep(&slice, nullptr);
    }
    --hangingCalls;
}

Control* FindControl(Device& d, std::uint32_t id) {
    for (Control& c : d.cam.controls)
        if (c.id == id) return &c;
    return nullptr;
}

int QueryControl(Device& d, v4l2_queryctrl* q) {
    const Control* found = nullptr;
    if (q->id & V4L2_CTRL_FLAG_NEXT_CTRL) {
        const std::uint32_t after = q->id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
        for (const Control& c : d.cam.controls)
            if (c.id > after) {
                found = &c;
                break;
            }
    } else {
        found = FindControl(d, q->id);
    }
    if (!found) return Fail(EINVAL);
    std::memset(q, 0, sizeof *q);
    q->id = found->id;
    q->type = found->type;
    std::snprintf(reinterpret_cast<char*>(q->name), sizeof q->name, "%s", found->name.c_str());
    q->minimum = found->minimum;
    q->maximum = found->maximum;
    q->step = found->step;
    q->default_value = found->defaultValue;
    q->flags = found->flags;
    return 0;
}

int GetControl(Device& d, v4l2_control* c) {
    const Control* ctl = FindControl(d, c->id);
    if (!ctl || ctl->type == V4L2_CTRL_TYPE_CTRL_CLASS) return Fail(EINVAL);
    if (ctl->getFails) return Fail(EIO);
    c->value = ctl->value;
    return 0;
}

int SetControl(Device& d, v4l2_control* c) {
    Control* ctl = FindControl(d, c->id);
    if (!ctl || ctl->type == V4L2_CTRL_TYPE_CTRL_CLASS || (ctl->flags & V4L2_CTRL_FLAG_DISABLED)) return Fail(EINVAL);
    if (ctl->flags & V4L2_CTRL_FLAG_READ_ONLY) return Fail(EACCES);
    if (c->value < ctl->minimum || c->value > ctl->maximum) return Fail(ERANGE);
    for (std::int32_t v : ctl->refused)
        if (v == c->value) return Fail(EINVAL);
    ctl->value = c->value;
    // The exposure acts on the next frame delivered (the frame in a buffer
    // already dequeued keeps the light it was taken with).
    const double scale = ExposureScale(d.cam);
    if (scale != d.lightScale && d.width > 0) {
        d.lightScale = scale;
        Render(d);
    }
    return 0;
}

int EnumFormat(Device& d, v4l2_fmtdesc* f) {
    if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f->index >= d.cam.formats.size()) return Fail(EINVAL);
    const Format& fmt = d.cam.formats[f->index];
    f->flags = fmt.flags;
    f->pixelformat = fmt.fourcc;
    std::memset(f->description, 0, sizeof f->description);
    std::snprintf(reinterpret_cast<char*>(f->description), sizeof f->description, "%s", fmt.description.c_str());
    return 0;
}

int EnumFrameSize(Device& d, v4l2_frmsizeenum* s) {
    const Format* fmt = FindFormat(d.cam, s->pixel_format);
    if (!fmt || s->index >= fmt->sizes.size()) return Fail(EINVAL);
    const SizeRange& r = fmt->sizes[s->index];
    if (r.kind == SizeRange::Discrete) {
        s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete.width = r.minW;
        s->discrete.height = r.minH;
    } else {
        s->type = r.kind == SizeRange::Stepwise ? V4L2_FRMSIZE_TYPE_STEPWISE : V4L2_FRMSIZE_TYPE_CONTINUOUS;
        s->stepwise.min_width = r.minW;
        s->stepwise.max_width = r.maxW;
        s->stepwise.step_width = r.kind == SizeRange::Stepwise ? r.stepW : 1;
        s->stepwise.min_height = r.minH;
        s->stepwise.max_height = r.maxH;
        s->stepwise.step_height = r.kind == SizeRange::Stepwise ? r.stepH : 1;
    }
    return 0;
}

int SetParm(Device& d, v4l2_streamparm* p) {
    if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
    if (d.cam.faults.parm) return Fail(EINVAL);
    v4l2_fract& t = p->parm.capture.timeperframe;
    if (t.numerator == 0 || t.denominator == 0) {
        t = {1, static_cast<std::uint32_t>(std::max(d.cam.fps, 1))};
    }
    // The driver runs between 1 and its fastest rate, in whole frames per second.
    long fps = std::lround(static_cast<double>(t.denominator) / t.numerator);
    fps = std::clamp<long>(fps, 1, std::max(d.cam.maxFps, 1));
    d.interval = {1, static_cast<std::uint32_t>(fps)};
    std::memset(&p->parm.capture, 0, sizeof p->parm.capture);
    p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
    p->parm.capture.timeperframe = d.interval;
    p->parm.capture.readbuffers = 0;
    if (d.streaming) Arm(d, true);
    return 0;
}

int Dispatch(Device& d, unsigned long request, void* arg) {
    if (d.unplugged) return Fail(ENODEV);  // a handle of a camera that was pulled out stays dead
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(arg);
            std::memset(cap, 0, sizeof *cap);
            std::snprintf(reinterpret_cast<char*>(cap->driver), sizeof cap->driver, "%s", d.cam.driver.c_str());
            std::snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "%s", d.cam.card.c_str());
            std::snprintf(reinterpret_cast<char*>(cap->bus_info), sizeof cap->bus_info, "%s", d.cam.bus.c_str());
            cap->version = d.cam.version;
            cap->capabilities = d.cam.capabilities;
            cap->device_caps = d.cam.capabilities & ~V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_ENUM_FMT:
            return EnumFormat(d, static_cast<v4l2_fmtdesc*>(arg));
        case VIDIOC_ENUM_FRAMESIZES:
            return EnumFrameSize(d, static_cast<v4l2_frmsizeenum*>(arg));
        case VIDIOC_TRY_FMT: {
            Device copy;  // answers without changing the device
            copy.cam = d.cam;
            return SetFormat(copy, static_cast<v4l2_format*>(arg));
        }
        case VIDIOC_S_FMT:
            return SetFormat(d, static_cast<v4l2_format*>(arg));
        case VIDIOC_G_FMT: {
            auto* f = static_cast<v4l2_format*>(arg);
            if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
            f->fmt.pix.width = d.width;
            f->fmt.pix.height = d.height;
            f->fmt.pix.pixelformat = d.fourcc;
            f->fmt.pix.bytesperline = BytesPerLine(d);
            f->fmt.pix.sizeimage = FrameBytes(d);
            return 0;
        }
        case VIDIOC_S_PARM:
            return SetParm(d, static_cast<v4l2_streamparm*>(arg));
        case VIDIOC_G_PARM: {
            auto* p = static_cast<v4l2_streamparm*>(arg);
            p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            p->parm.capture.timeperframe = d.interval;
            return 0;
        }
        case VIDIOC_REQBUFS:
            return RequestBuffers(d, static_cast<v4l2_requestbuffers*>(arg));
        case VIDIOC_QUERYBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= d.bufferCount) return Fail(EINVAL);
            Describe(d, b->index, b);
            return 0;
        }
        case VIDIOC_QBUF:
            return Queue(d, static_cast<v4l2_buffer*>(arg));
        case VIDIOC_DQBUF:
            return Dequeue(d, static_cast<v4l2_buffer*>(arg));
        case VIDIOC_STREAMON:
            if (d.cam.faults.streamon || d.bufferCount == 0) return Fail(EIO);
            d.streaming = true;
            Arm(d, true);
            return 0;
        case VIDIOC_STREAMOFF:
            d.streaming = false;
            Arm(d, false);
            for (std::uint32_t i = 0; i < d.bufferCount; ++i) d.buffers[i].queued = false;
            d.ringHead = d.ringSize = 0;
            return 0;
        case VIDIOC_QUERYCTRL:
            return QueryControl(d, static_cast<v4l2_queryctrl*>(arg));
        case VIDIOC_G_CTRL:
            return GetControl(d, static_cast<v4l2_control*>(arg));
        case VIDIOC_S_CTRL:
            return SetControl(d, static_cast<v4l2_control*>(arg));
        default:
            return Fail(ENOTTY);
    }
}

}  // namespace
}  // namespace simcam

using simcam::Device;

extern "C" {

__attribute__((visibility("default"))) int v4l2_open(const char* file, int oflag, ...) {
    (void)oflag;
    auto d = std::make_shared<Device>();
    if (!file || !simcam::LoadCamera(file, d->cam)) return simcam::Fail(ENOENT);
    if (d->cam.faults.open) return simcam::Fail(EACCES);
    d->interval = {1, static_cast<std::uint32_t>(std::max(d->cam.fps, 1))};
    d->fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (d->fd < 0) return -1;
    std::lock_guard<std::mutex> lock(simcam::registryMutex);
    simcam::devices[d->fd] = d;
    return d->fd;
}

__attribute__((visibility("default"))) int v4l2_close(int fd) {
    std::shared_ptr<Device> d;
    {
        std::lock_guard<std::mutex> lock(simcam::registryMutex);
        auto it = simcam::devices.find(fd);
        if (it == simcam::devices.end()) return simcam::Fail(EBADF);
        d = it->second;
        simcam::devices.erase(it);
    }
    std::lock_guard<std::mutex> lock(d->mutex);
    simcam::FreeBuffers(*d);
    return close(fd);
}

__attribute__((visibility("default"))) int v4l2_ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    std::shared_ptr<Device> d = simcam::Find(fd);
    if (!d) return simcam::Fail(EBADF);
    if (!arg && request != VIDIOC_STREAMON && request != VIDIOC_STREAMOFF) return simcam::Fail(EFAULT);
    long hangMs = 0;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        const simcam::Faults& f = d->cam.faults;
        if (request != VIDIOC_DQBUF || f.hangAfter <= 0 || d->hung || d->delivered < f.hangAfter)
            return simcam::Dispatch(*d, request, arg);
        // A driver stuck in the call: the caller cannot get out before it returns, and the camera stays silent.
        d->hung = true;
        simcam::Arm(*d, false);
        hangMs = f.hangMs;
    }
    simcam::HangFor(hangMs);
    return simcam::Fail(EAGAIN);
}

__attribute__((visibility("default"))) void* v4l2_mmap(void* start, std::size_t length, int prot, int flags, int fd,
                                                       std::int64_t offset) {
    (void)start;
    (void)prot;
    (void)flags;
    std::shared_ptr<Device> d = simcam::Find(fd);
    if (!d) {
        errno = EBADF;
        return MAP_FAILED;
    }
    std::lock_guard<std::mutex> lock(d->mutex);
    for (std::uint32_t i = 0; i < d->bufferCount; ++i) {
        simcam::Buffer& b = d->buffers[i];
        if (static_cast<std::int64_t>(i * b.length) == offset && length <= b.length) {
            b.mapped = true;
            return b.memory;
        }
    }
    errno = EINVAL;
    return MAP_FAILED;
}

__attribute__((visibility("default"))) int v4l2_munmap(void* start, std::size_t length) {
    (void)length;
    std::lock_guard<std::mutex> registry(simcam::registryMutex);
    for (auto& entry : simcam::devices) {
        Device& d = *entry.second;
        std::lock_guard<std::mutex> lock(d.mutex);
        for (std::uint32_t i = 0; i < d.bufferCount; ++i) {
            if (d.buffers[i].memory == start) {
                d.buffers[i].mapped = false;
                return 0;
            }
        }
    }
    return simcam::Fail(EINVAL);
}

// For benchmarks: frames the clocks of all simulated cameras produced while
// streaming (outside flatout) since the library was loaded, and how many of
// them fell due while no dequeue was waiting and were lost.
__attribute__((visibility("default"))) void simcam_frame_counts(std::uint64_t* produced, std::uint64_t* missed) {
    if (produced) *produced = simcam::framesProduced;
    if (missed) *missed = simcam::framesMissed;
}

// For tests: how many calls the hang fault holds inside the driver now, so
// that a test waits for "the capture thread is stuck" instead of sleeping.
__attribute__((visibility("default"))) int simcam_hanging_calls() { return simcam::hangingCalls; }

// For tests: every timed hang going on now returns at once, as the driver's
// call would in the end, without the test waiting out its length.
__attribute__((visibility("default"))) void simcam_release_hangs() { ++simcam::hangReleases; }

}  // extern "C"
