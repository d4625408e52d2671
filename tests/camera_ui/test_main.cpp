#include <QApplication>
#include <QRect>

#include <gtest/gtest.h>

#include "platform/screenfit.h"

int main(int argc, char** argv) {
    // Also when the tests are only listed (test discovery runs without the test environment).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A screen large enough for every window at its laid-out size; the tests
    // of small screens use the offscreen screen itself.
    platform::SetAvailableAreaForTesting(QRect(0, 0, 4096, 2160));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
