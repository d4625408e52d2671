// Windows open fully on the screen: the placement rule as a table, and the
// placement of a real window on the offscreen screen.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/screenfit.h"

namespace {

// These tests use the offscreen screen itself, not the large area the other
// window tests lay out in.
class RealScreen : public ::testing::Test {
  protected:
    void SetUp() override { platform::SetAvailableAreaForTesting(QRect()); }
    void TearDown() override { platform::SetAvailableAreaForTesting(QRect(0, 0, 4096, 2160)); }
};

TEST(ScreenFit, MovesTheFrameAsLittleAsNeeded) {
    const QRect desk(0, 0, 1920, 1040);      // a task bar below
    const QRect right(1920, 0, 1280, 1024);  // a second screen right of it
    const QRect panel(0, 27, 1920, 1053);    // a panel above
    const struct {
        const char* what;
        QRect frame, available, expected;
    } rows[] = {
        {"inside", {600, 200, 500, 400}, desk, {600, 200, 500, 400}},
        {"touching every edge", {1520, 740, 400, 300}, desk, {1520, 740, 400, 300}},
        {"camera settings above the top", {600, -12, 500, 700}, desk, {600, 0, 500, 700}},
        {"live video above the top", {300, -71, 660, 560}, desk, {300, 0, 660, 560}},
        {"past the right edge", {1700, 100, 400, 300}, desk, {1520, 100, 400, 300}},
        {"past the bottom", {100, 900, 400, 300}, desk, {100, 740, 400, 300}},
        {"past the left edge and the bottom", {-50, 1000, 400, 300}, desk, {0, 740, 400, 300}},
        {"wider than the screen: left edge", {100, 100, 2000, 300}, desk, {0, 100, 2000, 300}},
        {"taller than the screen: title bar on", {100, -5, 300, 1200}, desk, {100, 0, 300, 1200}},
        {"on the second screen", {1800, 10, 300, 200}, right, {1920, 10, 300, 200}},
        {"past the second screen's right", {3100, 900, 300, 200}, right, {2900, 824, 300, 200}},
        {"under the top panel", {0, 10, 300, 200}, panel, {0, 27, 300, 200}},
        {"no screen known", {-100, -100, 300, 200}, QRect(), {-100, -100, 300, 200}},
    };
    for (const auto& r : rows) EXPECT_EQ(platform::FitOnScreen(r.frame, r.available), r.expected) << r.what;
}

TEST(ScreenFit, CutsTheSizeToTheScreen) {
    const QRect laptop(0, 0, 1366, 740);  // a task bar of 28 below
    const QRect hidpi(0, 0, 1280, 688);   // 1920 x 1080 at 150 %, panel of 32 above
    const QMargins frame(1, 30, 1, 1), none;
    const struct {
        const char* what;
        QSize wanted;
        QRect available;
        QMargins frame;
        QSize expected;
    } rows[] = {
        {"fits", {760, 561}, laptop, frame, {760, 561}},
        {"exactly fits with its frame", {1364, 709}, laptop, frame, {1364, 709}},
        {"live video too tall", {1328, 800}, laptop, frame, {1328, 709}},
        {"double size too wide", {2230, 700}, laptop, frame, {1364, 700}},
        {"both", {2348, 1316}, hidpi, frame, {1278, 657}},
        {"no frame", {2348, 1316}, hidpi, none, {1280, 688}},
        {"no screen known", {2348, 1316}, QRect(), frame, {2348, 1316}},
        {"a frame taller than the screen", {300, 200}, QRect(0, 0, 20, 20), frame, {18, 1}},
    };
    for (const auto& r : rows) EXPECT_EQ(platform::FitSize(r.wanted, r.available, r.frame), r.expected) << r.what;
}

TEST_F(RealScreen, WindowCentredOnAnotherOpensOnItsScreen) {
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget main;
    main.resize(avail.width() / 2, 100);
    main.move(avail.topLeft());
    QWidget tall;
    tall.resize(200, avail.height() - 20);  // centred on the short window it would start above the screen
    platform::PlaceCentredOn(&tall, &main);
    EXPECT_EQ(tall.pos().y(), avail.y());
    EXPECT_EQ(tall.pos().x(), avail.x() + avail.width() / 4 - 100);
    tall.resize(100, 100);
    platform::PlaceOnScreen(&tall, avail.bottomRight() + QPoint(50, 50), &main);
    EXPECT_EQ(tall.pos(), avail.bottomRight() - QPoint(99, 99));
}

}  // namespace
