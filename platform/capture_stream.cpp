// Streaming: configuring the device, the buffers, the capture thread and the
// hand-over of every frame to the GUI thread.
//
// Invariant: a buffer handed to the GUI thread is queued again only after the
// handler has returned (or the stream is being stopped), so the bytes never
// change under the handler. The frame path (poll, DQBUF, hand-over, QBUF)
// allocates nothing; everything it needs is set up by StartStream.
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/capture_p.h"

namespace platform {
namespace {

constexpr unsigned kBufferCount = 4;

void Signal(int eventFd) {
    const std::uint64_t one = 1;
    // A full counter still wakes the reader, so a failed write loses nothing.
    [[maybe_unused]] ssize_t n = write(eventFd, &one, sizeof one);
}

void Drain(int eventFd) {
    std::uint64_t value = 0;
    [[maybe_unused]] ssize_t n = read(eventFd, &value, sizeof value);
}

// Asks the capture thread to stop: ends its waits for the handler and for the device.
void RequestStop(CaptureStream& s) {
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stop = true;
    }
    s.handedBack.notify_one();
    Signal(s.stopEvent);
}

// Waits for the handler to give the buffer back; false when stopping.
bool HandOver(CaptureStream& s, std::uint32_t index) {
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.stop) return false;
        s.index = index;
        s.pending = true;
    }
    Signal(s.frameEvent);
    std::unique_lock<std::mutex> lock(s.mutex);
    s.handedBack.wait(lock, [&] { return !s.pending || s.stop; });
    return !s.stop;
}

void CaptureLoop(CaptureStream& s, const CaptureLibrary& lib, int fd) {
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {s.stopEvent, POLLIN, 0}};
        const int ready = poll(fds, 2, s.pollTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            s.endError = errno;
            s.endRequest = "poll";
            return;
        }
        if (fds[1].revents != 0) return;
        // A camera that stops delivering keeps us here, producing nothing.
        if (ready == 0 || fds[0].revents == 0) continue;

        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        int err = Xioctl(lib, fd, VIDIOC_DQBUF, &buf);
        if (err == EAGAIN) {
            // An error state with nothing to dequeue would keep poll() ready: wait a period for stop instead.
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) poll(&fds[1], 1, s.pollTimeoutMs);
            continue;
        }
        if (err != 0) {  // ENODEV: the camera is gone; anything else: it will not recover either
            s.endError = err;
            s.endRequest = "VIDIOC_DQBUF";
            return;
        }
        if (buf.bytesused > 0 && buf.index < s.buffers.size() && !HandOver(s, buf.index)) return;
        err = Xioctl(lib, fd, VIDIOC_QBUF, &buf);
        if (err != 0) {
            s.endError = err;
            s.endRequest = "VIDIOC_QBUF";
            return;
        }
    }
}

// The capture thread's body: the loop, then the news that it has ended, so
// that a stop can wait for it with a limit instead of joining blindly. A
// thread given up on inside the driver releases what the connection left to
// it once the call has returned.
void CaptureThread(const std::shared_ptr<CaptureStream>& owned) {
    CaptureStream& s = *owned;
    CaptureLoop(s, *s.lib, s.fd);
    bool byItself = false;
    bool abandoned = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.ended = true;
        byItself = s.endError != 0 && !s.stop;
        abandoned = s.abandoned;
    }
    s.loopEnded.notify_all();
    if (abandoned) {
        ReleaseStream(s);
        s.lib->close(s.fd);
        return;
    }
    // The camera went away (or failed for good): the GUI thread hears of it
    // through the frame channel, since nobody else would ever ask.
    if (byItself) Signal(s.frameEvent);
}

}  // namespace

OpenResult TSdpoVideo4L2::Open() {
    OpenResult opened = OpenDevice();
    if (!opened.Ok()) return opened;
    streamEnd_ = StreamEnd();
    if (streaming_) return opened;
    if (stream_) StopStream(stopLimitMs_);  // a stream that ended by itself still holds its buffers
    opened = StartStream();
    if (!opened.Ok()) CloseDevice();
    return opened;
}

OpenResult TSdpoVideo4L2::StartStream() {
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = static_cast<std::uint32_t>(std::max(width_, 0));
    fmt.fmt.pix.height = static_cast<std::uint32_t>(std::max(height_, 0));
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (int err = Ioctl(VIDIOC_S_FMT, &fmt)) return OpenFailure(OpenStep::SetFormat, IoctlName(VIDIOC_S_FMT), err);
    // Frames in another layout would be misread by every consumer of the bytes.
    if (fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24)
        return OpenFailure(OpenStep::NoBgr24, "VIDIOC_S_FMT (no BGR24)", EINVAL,
                           "the camera delivers no 24-bit BGR frames");
    if (fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0 || fmt.fmt.pix.width > 16384 || fmt.fmt.pix.height > 16384)
        return OpenFailure(OpenStep::FrameSize, "VIDIOC_S_FMT (size)", EINVAL,
                           "the driver chose an unusable frame size");
    width_ = static_cast<int>(fmt.fmt.pix.width);
    height_ = static_cast<int>(fmt.fmt.pix.height);
    bytesPerLine_ = std::max(static_cast<int>(fmt.fmt.pix.bytesperline), width_ * 3);
    const std::size_t frameBytes = static_cast<std::size_t>(bytesPerLine_) * static_cast<std::size_t>(height_);

    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe.numerator = 1;
    parm.parm.capture.timeperframe.denominator = static_cast<std::uint32_t>(std::max(frameRate_, 1));
    // A driver without frame-interval support (ENOTTY) still streams at its own pace.
    int err = Ioctl(VIDIOC_S_PARM, &parm);
    if (err != 0 && err != ENOTTY) return OpenFailure(OpenStep::SetFrameRate, IoctlName(VIDIOC_S_PARM), err);
    const v4l2_fract tpf = parm.parm.capture.timeperframe;
    const int periodMs = (err == 0 && tpf.denominator > 0) ? static_cast<int>(1000u * tpf.numerator / tpf.denominator)
                                                           : 1000 / std::max(frameRate_, 1);

    stream_ = std::make_shared<CaptureStream>();
    CaptureStream& s = *stream_;
    s.lib = lib_;
    s.fd = fd_;
    s.pollTimeoutMs = std::clamp(3 * periodMs, 30, 3000);

    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if ((err = Ioctl(VIDIOC_REQBUFS, &req)))
        return OpenFailure(OpenStep::RequestBuffers, IoctlName(VIDIOC_REQBUFS), err);
    if (req.count == 0 || req.count > 32)
        return OpenFailure(OpenStep::RequestBuffers, "VIDIOC_REQBUFS (count)", ENOMEM);
    s.buffers.resize(req.count);
    for (std::uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if ((err = Ioctl(VIDIOC_QUERYBUF, &buf)))
            return OpenFailure(OpenStep::QueryBuffer, IoctlName(VIDIOC_QUERYBUF), err);
        // The handler reads a whole frame; a shorter buffer would let it read past the mapping.
        if (buf.length < frameBytes)
            return OpenFailure(OpenStep::QueryBuffer, "VIDIOC_QUERYBUF (length)", EINVAL,
                               "the driver's buffers are smaller than a frame");
        void* start = lib_->mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
        if (start == MAP_FAILED) return OpenFailure(OpenStep::MapBuffer, "mmap", errno ? errno : EIO);
        s.buffers[i] = {start, buf.length};
        if ((err = Ioctl(VIDIOC_QBUF, &buf))) return OpenFailure(OpenStep::QueueBuffer, IoctlName(VIDIOC_QBUF), err);
    }

    s.frameEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s.stopEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s.frameEvent < 0 || s.stopEvent < 0) return OpenFailure(OpenStep::Events, "eventfd", errno ? errno : EIO);

    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if ((err = Ioctl(VIDIOC_STREAMON, &type))) return OpenFailure(OpenStep::StreamOn, IoctlName(VIDIOC_STREAMON), err);
    s.streamOn = true;

    frameNotifier_ = new QSocketNotifier(s.frameEvent, QSocketNotifier::Read, this);
    connect(frameNotifier_, &QSocketNotifier::activated, this, [this] { DeliverFrame(); });
    frameCount_ = 0;
    s.thread = std::thread(CaptureThread, stream_);
    streaming_ = true;
    return OpenResult();
}

void TSdpoVideo4L2::DeliverFrame() {
    CaptureStream* s = stream_.get();
    if (!s) return;
    Drain(s->frameEvent);
    std::uint32_t index = 0;
    int endError = 0;
    const char* endRequest = "";
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        if (s->ended && s->endError != 0 && !s->stop && !s->endReported) {
            s->endReported = true;
            endError = s->endError;
            endRequest = s->endRequest;
        } else {
            if (!s->pending || s->stop) return;  // a stopping stream delivers nothing more
            index = s->index;
        }
    }
    if (endError != 0) {
        StreamEnd end;
        end.kind = endError == ENODEV ? StreamEndKind::DeviceGone : StreamEndKind::DeviceFailed;
        end.error = endError;
        end.text = std::strerror(endError);
        end.call = endRequest;
        ReportStreamEnd(std::move(end));
        return;
    }
    ++frameCount_;
    // This runs in the notifier's slot, which no exception may leave: one
    // from the handler ends the stream (below), with its text kept.
    bool failed = false;
    bool destroyed = false;
    StreamEnd end;
    {
        // Gives the buffer back however the handler ends, unless the handler
        // destroyed the component.
        struct Release {
            TSdpoVideo4L2* self;
            std::uint64_t generation;
            bool destroyed = false;
            ~Release() {
                if (destroyed) return;
                self->destroyedFlag_ = nullptr;
                self->inHandler_ = false;
                if (self->onFrameChanged_) {
                    self->onFrame_ = std::move(self->nextOnFrame_);
                    self->nextOnFrame_ = nullptr;
                    self->onFrameChanged_ = false;
                }
                // A handler that closed (and maybe reopened) the stream has already released it.
                if (self->streamGeneration_ != generation || !self->stream_) return;
                CaptureStream& st = *self->stream_;
                {
                    std::lock_guard<std::mutex> lock(st.mutex);
                    st.pending = false;
                }
                st.handedBack.notify_one();
            }
        } release{this, streamGeneration_};
        destroyedFlag_ = &release.destroyed;
        inHandler_ = true;
        try {
            if (onFrame_) onFrame_(this, static_cast<const std::uint8_t*>(s->buffers[index].start));
        } catch (const std::exception& e) {
            failed = true;
            destroyed = release.destroyed;
            if (!destroyed) end.text = e.what();
        } catch (...) {
            failed = true;
            destroyed = release.destroyed;
            if (!destroyed) end.text = "Unknown error";
        }
        // Still inside the handler's turn: the notifier is only deleted later,
        // and the buffer is given back by stopping the stream.
        if (failed && !destroyed) StopStream(stopLimitMs_);
    }
    if (failed && !destroyed) {
        end.kind = StreamEndKind::HandlerFailed;
        end.error = ECANCELED;
        end.call = "frame handler";
        ReportStreamEnd(std::move(end));
    }
}

void TSdpoVideo4L2::ReportStreamEnd(StreamEnd end) {
    streaming_ = false;
    streamEnd_ = std::move(end);
    if (!onStreamEnd_) return;
    // The handler may close the component (the notifier that brought us here
    // is then deleted later) or destroy it (nothing here is touched after).
    struct Guard {
        TSdpoVideo4L2* self;
        bool destroyed = false;
        ~Guard() {
            if (destroyed) return;
            self->destroyedFlag_ = nullptr;
            self->inHandler_ = false;
        }
    } guard{this};
    destroyedFlag_ = &guard.destroyed;
    inHandler_ = true;
    const StreamEndEvent handler = onStreamEnd_;  // survives a handler that replaces it or destroys us
    const StreamEnd heard = streamEnd_;           // survives a handler that opens the component again
    // Called from the notifier's slot, which no exception may leave: the
    // stream has ended anyway, the error is kept for diagnostics.
    try {
        handler(this, heard);
    } catch (const std::exception& e) {
        if (!guard.destroyed) streamEnd_.handlerError = e.what();
    } catch (...) {
        if (!guard.destroyed) streamEnd_.handlerError = "Unknown error";
    }
}

bool TSdpoVideo4L2::StopCapture(int timeoutMs) {
    if (streaming_) streamEnd_.kind = StreamEndKind::Stopped;
    if (!stream_ || !stream_->thread.joinable()) {
        if (stream_) StopStream(0);
        return true;
    }
    CaptureStream& s = *stream_;
    RequestStop(s);
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (!s.loopEnded.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&] { return s.ended; }))
            return false;
    }
    StopStream(0);
    return true;
}

bool TSdpoVideo4L2::CloseWithin(int timeoutMs) {
    if (streaming_) streamEnd_.kind = StreamEndKind::Stopped;
    const bool released = StopStream(timeoutMs);
    if (fd_ >= 0) lib_->close(fd_);
    fd_ = -1;
    controls_.clear();
    return released;
}

bool TSdpoVideo4L2::StopStream(int timeoutMs) {
    streaming_ = false;
    if (!stream_) return true;
    ++streamGeneration_;
    CaptureStream& s = *stream_;
    bool abandoned = false;
    if (s.thread.joinable()) {
        RequestStop(s);
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            if (!s.loopEnded.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&] { return s.ended; }))
                abandoned = s.abandoned = true;
        }
        // A thread that has ended is at most a few instructions from its end.
        if (abandoned)
            s.thread.detach();
        else
            s.thread.join();
    }
    if (frameNotifier_) {
        frameNotifier_->setEnabled(false);
        // Deleting the notifier from inside its own activation (a handler
        // that closes the component) is left to the event loop.
        if (inHandler_) {
            frameNotifier_->setParent(nullptr);
            frameNotifier_->deleteLater();
        } else {
            delete frameNotifier_;
        }
        frameNotifier_ = nullptr;
    }
    if (abandoned) {
        // The device, buffers and events now belong to the stuck thread.
        fd_ = -1;
        controls_.clear();
    } else {
        ReleaseStream(s);
    }
    stream_.reset();
    return !abandoned;
}

void ReleaseStream(CaptureStream& s) {
    const CaptureLibrary& lib = *s.lib;
    if (s.streamOn) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Xioctl(lib, s.fd, VIDIOC_STREAMOFF, &type);
        s.streamOn = false;
    }
    for (CaptureStream::Buffer& b : s.buffers)
        if (b.start) lib.munmap(b.start, b.length);
    if (!s.buffers.empty()) {
        v4l2_requestbuffers req{};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        Xioctl(lib, s.fd, VIDIOC_REQBUFS, &req);  // count 0 frees the driver's buffers
        s.buffers.clear();
    }
    if (s.frameEvent >= 0) close(s.frameEvent);
    if (s.stopEvent >= 0) close(s.stopEvent);
    s.frameEvent = s.stopEvent = -1;
}

std::string EndConnection(TSdpoVideo4L2& cam) {
    const std::string device = cam.Device();
    if (cam.CloseWithin(cam.StopLimit())) return std::string();
    return "camera " + device +
           ": its driver does not return from a call, so the capture was left running with the device open; "
           "unplug the camera or restart the program to use it again";
}

}  // namespace platform
