// The capture component with the system's own libv4l2 (no simulated camera
// on the library path), and without any usable library at all.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "camera/discovery.h"
#include "platform/capture.h"

namespace {

using platform::TSdpoVideo4L2;

std::string OpenError(TSdpoVideo4L2& cam) { return cam.OpenDevice().text; }

std::string LoadError() {
    TSdpoVideo4L2 cam;
    const platform::OpenResult loaded = cam.SetUseLibV4l(true);
    if (loaded.Ok()) return "";
    EXPECT_FALSE(cam.UseLibV4l());
    EXPECT_EQ(loaded.step, platform::OpenStep::LoadLibrary);
    EXPECT_EQ(loaded.reason, loaded.text);
    return loaded.text;
}

TEST(SystemLibrary, LoadsAndReportsADeviceThatDoesNotExist) {
    TSdpoVideo4L2 cam;
    ASSERT_TRUE(cam.SetUseLibV4l(true).Ok());
    EXPECT_TRUE(cam.UseLibV4l());
    cam.SetDevice("/nonexistent/video0");
    EXPECT_EQ(OpenError(cam), "could not open video device /nonexistent/video0");
    EXPECT_EQ(cam.DeviceHandle(), -1);
    cam.Close();  // closing what is not open does nothing
    // The plain kernel calls give the same answer.
    TSdpoVideo4L2 plain;
    plain.SetDevice("/nonexistent/video1");
    EXPECT_EQ(OpenError(plain), "could not open video device /nonexistent/video1");
}

TEST(SystemLibrary, MissingLibraryOrSymbolIsOneLoadError) {
    for (const char* file : {"liborvex-absent.so.0", "libm.so.6"}) {
        TSdpoVideo4L2::SetLibraryFileForTesting(file);
        // The library's name first, then the package that provides it.
        const std::string error = LoadError();
        EXPECT_EQ(error.rfind("Could not load libv4l2.so.0", 0), 0u) << error;
        EXPECT_NE(error.find("libv4l-0"), std::string::npos) << error;
        EXPECT_EQ(camera::VideoLibraryError(true), std::optional<std::string>(error)) << file;
        EXPECT_EQ(camera::ProbeFrameSizes("/dev/video0", true), std::nullopt) << file;
        EXPECT_EQ(camera::DeviceInfoText("/dev/video0", true), std::nullopt) << file;
    }
    EXPECT_EQ(camera::VideoLibraryError(false), std::nullopt);  // plain kernel calls need no library
    TSdpoVideo4L2::SetLibraryFileForTesting("libv4l2.so.0");
    EXPECT_EQ(LoadError(), "");
    EXPECT_EQ(camera::VideoLibraryError(true), std::nullopt);
}

}  // namespace
