// The camera window tests: every test starts the program's windows the way
// the program does (main window first, which creates the others), against a
// device folder and a home folder of its own and the simulated cameras.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QStatusBar>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/appstate.h"
#include "camera/KameraLive.h"
#include "camera/kameroveOkno.h"
#include "display/hlavneOkno.h"
#include "platform/capture.h"
#include "platform/dialogs.h"
#include "tests/eventloop.h"

namespace camuitest {

using testloop::RunUntil;
using testloop::Spin;

// The lamp camera's configuration text, for tests that vary it.
inline std::string LampConfig() {
    std::ifstream in(SIMCAM_DIR "/lamp.cfg");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Replace(std::string s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// Strip and auto-connect settings of the configuration file.
struct Settings {
    bool autoConnect = true;
    std::string name = "0 ORVEX Lamp Camera";
    std::string resolution =
        "BGR3 - 1280\xC3\x97"
        "720";
    int top = 237, left = 220, width = 1070, height = 50;
    std::string cameraKeys;  // extra lines of section Camera
};

inline Settings NoAutoConnect() {
    Settings s;
    s.autoConnect = false;
    return s;
}

class CameraUi : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        sysfs_ = tmp_.path().toStdString() + "/sys";
        home_ = tmp_.path().toStdString() + "/home";
        platform::TSdpoVideo4L2::SetLibraryFileForTesting(SIMCAM_DIR "/libv4l2.so.0");
        setenv("HOME", home_.c_str(), 1);
        Tkmokno::sysfsRoot = sysfs_;
        platform::SetMessageHook([this](const platform::ShownMessage& m) { boxes.emplace_back(m.caption, m.text); });
        Tkmokno::killProcess = [this] { ++kills; };
        Tkmokno::tickSource = [this] { return fakeClock ? *fakeClock : platform::GetTickCount(); };
        platform::SetQuestionHook(
            [this](const QString&, const QString&, QMessageBox::StandardButton) { return answer; });
    }

    void TearDown() override {
        DestroyWindows();
        kp::Release();
        platform::SetMessageHook(nullptr);
        Tkmokno::tickSource = [] { return platform::GetTickCount(); };
        Tkmokno::captureStopLimitMs = platform::kCaptureStopLimitMs;
        platform::SetQuestionHook(nullptr);
    }

    void AddDevice(int slot, const std::string& name) {
        const std::string dir = sysfs_ + "/video" + std::to_string(slot);
        QDir().mkpath(QString::fromStdString(dir));
        std::ofstream(dir + "/name") << name << "\n";
    }

    void UseCameras(const std::string& text) {
        const std::string file = tmp_.path().toStdString() + "/cams" + std::to_string(++files_) + ".cfg";
        std::ofstream(file) << text;
        setenv("ORVEX_SIMCAM_CONFIG", file.c_str(), 1);
    }

    void WriteConfig(const Settings& s) {
        const std::string dir = home_ + "/.config/fernwick/orvex";
        QDir().mkpath(QString::fromStdString(dir));
        std::ofstream(dir + "/Default.orvex")
            << "[Strip]\nTop=" << s.top << "\nLeft=" << s.left << "\nWidth=" << s.width << "\nHeight=" << s.height
            << "\nLow_nm=400\nHigh_nm=850\nType=0\n[Program]\nAutoConnect=" << (s.autoConnect ? 1 : 0)
            << "\n[Camera]\nResolution=" << s.resolution << "\nName=" << s.name << "\nLevelCut=0\nFramerate=30\n"
            << s.cameraKeys;
    }

    // The program's start: the main window, which creates the other windows;
    // returns once the camera window has run its start-up sequence.
    void Start() {
        main = StartApplication();
        main->show();
        ASSERT_TRUE(RunUntil([] { return kp::kmokno && kp::kamLivef && kp::stripWidth > 0; }));
        k = kp::kmokno;
    }

    // The lamp camera at slot 0 and a configuration that connects to it.
    void StartConnected(const Settings& s = Settings(), const std::string& cameras = LampConfig()) {
        AddDevice(0, "ORVEX Lamp Camera");
        UseCameras(cameras);
        WriteConfig(s);
        Start();
        ASSERT_TRUE(RunUntil([this] { return k->MVid1 && k->FramesHandled() >= 3; }));
    }

    // The program started connected to the lamp camera, or with the camera
    // listed but not connected.
    void StartWithCamera(bool connected) {
        if (connected) {
            StartConnected();
        } else {
            UseCameras(LampConfig());
            WriteConfig(NoAutoConnect());
            Start();
        }
    }

    QString MainStatus() const { return main->StstBar->currentMessage(); }

    Thlokno* main = nullptr;
    Tkmokno* k = nullptr;
    std::vector<std::pair<QString, QString>> boxes;
    int kills = 0;
    const std::uint32_t* fakeClock = nullptr;
    QMessageBox::StandardButton answer = QMessageBox::No;
    std::string sysfs_, home_;

  private:
    QTemporaryDir tmp_;
    int files_ = 0;
};

}  // namespace camuitest
