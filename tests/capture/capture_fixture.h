// Shared by the capture tests: a simulated-camera configuration in a
// temporary file, and waiting on the Qt event loop.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/eventloop.h"

namespace capturetest {

using testloop::RunUntil;
using testloop::Spin;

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
