// The frame rate in the caption: measured on the frames of the connection
// that shows it, and not shown for a picture, which has none.
#include <QImage>
#include <QLabel>

#include "app/appstate.h"
#include "camui_fixture.h"

namespace camuitest {
namespace {

// A picture's frames come from a timer: the caption gives its size and the
// strip's, and no frame rate.
TEST_F(CameraUi, PictureCaptionHasNoFrameRate) {
    Settings s;  // a strip that fits the picture
    s.left = 11;
    s.top = 11;
    s.width = 300;
    StartConnected(s);
    ASSERT_TRUE(RunUntil([this] { return k->VideoInfoL->text().contains(QStringLiteral(" fps")); }));
    const QString path = QString::fromStdString(home_) + QStringLiteral("/band.png");
    // Small enough to be converted without Qt's thread pool.
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(qRgb(90, 90, 90));
    ASSERT_TRUE(picture.save(path));
    ASSERT_TRUE(k->OpenPicture(path));
    ASSERT_TRUE(RunUntil([this] { return k->VideoInfoL->text().startsWith(QStringLiteral("Video size: 320")); }));
    // Several of the picture's frames, as its timer gives them.
    for (int i = 0; i < 5; ++i) k->PictureTimerTimer();
    Spin(0);
    const QString caption = k->VideoInfoL->text();
    EXPECT_EQ(caption, QStringLiteral("Video size: 320\u00D7240 px   Strip size: 300\u00D750 px"));
}

// After a reconnection the rate is that of the new connection's frames:
// nothing before two of them have arrived, then their interval, whatever the
// rate was before and however long the camera was away.
TEST_F(CameraUi, ReconnectedCameraShowsItsOwnFrameRate) {
    StartConnected();
    ASSERT_TRUE(RunUntil([this] { return k->VideoInfoL->text().contains(QStringLiteral(" fps")); }));
    k->connectmnClick();
    ASSERT_EQ(k->MVid1, nullptr);
    kp::frameRate = 500;  // what a rate computed across the gap would start from
    std::uint32_t now = kp::lastFrameTick + 7000;
    fakeClock = &now;
    struct RealClockAgain {
        const std::uint32_t*& clock;
        ~RealClockAgain() { clock = nullptr; }
    } realClockAgain{fakeClock};
    k->connectmnClick();
    ASSERT_NE(k->MVid1, nullptr);
    // Frames of one millisecond: no interval yet.
    ASSERT_TRUE(RunUntil([this] { return k->FramesHandled() >= 3; }));
    EXPECT_FALSE(k->VideoInfoL->text().contains(QStringLiteral("fps"))) << k->VideoInfoL->text().toStdString();
    const std::uint64_t n = k->FramesHandled();
    now += 100;
    ASSERT_TRUE(RunUntil([&] { return k->FramesHandled() >= n + 2; }));
    EXPECT_TRUE(k->VideoInfoL->text().contains(QStringLiteral("   10.0 fps   ")))
        << k->VideoInfoL->text().toStdString();
}

}  // namespace
}  // namespace camuitest
