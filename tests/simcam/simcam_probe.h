// For tests that use the simulated camera's hang fault: whether a call is
// stuck inside the driver now, and a guard that fails a step that hangs
// instead of holding up the whole suite.
#pragma once

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace simcamprobe {

// The calls the hang fault holds inside the simulated driver at this moment;
// -1 while the library is not loaded (it is loaded by the first open).
inline int HangingCalls() {
    void* lib = dlopen(SIMCAM_DIR "/libv4l2.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!lib) return -1;
    using Count = int (*)();
    const auto count = reinterpret_cast<Count>(dlsym(lib, "simcam_hanging_calls"));
    const int n = count ? count() : -1;
    dlclose(lib);
    return n;
}

// Lets every timed hang going on now return at once (false while the library
// is not loaded).
inline bool ReleaseHangs() {
    void* lib = dlopen(SIMCAM_DIR "/libv4l2.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!lib) return false;
    using Release = void (*)();
    const auto release = reinterpret_cast<Release>(dlsym(lib, "simcam_release_hangs"));
    if (release) release();
    dlclose(lib);
    return release != nullptr;
}

// Ends the test program with a message naming the step when the step (the
// guard's lifetime) has not finished within the limit: a step that would
// wait for ever fails the test instead of hanging it.
class Deadline {
  public:
    Deadline(int limitMs, std::string step)
        : watcher_([this, limitMs, step = std::move(step)] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (ended_.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return done_; })) return;
              std::fprintf(stderr, "FAILED: %s did not return within %d ms\n", step.c_str(), limitMs);
              std::fflush(stderr);
              std::_Exit(1);
          }) {}
    ~Deadline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        watcher_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;  // last: starts once the members above exist
};

}  // namespace simcamprobe
