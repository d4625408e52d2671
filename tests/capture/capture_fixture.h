// Shared by the capture tests: a simulated-camera configuration in a
// temporary file, and waiting on the Qt event loop.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace capturetest {

// Runs the event loop until done() or a generous guard against hangs; the
// result says which (callers assert done, never the time taken).
inline bool RunUntil(const std::function<bool()>& done, int guardMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > guardMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Runs the event loop for ms milliseconds.
inline void Spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// Points the simulated library at a configuration written by the test.
class SimCamTest : public ::testing::Test {
  protected:
    void UseConfig(const std::string& text) {
        const std::string file = dir_.path().toStdString() + "/cam" + std::to_string(++files_) + ".cfg";
        std::ofstream(file) << text;
        setenv("ORVEX_SIMCAM_CONFIG", file.c_str(), 1);
    }
    void UseLampConfig() { setenv("ORVEX_SIMCAM_CONFIG", SIMCAM_DIR "/lamp.cfg", 1); }

  private:
    QTemporaryDir dir_;
    int files_ = 0;
};

}  // namespace capturetest
