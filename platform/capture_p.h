// Inside the capture component: the device-call table and the stream state
// shared by capture.cpp (device, texts, controls) and capture_stream.cpp.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/capture.h"

namespace platform {

// Either the five functions of libv4l2 (handle set) or the plain system calls.
struct CaptureLibrary {
    void* handle = nullptr;
    int (*open)(const char* file, int flags, ...) = nullptr;
    int (*close)(int fd) = nullptr;
    int (*ioctl)(int fd, unsigned long request, ...) = nullptr;
    void* (*mmap)(void* start, std::size_t length, int prot, int flags, int fd, std::int64_t offset) = nullptr;
    int (*munmap)(void* start, std::size_t length) = nullptr;

    ~CaptureLibrary();
};

// Calls request on fd, again while interrupted; 0 or the error number.
int Xioctl(const CaptureLibrary& lib, int fd, unsigned long request, void* arg);
// The request's name for diagnostics ("VIDIOC_S_FMT").
const char* IoctlName(unsigned long request);

// The frame hand-over, in order:
//   capture thread: DQBUF -> (under mutex) index, pending = true -> write
//     frameEvent -> wait until !pending or stop -> QBUF (the one requeue path)
//   GUI thread: frameEvent readable -> read it -> handler(buffer[index]) ->
//     (under mutex) pending = false -> notify
// stop (under mutex) plus a write to stopEvent ends every wait of the capture
// thread, so the GUI thread can join it without processing events.
// A loop that ends by itself (endError set, then ended, under mutex) writes
// frameEvent once more, so the GUI thread learns of it without polling.
//
// A stop that cannot wait for the thread (a driver call that does not return)
// sets abandoned under mutex and detaches it: from then on the thread alone
// owns the stream, the device handle and the library (shared, so that
// neither is freed or unloaded under the stuck call) and releases them if
// the call ever returns. Until then the device stays open, so its handle
// number cannot be reused by another file under the thread's feet.
struct CaptureStream {
    struct Buffer {
        void* start = nullptr;
        std::size_t length = 0;
    };
    std::vector<Buffer> buffers;
    std::shared_ptr<const CaptureLibrary> lib;  // the calls the thread makes
    int fd = -1;                                // the device the thread reads
    int frameEvent = -1;
    int stopEvent = -1;
    int pollTimeoutMs = 300;
    bool streamOn = false;

    std::mutex mutex;
    std::condition_variable handedBack;
    bool pending = false;
    bool stop = false;
    std::uint32_t index = 0;

    std::thread thread;
    bool ended = false;  // the capture loop has returned (set under mutex, announced on loopEnded)
    std::condition_variable loopEnded;
    int endError = 0;  // error that ended the capture loop (ENODEV for an unplugged camera)
    const char* endRequest = "";
    bool endReported = false;  // the GUI thread has taken the news of endError (GUI thread only)
    bool abandoned = false;    // the thread was detached inside a driver call (set under mutex)
};

// A failed step of opening: reason, or the system's text for err; the text
// "call: reason".
OpenResult OpenFailure(OpenStep step, const char* call, int err, const char* reason = nullptr);

// Stops streaming, unmaps and frees the buffers and closes the hand-over
// events (not the device).
void ReleaseStream(CaptureStream& s);

}  // namespace platform
