// A main window on the offscreen platform, with a stand-in for the camera
// window's message handle that records what the shell sends and posts to it.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "display/hlavneOkno.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "storage/config.h"

// Registers itself as kp::kmoknoHandle when built, so whatever the shell sends or posts to the
// camera window lands in log; the destructor releases the handle and zeroes it again.
struct FakeCameraWindow : platform::MessageReceiver {
    // Each entry is the message number, wParam and lParam joined by slashes, so a send of 1031
    // with 11 and 1 reads "1031/11/1".
    std::vector<std::string> log;  // "msg/wParam/lParam"
    FakeCameraWindow() { kp::kmoknoHandle = platform::AllocateHandle(this); }
    ~FakeCameraWindow() override {
        platform::ReleaseHandle(kp::kmoknoHandle);
        kp::kmoknoHandle = 0;
    }
    void HandleMessage(unsigned msg, std::intptr_t w, std::intptr_t l) override {
        log.push_back(std::to_string(msg) + "/" + std::to_string(w) + "/" + std::to_string(l));
    }
};

// Three rounds, so that events posted while earlier posted events are handled are delivered too.
inline void Drain() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

class Shell : public ::testing::Test {
  protected:
    std::unique_ptr<Thlokno> w;
    std::unique_ptr<FakeCameraWindow> camera;

    // The strip arrays are sized before the window is built; the camera handle exists only from
    // after the window's construction.
    void SetUp() override {
        kp::Initialise();
        storage::InitialiseConfigPaths(kp::AppState());
        kp::stripWidth = 100;
        kp::stripHeight = 5;
        kp::nmMin = 400;
        kp::nmMax = 800;
        kp::ResizeArrays(kp::stripWidth, kp::stripHeight);
        w = std::make_unique<Thlokno>();
        camera = std::make_unique<FakeCameraWindow>();
        Drain();
    }
    // The window is destroyed while the camera handle is still registered.
    void TearDown() override {
        platform::SetQuestionHook(nullptr);
        w.reset();
        camera.reset();
        Drain();
        kp::Release();
    }
};
